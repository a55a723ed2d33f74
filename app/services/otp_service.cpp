/*
 * Issues, emails and checks six-digit password reset codes. A request confirms the account, finds
 * the address of the email script, stores a digest of a fresh code with its expiry, and then sends
 * the code to the script. Verification reads that stored entry back and removes it on a match, on
 * expiry or after too many misses. The preference entry, keyed by the email, is the state the two
 * share, so a new request replaces the earlier code. In the results an empty optional means
 * success and a text is the failure message.
 */
#include "app/services/otp_service.h"

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/services/settings_query.h"
#include "app/utils/diagnostics.h"
#include "app/utils/redaction.h"
#include "app/utils/time_stamps.h"
#include "platform/services.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vk {

namespace {

const QString kInvalidEmail = QStringLiteral("Please enter a valid email address.");
const QString kNoAccount = QStringLiteral("No account found with this email.");
const QString kUnreachable = QStringLiteral("No Internet Connection");
const QString kNotConfigured = QStringLiteral("Email service is not configured. Please contact support.");
const QString kSendFailed = QStringLiteral("Failed to send email. Check connection and try again.");
const QString kNoCode = QStringLiteral("No code was requested. Please tap Resend.");
const QString kExpired = QStringLiteral("Code expired. Please request a new one.");
const QString kIncorrect = QStringLiteral("Incorrect code. Please try again.");
const QString kInvalidData = QStringLiteral("Invalid code data. Please request a new one.");

// 600 seconds, which is 600,000,000 microseconds. Both the HTML and the plain text of the email
// promise 10 minutes, so they have to change together with this value.
constexpr qint64 kValidityMicros = 600LL * 1000 * 1000;

// The collaborators of one call, settled once: the supplied object where the options have one, the
// app-wide one otherwise. It lives in the calling coroutine's frame, so the references stay usable
// across its suspensions.
struct Resolved {
    DBHelper &db;
    ApiClient &api;
    PreferenceStore &prefs;
    Clock &clock;
    RandomSource &random;
    std::chrono::milliseconds limit;
    OtpOptions held; // keeps the shared members alive
};

Resolved resolve(OtpOptions o)
{
    // The references bind to the objects pointed to, not to the pointers in the options, so moving
    // the options into the result at the end leaves them valid.
    DBHelper &db = o.database ? *o.database : DBHelper::instance();
    ApiClient &api = o.api ? *o.api : ApiService::client();
    PreferenceStore &prefs = o.preferences ? *o.preferences : preferences();
    Clock &c = o.clock ? *o.clock : clock();
    RandomSource &r = o.random ? *o.random : randomSource();
    const auto limit = o.requestLimit;
    return Resolved{db, api, prefs, c, r, limit, std::move(o)};
}

void log(const QString &text)
{
    diag(QStringLiteral("[OtpService] ") + OtpService::redacted(text));
}

// Storing and checking both go through this function, so the digests can be compared as plain
// text: 64 lowercase hex digits.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// 100000..999999, uniform: rejection sampling keeps the modulo unbiased.
QString makeCode(RandomSource &random)
{
    constexpr quint32 range = 900000;
    // The largest multiple of 900000 that fits: 4294967295 leaves a remainder of 167295, so the
    // limit is 4294800000. Draws from there up are thrown away, and each code then comes from
    // exactly 4772 draws.
    constexpr quint32 limit = 0xFFFFFFFFu - (0xFFFFFFFFu % range);
    quint32 n = 0;
    do {
        unsigned char b[4];
        random.fill(b, sizeof b);
        // Joined by shifts, first byte highest, so the same random bytes give the same code
        // whatever the byte order of the machine.
        n = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    } while (n >= limit);
    // The offset keeps the code at six digits without leading zeros: a draw of 900001 leaves 1 and
    // gives 100001.
    return QString::number(100000 + n % range);
}

QString localIso(Micros at, int offset)
{
    // Index 10 is the separator behind a ten-character date such as 2024-01-31; a T there gives
    // the ISO form that verifyOtp parses.
    QString text = formatLocalStamp(at, offset);
    text.replace(10, 1, QLatin1Char('T'));
    return text;
}

QString withoutQuery(const QUrl &url)
{
    // For log lines: the query can carry the code when the form is sent as GET, and the user info
    // can hold a password.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

bool isLoopback(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A code travels in the request: never to a plain-text host, never downgraded.
bool mayFollow(const QUrl &from, const QUrl &to)
{
    if (!to.isValid() || to.host().isEmpty())
        return false;
    const QString scheme = to.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http") || from.scheme().toLower() == QLatin1String("https"))
        return false;
    return isLoopback(to);
}

// The address, the HTML and the code are repeated under several names, so a script that reads any
// one of a group finds its value.
FormFields emailFields(const QString &address, const QString &code)
{
    const QString html = OtpService::emailHtml(code);
    return {
        {QStringLiteral("to_email"), address},
        {QStringLiteral("to"), address},
        {QStringLiteral("email"), address},
        {QStringLiteral("recipient"), address},
        {QStringLiteral("subject"), QStringLiteral("Varno Kelto Password Reset Code")},
        {QStringLiteral("message"), html},
        {QStringLiteral("body"), html},
        {QStringLiteral("html"), html},
        {QStringLiteral("htmlBody"), html},
        {QStringLiteral("text"), QStringLiteral("Your password reset code is shown below. It expires in 10 minutes.")},
        {QStringLiteral("otp"), code},
        {QStringLiteral("code"), code},
    };
}

// The server's setting comes first; a failed fetch or a blank value falls back to the local
// database. An empty result means neither had an address. The coroutine holds its argument by
// reference, so the caller must keep it alive until the task has finished.
QCoro::Task<QString> scriptAddress(Resolved &r)
{
    QString address;
    const QStringList keys{QStringLiteral("email_smtp")};
    try {
        const RowsReply reply = co_await querySettingRows(r.api, keys);
        // Thrown so that a reply without rows takes the same path as a failed call: logged, then
        // the local fallback.
        if (!reply.rows)
            throw std::runtime_error(reply.error.toStdString());
        if (!reply.rows->isEmpty())
            address = settingValueOf(reply.rows->first()).trimmed();
    } catch (const std::exception &e) {
        // The error text may quote the request, so the API key is taken out before it is logged.
        log(QStringLiteral("Server app_settings fetch error: ")
            + redactSecrets(QString::fromUtf8(e.what()), {r.api.getApiKey()}));
        address.clear();
    }
    if (address.isEmpty()) {
        try {
            address = (co_await r.db.getSetting()).value_or(QString()).trimmed();
        } catch (const std::exception &) {
            address.clear();
        }
    }
    co_return address;
}

// A lookup that got no answer is kept apart from a missing account, so that a lost connection is
// not reported as an unknown email.
enum class Account { found, missing, unanswered };

QCoro::Task<Account> accountExists(Resolved &r, const QString &email)
{
    try {
        // A local match settles it without a server call; a local miss does not, and the server is
        // asked.
        if (co_await r.db.getUserByEmail(email))
            co_return Account::found;
    } catch (const std::exception &e) {
        // The server may still know the account.
        log(QStringLiteral("local account lookup failed: ") + QString::fromUtf8(e.what()));
    }
    try {
        const RowsReply reply = co_await r.api.queryUserByEmail(email);
        // Checked before the rows are read: without an answer, nothing can be said about the
        // account.
        if (!reply.answered())
            co_return Account::unanswered;
        co_return reply.rows->isEmpty() ? Account::missing : Account::found;
    } catch (const std::exception &) {
        co_return Account::unanswered;
    }
}

QString errorDetail(const QString &body)
{
    if (body.isEmpty())
        return QStringLiteral("empty response");
    // Keeps a long error page out of the message: 200 characters become the first 120 and an
    // ellipsis.
    if (body.size() > 120)
        return body.left(120) + QChar(0x2026);
    return body;
}

} // namespace

QString OtpService::_otpKey(const QString &email)
{
    return QStringLiteral("pwd_otp_") + email.trimmed().toLower();
}

QString OtpService::redacted(const QString &text)
{
    static const QRegularExpression query(QStringLiteral("(\\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\\s?#]*)[?#][^\\s]*"));
    // The look-arounds demand exactly six digits in a row: 123456 is masked, while a longer number
    // such as 1234567 stays readable.
    static const QRegularExpression sixDigits(QStringLiteral("(?<![0-9])[0-9]{6}(?![0-9])"));
    QString out = text;
    out.replace(query, QStringLiteral("\\1"));
    out.replace(sixDigits, QStringLiteral("******"));
    return out;
}

// The code is inserted without HTML escaping, which relies on it being plain digits as makeCode
// returns them. Styles are inline because many mail programs ignore style sheets.
QString OtpService::emailHtml(const QString &code)
{
    return QStringLiteral(
               "<div style=\"background:#f1f5f9;padding:24px 12px;font-family:Arial,Helvetica,sans-serif;\">"
               "<div style=\"max-width:480px;margin:0 auto;\">"
               "<div style=\"background:#6366f1;border-radius:16px 16px 0 0;padding:24px;text-align:center;\">"
               "<div style=\"font-size:22px;font-weight:bold;color:#ffffff;\">Varno Kelto</div>"
               "<div style=\"font-size:13px;color:#e0e7ff;margin-top:4px;\">Password Reset Request</div>"
               "</div>"
               "<div style=\"background:#ffffff;border-radius:0 0 16px 16px;padding:24px;text-align:center;\">"
               "<p style=\"font-size:14px;color:#334155;margin:0 0 8px;\">Hello,</p>"
               "<p style=\"font-size:14px;color:#334155;margin:0 0 16px;\">"
               "Use the verification code below to reset your password:</p>"
               "<div style=\"border:1px dashed #6366f1;background:#eef2ff;border-radius:12px;padding:16px;"
               "margin:0 auto 16px;\">"
               "<span style=\"font-size:32px;font-weight:bold;letter-spacing:8px;color:#4f46e5;\">")
           + code
           + QStringLiteral(
               "</span></div>"
               "<p style=\"font-size:12px;color:#94a3b8;margin:0;\">This code expires in <b>10 minutes</b>. "
               "If you did not request this, please ignore this email.</p>"
               "</div>"
               "<div style=\"font-size:11px;color:#94a3b8;text-align:center;margin-top:12px;\">Varno Kelto</div>"
               "</div></div>");
}

QCoro::Task<HttpResponse> OtpService::_sendWithRedirects(QUrl url, FormFields fields, QByteArray method,
                                                         std::chrono::milliseconds limit)
{
    HttpClient http;
    const auto sendOnce = [&http, &fields, limit](const QUrl &to, const QByteArray &how) {
        HttpRequest request;
        request.method = how;
        request.url = to;
        request.limit = limit;
        // A redirect has to come back as an answer, so that the loop below can check the target
        // with mayFollow and choose the method before anything is sent there.
        request.followRedirects = false;
        if (how == "POST") {
            request.headers.append(
                {QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8")});
            request.body = encodeForm(fields);
        }
        return http.send(std::move(request));
    };

    HttpResponse response = co_await sendOnce(url, method);
    // At most four hops follow the first request. Each request gets the full limit, so with 15
    // seconds a call can last up to 75. When the hops run out, the last redirect itself is
    // returned.
    for (int hop = 0; hop < 4 && response.answered(); ++hop) {
        const QByteArray location = response.location.trimmed();
        if (location.isEmpty())
            break;
        const int s = response.status;
        // These three continue as GET without the form body; 307 and 308 repeat the method and,
        // for POST, the body.
        const bool toGet = s == 301 || s == 302 || s == 303;
        if (!toGet && s != 307 && s != 308)
            break;
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        // A refused target ends the loop with the 3xx still as the response, which requestOtp
        // reports as a script error because it is not 200.
        if (!mayFollow(url, next)) {
            log(QStringLiteral("Not following redirect to ") + withoutQuery(next));
            break;
        }
        // The next check starts from this address, so once a hop has reached https, a later one
        // cannot go back to http.
        url = next;
        if (toGet) {
            method = "GET";
            log(QStringLiteral("Following redirect to GET ") + withoutQuery(url));
        } else {
            log(QStringLiteral("Repeating request to ") + withoutQuery(url));
        }
        response = co_await sendOnce(url, method);
    }
    co_return response;
}

QCoro::Task<std::optional<QString>> OtpService::requestOtp(QString email)
{
    return requestOtp(std::move(email), OtpOptions{});
}

QCoro::Task<std::optional<QString>> OtpService::requestOtp(QString email, OtpOptions options)
{
    Resolved r = resolve(std::move(options));
    // The typed spelling is used for the account lookup and the email; the lowercase form serves
    // the check below and the storage key.
    const QString typed = email.trimmed();
    const QString lower = typed.toLower();
    if (lower.isEmpty() || !lower.contains(QLatin1Char('@')))
        co_return kInvalidEmail;
    const Account account = co_await accountExists(r, typed);
    if (account == Account::unanswered)
        co_return kUnreachable;
    if (account == Account::missing)
        co_return kNoAccount;
    const QString address = co_await scriptAddress(r);
    if (address.isEmpty())
        co_return kNotConfigured;

    // Made only after the account and the script address are known, so the failures above leave an
    // earlier code untouched.
    const QString code = makeCode(r.random);
    const Micros now = r.clock.nowMicros();
    // Only the digest is stored, not the code. The entry starts without a count of wrong entries,
    // which verifyOtp reads as zero, so a new code brings a fresh set of attempts.
    QJsonObject entry{{QStringLiteral("codeSha256"), sha256Hex(code)},
                      {QStringLiteral("expiresAt"),
                       localIso(now + kValidityMicros, r.clock.utcOffsetSeconds(now + kValidityMicros))}};
    try {
        r.prefs.setString(_otpKey(lower), QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    } catch (const PreferenceError &e) {
        // A code that could not be kept could never verify: do not send it.
        log(QStringLiteral("SMTP send error: ") + QString::fromUtf8(e.what()));
        co_return kSendFailed;
    }

    // Failures from here on leave the stored entry in place until another request overwrites it or
    // verifyOtp or clearOtp removes it.
    const std::optional<QUrl> url = parseHttpUrl(address);
    if (!url) {
        log(QStringLiteral("SMTP send error: Invalid script address"));
        co_return kSendFailed;
    }
    const FormFields fields = emailFields(typed, code);
    HttpResponse response = co_await _sendWithRedirects(*url, fields, "POST", r.limit);
    // The 405 may come from a later hop, but the retry starts again at the configured address,
    // with the fields moved into the query because a GET is sent without a body.
    if (response.answered() && response.status == 405) {
        log(QStringLiteral("POST rejected (405), retrying original URL as GET"));
        QUrl getUrl = *url;
        QByteArray encoded;
        for (const auto &[k, v] : fields)
            encoded += (encoded.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        // The text is already percent-encoded and is taken as it stands: the plus in "a+b" stays
        // %2B, where a bare plus could be read as a blank.
        getUrl.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
        response = co_await _sendWithRedirects(getUrl, fields, "GET", r.limit);
    }
    if (!response.answered()) {
        log(QStringLiteral("SMTP send error: ") + response.error);
        co_return kSendFailed;
    }
    // Only 200 counts as sent; any other status, a redirect that was not followed included,
    // becomes an error text.
    if (response.status == 200)
        co_return std::nullopt;
    // A body that does not decode is read as Latin-1, which accepts any byte. Redaction runs
    // before the log and before errorDetail shortens the text, so a code echoed by the script is
    // masked whole and not cut in two first.
    const QString body =
        redacted(decodeBody(response.body, response.contentType).value_or(QString::fromLatin1(response.body)).trimmed());
    log(QStringLiteral("SMTP script HTTP ") + QString::number(response.status) + QStringLiteral(": ") + body);
    co_return QStringLiteral("Email script error (HTTP ") + QString::number(response.status) + QStringLiteral("): ")
        + errorDetail(body);
}

QCoro::Task<std::optional<QString>> OtpService::verifyOtp(QString email, QString code)
{
    return verifyOtp(std::move(email), std::move(code), OtpOptions{});
}

QCoro::Task<std::optional<QString>> OtpService::verifyOtp(QString email, QString code, OtpOptions options)
{
    Resolved r = resolve(std::move(options));
    const QString key = _otpKey(email);
    std::optional<QString> stored;
    try {
        stored = r.prefs.getString(key);
    } catch (const PreferenceError &) {
        co_return kInvalidData;
    }
    // No entry asks the user to request a code; an entry that is there but cannot be read gets the
    // invalid-data message below.
    if (!stored || stored->isEmpty())
        co_return kNoCode;

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        co_return kInvalidData;
    QJsonObject entry = doc.object();
    const Micros now = r.clock.nowMicros();
    const auto expires = parseIsoInstant(entry.value(QStringLiteral("expiresAt")).toString(),
                                         r.clock.utcOffsetSeconds(now));
    if (!expires)
        co_return kInvalidData;
    try {
        // The expiry instant itself still counts as valid. An expired entry is removed, so the
        // next try reports that no code was requested.
        if (now > *expires) {
            r.prefs.remove(key);
            co_return kExpired;
        }
        const QString digest = entry.value(QStringLiteral("codeSha256")).toString().trimmed();
        // An entry without a digest can match nothing, so it counts as a miss.
        if (!digest.isEmpty() && sha256Hex(code.trimmed()) == digest) {
            // Removed before success is reported: if the removal throws, the handler below answers
            // with invalid data, and a code that could not be used up is not accepted.
            r.prefs.remove(key); // single use
            co_return std::nullopt;
        }
        // A six-digit code must not be guessable by trying: five misses use it up.
        const int wrong = entry.value(QStringLiteral("wrongEntries")).toInt() + 1;
        // With a limit of five, the fourth miss stores 4 and the fifth removes the entry; that try
        // still reports an incorrect code, and later ones find none.
        if (wrong >= kMaxWrongEntries) {
            r.prefs.remove(key);
        } else {
            // Only the count changes; the digest and the expiry are written back as they were, so
            // a miss does not prolong the code.
            entry.insert(QStringLiteral("wrongEntries"), wrong);
            r.prefs.setString(key, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        }
    } catch (const PreferenceError &) {
        co_return kInvalidData;
    }
    co_return kIncorrect;
}

QCoro::Task<void> OtpService::clearOtp(QString email)
{
    return clearOtp(std::move(email), OtpOptions{});
}

QCoro::Task<void> OtpService::clearOtp(QString email, OtpOptions options)
{
    Resolved r = resolve(std::move(options));
    // A failed removal is logged and not passed on, so the caller cannot tell it from success.
    try {
        r.prefs.remove(_otpKey(email));
    } catch (const PreferenceError &e) {
        // It expires by itself.
        log(QStringLiteral("code not cleared: ") + QString::fromUtf8(e.what()));
    }
    // The body awaits nothing, and this statement is what makes the function a coroutine that
    // yields a finished task.
    co_return;
}

} // namespace vk
