/*
 * Sends one push message by signing a grant with a service account's key, trading it for an access
 * token and posting the message with that token. The public senders funnel into sendNotification,
 * which insists on a target and hands over to the coroutine send; this checks the links, parses
 * the pasted credential, awaits accessToken and posts what messageBody builds. One Scrubber lives
 * through the whole send and is fed the credential, the key, the assertion and the token as each
 * comes into being, so a new secret has to be added before any text that might contain it is
 * logged or returned. Problems inside accessToken travel as exceptions and leave send as a failed
 * result.
 */
#include "app/services/admin_notification_service.h"

#include "app/services/deployment_settings.h"
#include "app/services/http_client.h"
#include "app/utils/diagnostics.h"
#include "app/utils/redaction.h"
#include "app/utils/safe_link.h"
#include "platform/services.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace vk {

namespace {

using OrderedJson = nlohmann::ordered_json;

const QString kScope = QStringLiteral("https://www.googleapis.com/auth/firebase.messaging");

// Takes every secret of one send out of a text before it is logged or answered.
class Scrubber {
public:
    // Pieces shorter than 8 characters after trimming are not registered, since masking them would
    // also blank ordinary words in a message: a 4-character piece is dropped, a 64-character key
    // line is kept.
    void add(const QString &secret)
    {
        const QString s = secret.trimmed();
        if (s.size() >= 8)
            m_secrets.append(s);
    }
    // The key's text and each of its lines, so no part of it survives on its own.
    void addKey(const QString &pem)
    {
        add(pem);
        // The BEGIN and END lines are the same in every key of a kind, so they are left readable.
        // A carriage return at the end of a line goes away in add, which trims.
        for (const QString &line : pem.split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1String("-----")))
                add(line);
    }
    QString operator()(QString text) const { return redactSecrets(std::move(text), m_secrets); }

private:
    QStringList m_secrets;
};

// A JWT part uses the URL alphabet without padding: the single byte 0xFF becomes "_w", where plain
// base64 would give "/w==" and break the token.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes the oldest entry of this thread's OpenSSL error queue and empties the rest, so that a
// later failure is not reported with a leftover of this one.
QString openSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown error");
    char buffer[256];
    // The text is cut to the buffer's size and still null-terminated, so a long reason is
    // shortened rather than overrunning.
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

// These three deleters let unique_ptr release the OpenSSL handles on every path of signRs256,
// including the throws halfway.
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};

// Returns the raw RSA signature over the SHA-256 of input, or throws runtime_error. Callers catch
// it; the messages hold fixed text and OpenSSL's reason, not the key.
QByteArray signRs256(const QString &pem, const QByteArray &input)
{
    // The BIO reads these bytes in place without copying them, so pemBytes is declared first and
    // is destroyed after bio.
    const QByteArray pemBytes = pem.toUtf8();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pemBytes.constData(), int(pemBytes.size())));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // An elliptic-curve key would load here as well, but the token's header promises RS256, so
    // only an RSA key may pass. The error queue is cleared because the thrown text does not use
    // it.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        throw std::runtime_error("The service account's private_key is not a readable RSA key.");
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign gets no buffer and only reports the largest possible size, for a
    // 2048-bit key 256 bytes. The signature itself comes from the second call below.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(input.constData()),
                          size_t(input.size()))
               != 1)
        throw std::runtime_error("Could not sign the token request: " + openSslError().toStdString());
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(input.constData()), size_t(input.size()))
        != 1)
        throw std::runtime_error("Could not sign the token request: " + openSslError().toStdString());
    // The second call has stored the real length, which may be below the reported maximum; spare
    // zero bytes would make the signature invalid.
    signature.resize(qsizetype(length));
    return signature;
}

// An absent member and one that is not a string both come back as an empty text, so callers need
// just one emptiness test.
QString textMember(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString().trimmed();
}

// Broken JSON and a top-level array both give none. Callers use this for replies whose body may be
// an HTML error page.
std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A JWT bearer grant signed with the key, exchanged for an access token.
QCoro::Task<QString> accessToken(QJsonObject account, PushEndpoints endpoints, Scrubber *scrub)
{
    if (textMember(account, "type") != QLatin1String("service_account"))
        throw std::runtime_error("The credential is not a service account (type must be \"service_account\").");
    const QString email = textMember(account, "client_email");
    // Read without textMember so that the key reaches the PEM reader and the scrubber exactly as
    // pasted; only the emptiness test below trims.
    const QString pem = account.value(QStringLiteral("private_key")).toString();
    if (email.isEmpty())
        throw std::runtime_error("The service account has no client_email.");
    if (pem.trimmed().isEmpty())
        throw std::runtime_error("The service account has no private_key.");
    // Comes before signing and sending, so the key is already registered when anything later
    // throws.
    scrub->addKey(pem);

    // JWT times are whole Unix seconds. With a clock of 1700000000123456 microseconds, iat is
    // 1700000000 and exp, one hour later, is 1700003600.
    const qint64 now = clock().nowMicros() / 1000000;
    const OrderedJson header = {{"alg", "RS256"}, {"typ", "JWT"}};
    const OrderedJson claims = {{"iss", email.toStdString()},
                                {"scope", kScope.toStdString()},
                                {"aud", endpoints.tokenEndpoint.toStdString()},
                                {"iat", now},
                                {"exp", now + 3600}};
    // The signature covers exactly these characters, so the assertion below reuses this string
    // instead of building the two parts a second time.
    const QString signingInput = base64Url(QByteArray::fromStdString(header.dump())) + QLatin1Char('.')
                                 + base64Url(QByteArray::fromStdString(claims.dump()));
    const QString assertion =
        signingInput + QLatin1Char('.') + base64Url(signRs256(pem, signingInput.toLatin1()));
    // Registered before the request goes out, because the endpoint's answer or a transport error
    // could quote it.
    scrub->add(assertion);

    const std::optional<QUrl> url = parseHttpUrl(endpoints.tokenEndpoint);
    if (!url)
        throw std::runtime_error("The token endpoint is not set.");
    HttpClient http;
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.limit = endpoints.requestLimit;
    // A redirect would carry the signed assertion to an address that nobody configured, so it is
    // taken as an answer and ends in the status check below.
    request.followRedirects = false;
    request.headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
    request.body = encodeForm({{QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer")},
                               {QStringLiteral("assertion"), assertion}});
    const HttpResponse reply = co_await http.send(std::move(request));
    if (!reply.answered())
        throw std::runtime_error(reply.error.toStdString());
    const std::optional<QJsonObject> json = jsonObject(reply.body);
    // The JSON body is optional here. With status 400, error "invalid_grant" and description "Bad
    // key" the text ends in "(HTTP 400): invalid_grant: Bad key"; without either member it ends in
    // "(HTTP 400)."
    if (reply.status != 200) {
        QString detail;
        if (json) {
            detail = textMember(*json, "error");
            const QString description = textMember(*json, "error_description");
            if (!description.isEmpty())
                detail += (detail.isEmpty() ? QString() : QStringLiteral(": ")) + description;
        }
        const QString text = QStringLiteral("Token endpoint refused the service account (HTTP ")
                             + QString::number(reply.status) + QStringLiteral(")")
                             + (detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail);
        throw std::runtime_error(text.toStdString());
    }
    // A 200 answer that is not a JSON object ends in the same error as one without the member.
    const QString token = json ? textMember(*json, "access_token") : QString();
    if (token.isEmpty())
        throw std::runtime_error("The token endpoint returned no access token.");
    // The token must be known to the scrubber before send uses it, as send logs the reply to the
    // request that carries it.
    scrub->add(token);
    co_return token;
}

// Parameters are taken by value because the body suspends twice; the coroutine frame then owns
// them, whatever happens to the caller's variables. Refusals come back as a result with success
// false, not as an exception.
QCoro::Task<FcmSendResult> send(QString title, QString body, QString image, QString link, QString serviceAccountJson,
                                std::optional<QString> targetToken, QString topic, PushEndpoints endpoints)
{
    // Every device opens these as they stand: refused before anything is sent.
    if (!image.isEmpty() && !webLink(image))
        co_return FcmSendResult{false, QStringLiteral("The image address must be a web address (https:// or http://).")};
    if (!link.isEmpty() && !webLink(link))
        co_return FcmSendResult{false, QStringLiteral("The link must be a web address (https:// or http://).")};
    Scrubber scrub;
    // The pasted text as a whole is registered before parsing; accessToken adds the key and its
    // lines later, once they have been decoded.
    scrub.add(serviceAccountJson);
    QJsonObject account;
    try {
        // Kept out of the large try block below, so that a format error gets its own hint on what
        // to paste.
        account = AdminNotificationService::parseServiceAccountJson(serviceAccountJson);
    } catch (const ServiceAccountFormatError &e) {
        co_return FcmSendResult{false, QStringLiteral("Invalid Service Account JSON: ") + e.message()
                                           + QStringLiteral(". Paste the raw .json file content.")};
    }
    // Only presence is tested here; the value is turned into text further down, when the address
    // is built.
    if (!account.contains(QStringLiteral("project_id")))
        co_return FcmSendResult{false, QStringLiteral("Invalid Service Account JSON: Missing project_id")};

    try {
        // accessToken writes into this frame's scrub. The pointer stays valid because this frame
        // waits for the call, and the catch below relies on what was added even when the call
        // throws.
        const QString token = co_await accessToken(account, endpoints, &scrub);
        // The project id comes from pasted text: it may name a path segment, nothing more.
        const QByteArray project =
            QUrl::toPercentEncoding(jsonValueText(account.value(QStringLiteral("project_id"))).value_or(QString()));
        // Slashes at the end are cut, since the path appended below starts with one; a base with
        // none, one or two of them gives the same address.
        QString base = endpoints.pushBase.trimmed();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        HttpRequest request;
        request.method = "POST";
        // The project is already percent-encoded, so the address is read as encoded text: an id of
        // "a/b" became "a%2Fb" and stays one path segment.
        request.url = QUrl::fromEncoded(base.toUtf8() + "/v1/projects/" + project + "/messages:send", QUrl::StrictMode);
        request.limit = endpoints.requestLimit;
        request.followRedirects = false;
        request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        request.headers.append({QByteArray("Authorization"), "Bearer " + token.toUtf8()});
        request.body = AdminNotificationService::messageBody(title, body, image, link, targetToken, topic);
        HttpClient http;
        const HttpResponse reply = co_await http.send(std::move(request));
        if (!reply.answered())
            throw std::runtime_error(reply.error.toStdString());
        // Exactly 200 is success; another 2xx status or an unfollowed redirect is reported as a
        // rejection.
        if (reply.status == 200) {
            diag(QStringLiteral("[Admin FCM] Notification sent successfully!"));
            co_return FcmSendResult{true, std::nullopt};
        }
        // The whole reply goes to the log, so it passes through the scrubber first; the service
        // may echo parts of the request.
        diag(QStringLiteral("[Admin FCM] Error sending notification: ") + scrub(QString::fromUtf8(reply.body)));
        QString message = QStringLiteral("Server rejected request");
        // Expects {"error": {"message": "..."}}. A missing level yields an undefined value rather
        // than a failure, so any other shape keeps the general message set above.
        if (const auto json = jsonObject(reply.body)) {
            const QJsonValue text = json->value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
            if (text.isString())
                message = scrub(text.toString());
        }
        co_return FcmSendResult{false, message};
    } catch (const std::exception &e) {
        // Errors from accessToken and from the HTTP layer arrive here unmasked, so the text is
        // scrubbed once and that one copy serves both the log and the result.
        const QString text = scrub(QString::fromUtf8(e.what()));
        diag(QStringLiteral("[Admin FCM] Exception: ") + text);
        co_return FcmSendResult{false, text};
    }
}

// Decodes any JSON value; none with the decoder's message.
std::optional<QJsonValue> decode(const QString &text, QString *error)
{
    QJsonParseError parseError{};
    // The brackets let a bare value such as 5 or "x" be parsed, as QJsonDocument takes only an
    // array or object at the top. They also expose extra or missing content: "1,2" gives two
    // elements and an empty text none, and both are refused below.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                              : QStringLiteral("not one JSON value");
        return std::nullopt;
    }
    return doc.array().at(0);
}

} // namespace

PushEndpoints PushEndpoints::fromDeployment()
{
    const DeploymentSettings &d = DeploymentSettings::current();
    return {.pushBase = d.pushEndpoint, .tokenEndpoint = d.pushTokenEndpoint, .requestLimit = std::chrono::seconds(30)};
}

// Tries the text as it stands first, so valid JSON is never altered, and only then a copy with raw
// control characters escaped, as they appear when a key is pasted with real line breaks.
QJsonObject AdminNotificationService::parseServiceAccountJson(const QString &text)
{
    QString firstError;
    const std::optional<QJsonValue> first = decode(text, &firstError);
    if (first && first->isObject())
        return first->toObject();
    if (first)
        firstError = QStringLiteral("Service account JSON must be an object.");
    QString secondError;
    const std::optional<QJsonValue> second = decode(_sanitizeServiceAccountJson(text), &secondError);
    if (second && second->isObject())
        return second->toObject();
    // If the repaired copy decodes but is no object, the first message says more. If it still does
    // not decode, its own message is used, since the complaint about raw line breaks is out of the
    // way by then.
    throw ServiceAccountFormatError(second ? firstError : secondError);
}

// Walks the text once and tracks whether it is inside a string. Line breaks between members are
// legal white space and stay; the same character inside a string is what JSON forbids.
QString AdminNotificationService::_sanitizeServiceAccountJson(const QString &text)
{
    QString out;
    out.reserve(text.size() + 64);
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!inString) {
            out += c;
            if (c == QLatin1Char('"'))
                inString = true;
            continue;
        }
        // A backslash and the character after it are copied as a pair. Otherwise the quote in \"
        // would seem to end the string, and every later line break would be judged with inside and
        // outside swapped.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            out += c;
            out += text.at(++i);
        } else if (c == QLatin1Char('"')) {
            out += c;
            inString = false;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("\\t");
        } else {
            out += c;
        }
    }
    return out;
}

// Builds the JSON in insertion order, which the ordered type preserves. The empty groups are still
// sent as {}, so the shape of the message does not depend on whether an image or link was given.
QByteArray AdminNotificationService::messageBody(const QString &title, const QString &body, const QString &image,
                                                 const QString &link, const std::optional<QString> &targetToken,
                                                 const QString &topic)
{
    const bool hasImage = !image.isEmpty();
    OrderedJson notification = {{"title", title.toStdString()}, {"body", body.toStdString()}};
    OrderedJson androidNotification = OrderedJson::object();
    OrderedJson fcmOptions = OrderedJson::object();
    OrderedJson data = OrderedJson::object();
    // Each receiver looks in its own place: the common notification, the Android block, the Apple
    // options and the data the app itself reads. An image left out of one of them would be missing
    // there.
    if (hasImage) {
        notification["image"] = image.toStdString();
        androidNotification["image"] = image.toStdString();
        fcmOptions["image"] = image.toStdString();
        data["image"] = image.toStdString();
    }
    if (!link.isEmpty()) {
        data["click_action"] = link.toStdString();
        data["link"] = link.toStdString();
    }
    OrderedJson message = OrderedJson::object();
    message["notification"] = notification;
    message["android"] = {{"notification", androidNotification}};
    // The doubled braces matter: a list of pairs that start with a string becomes an object,
    // whereas {"mutable-content", 1} on its own would become an array of two elements.
    message["apns"] = {{"payload", {{"aps", {{"mutable-content", 1}}}}}, {"fcm_options", fcmOptions}};
    message["data"] = data;
    if (targetToken)
        message["token"] = targetToken->toStdString();
    else
        message["topic"] = topic.toStdString();
    const OrderedJson root = {{"message", message}};
    return QByteArray::fromStdString(root.dump());
}

QCoro::Task<FcmSendResult> AdminNotificationService::sendNotification(QString title, QString body, QString image,
                                                                      QString link, QString serviceAccountJson,
                                                                      std::optional<QString> targetToken,
                                                                      std::optional<QString> topic,
                                                                      std::optional<PushEndpoints> endpoints)
{
    // Not a coroutine itself: it returns the task of whichever coroutine it picks. Only presence
    // is tested.
    if (!targetToken && !topic) {
        // Never a broadcast by omission.
        return []() -> QCoro::Task<FcmSendResult> {
            // The lambda captures nothing, so the coroutine does not depend on the closure object,
            // which is gone once this statement ends.
            co_return FcmSendResult{false, QStringLiteral("No device token or topic given.")};
        }();
    }
    // The topic can be empty here only when a token is given, and messageBody then ignores it.
    // value_or evaluates its argument in either case, so the deployment settings are read even if
    // endpoints were passed.
    return send(std::move(title), std::move(body), std::move(image), std::move(link), std::move(serviceAccountJson),
                std::move(targetToken), topic.value_or(QString()), endpoints.value_or(PushEndpoints::fromDeployment()));
}

QCoro::Task<FcmSendResult> AdminNotificationService::sendToUser(QString title, QString body, QString image, QString link,
                                                                QString serviceAccountJson, QString deviceToken,
                                                                std::optional<PushEndpoints> endpoints)
{
    return sendNotification(std::move(title), std::move(body), std::move(image), std::move(link),
                            std::move(serviceAccountJson), std::move(deviceToken), std::nullopt, std::move(endpoints));
}

QCoro::Task<FcmSendResult> AdminNotificationService::sendToAll(QString title, QString body, QString image, QString link,
                                                               QString serviceAccountJson,
                                                               std::optional<PushEndpoints> endpoints)
{
    // The topic is named explicitly, because leaving out both targets is refused rather than taken
    // to mean everyone.
    return sendNotification(std::move(title), std::move(body), std::move(image), std::move(link),
                            std::move(serviceAccountJson), std::nullopt, kAllUsersTopic, std::move(endpoints));
}

} // namespace vk
