/*
 * Runs whole sends against fake push endpoints, then compares the result, the requests the fake
 * recorded and the lines the log capture caught. A send first trades a signed assertion for an
 * access token at the token endpoint and then posts the message body with that token, so the tests
 * read the two request lists in that order. One RSA key made in memory goes into the
 * service-account JSON and also checks the signature that comes back. Tables of cases share one
 * fixture per test, so requests, scripted replies and log lines have to be reset between rows.
 * Building a body and repairing pasted JSON need no endpoints and are tested by direct calls.
 */
#include "app/services/admin_notification_service.h"

#include "tests/fakes/fake_push_endpoints.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace vk {

// GoogleTest finds this by argument-dependent lookup, which skips functions in an unnamed
// namespace; moved below, it would no longer be picked up and a mismatch would print raw bytes. A
// refused send prints as failure "Server rejected request", and a result without a message shows a
// dash.
void PrintTo(const FcmSendResult &r, std::ostream *os)
{
    *os << (r.success ? "success" : "failure") << " \"" << r.message.value_or(QStringLiteral("-")).toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using test::FakePushEndpoints;
using test::ScriptedReply;

// EVP_PKEY is an opaque OpenSSL type that plain delete can't free, so the unique_ptr needs its own
// deleter.
struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};

// One RSA key for the whole run, made here: no key file exists anywhere.
struct TestKey {
    // The initializer runs before the constructor body, which already needs the key to write it
    // out as PEM.
    std::unique_ptr<EVP_PKEY, PkeyFree> key{EVP_RSA_gen(2048)};
    QString pem;

    // Writes the private key without a cipher or passphrase, because the PEM text goes as it is
    // into the service-account JSON.
    TestKey()
    {
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        // The pointer leads into the BIO's own buffer, which has no terminating zero. The text
        // must therefore be copied with its length, and before BIO_free releases the buffer.
        const long size = BIO_get_mem_data(bio, &data);
        pem = QString::fromLatin1(data, size);
        BIO_free(bio);
    }
    // The local static is built on the first call and kept until the program ends. Signing and
    // checking have to use the same key, so code that made its own TestKey would see every
    // signature fail.
    static const TestKey &get()
    {
        static const TestKey k;
        return k;
    }
    // Checks an RSA signature over the SHA-256 digest of the input. OpenSSL returns 1 for a match
    // and 0 or a negative number otherwise, so comparing with 1 counts an error as no match. The
    // answer is stored first so that the context is freed on both outcomes.
    bool verifies(const QByteArray &input, const QByteArray &signature) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        const bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1
                        && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                            size_t(signature.size()),
                                            reinterpret_cast<const unsigned char *>(input.constData()),
                                            size_t(input.size()))
                               == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    }
    // Lines of the key's body: none of them may show up anywhere.
    QStringList bodyLines() const
    {
        QStringList out;
        // The key is compared line by line because JSON text holds its line breaks as escapes,
        // where the whole PEM would not match. The empty piece after the last line break has to
        // go: an empty string is contained in every text and would fail every check.
        for (const QString &line : pem.split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(QLatin1String("-----")))
                out << line;
        return out;
    }
};

// The parts of a JWT use the URL alphabet, with - and _ in place of + and /, and carry no padding.
QByteArray fromBase64Url(const QString &part)
{
    return QByteArray::fromBase64(part.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds the account as compact JSON, in which the key's line breaks become the two characters
// backslash and n. An empty projectId leaves the member out altogether, which is what the "no
// project" row needs.
QString serviceAccount(QString projectId = FakePushEndpoints::kProjectId)
{
    QJsonObject o{{QStringLiteral("type"), QStringLiteral("service_account")},
                  {QStringLiteral("client_email"), QStringLiteral("push@vk-test-project.iam.example")},
                  {QStringLiteral("client_id"), QStringLiteral("1049")},
                  {QStringLiteral("private_key"), TestKey::get().pem}};
    if (!projectId.isEmpty())
        o.insert(QStringLiteral("project_id"), projectId);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class AdminNotificationTest : public ::testing::Test {
protected:
    // Both addresses come from the running fake, so the token request and the send end up in the
    // same recorder.
    PushEndpoints endpoints() const
    {
        return {.pushBase = push.pushBase(), .tokenEndpoint = push.tokenUrl(), .requestLimit = 3s};
    }
    // Title, body and device token are fixed here, and the signing test rebuilds the expected body
    // from the same three values. Change them in both places.
    FcmSendResult toUser(const QString &account, const QString &image = {}, const QString &link = {})
    {
        return test::runTask(AdminNotificationService::sendToUser(QStringLiteral("Dues"), QStringLiteral("Pay soon"),
                                                                  image, link, account, QStringLiteral("dev-tok-1"),
                                                                  endpoints()));
    }
    // Neither the key, the signed grant nor the access token is in a line or message.
    void expectNoSecrets(const FcmSendResult &result)
    {
        // Reads the log and the requests as they stand now, so call it before the next clear. Each
        // text is searched for each secret: two log lines and one message make three texts. When a
        // send fails before the token request there is no assertion to look for, and the key lines
        // and access token are still checked.
        QStringList texts = log.lines();
        texts << result.message.value_or(QString());
        QStringList secrets = TestKey::get().bodyLines();
        secrets << QString::fromLatin1(FakePushEndpoints::kAccessToken);
        for (const auto &r : push.tokenRequests())
            secrets << r.formValue(QStringLiteral("assertion"));
        for (const QString &text : texts)
            for (const QString &secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }

    // GoogleTest makes a new fixture for each test, so recorded requests and scripted replies
    // don't carry over from one test to the next, though they do from row to row.
    FakePushEndpoints push;
    test::LogCapture log;
};

// Compares the body byte for byte, so the order of members and the lack of spaces are part of what
// is fixed. An image appears four times, under notification, android, apns and data, while a link
// appears twice, both times under data.
TEST(AdminNotificationBody, Shapes)
{
    struct Case {
        const char *image;
        const char *link;
        // Decides the address: with a token the body holds "token", without one it holds "topic".
        std::optional<QString> token;
        const char *json;
    };
    const Case cases[] = {
        {"", "", std::nullopt,
         R"({"message":{"notification":{"title":"T","body":"B"},"android":{"notification":{}},)"
         R"("apns":{"payload":{"aps":{"mutable-content":1}},"fcm_options":{}},"data":{},"topic":"all_users"}})"},
        {"https://img.example/a.png", "", QStringLiteral("tok"),
         R"({"message":{"notification":{"title":"T","body":"B","image":"https://img.example/a.png"},)"
         R"("android":{"notification":{"image":"https://img.example/a.png"}},)"
         R"("apns":{"payload":{"aps":{"mutable-content":1}},"fcm_options":{"image":"https://img.example/a.png"}},)"
         R"("data":{"image":"https://img.example/a.png"},"token":"tok"}})"},
        {"", "https://shop.example/x", QStringLiteral("tok"),
         R"({"message":{"notification":{"title":"T","body":"B"},"android":{"notification":{}},)"
         R"("apns":{"payload":{"aps":{"mutable-content":1}},"fcm_options":{}},)"
         R"("data":{"click_action":"https://shop.example/x","link":"https://shop.example/x"},"token":"tok"}})"},
        {"i", "l", std::nullopt,
         R"({"message":{"notification":{"title":"T","body":"B","image":"i"},"android":{"notification":{"image":"i"}},)"
         R"("apns":{"payload":{"aps":{"mutable-content":1}},"fcm_options":{"image":"i"}},)"
         R"("data":{"image":"i","click_action":"l","link":"l"},"topic":"all_users"}})"},
    };
    // The topic is passed in each row, also where a token is set, and the expected bodies show
    // that the token then wins.
    for (const Case &c : cases)
        EXPECT_EQ(AdminNotificationService::messageBody(QStringLiteral("T"), QStringLiteral("B"),
                                                        QString::fromLatin1(c.image), QString::fromLatin1(c.link),
                                                        c.token, QStringLiteral("all_users")),
                  QByteArray(c.json));
}

// Follows one send from the signed grant to the posted message.
TEST_F(AdminNotificationTest, SignsTheGrantAndSendsWithTheAccessToken)
{
    const FcmSendResult result = toUser(serviceAccount(), QStringLiteral("https://img.example/a.png"));
    EXPECT_EQ(result, (FcmSendResult{true, std::nullopt}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Admin FCM] Notification sent successfully!")));

    const auto grants = push.tokenRequests();
    // The next lines index into the list, so a wrong count has to end the test here and not merely
    // be noted.
    ASSERT_EQ(grants.size(), 1);
    EXPECT_EQ(grants[0].formValue(QStringLiteral("grant_type")),
              QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
    // A JWT is header, payload and signature joined by dots.
    const QStringList parts = grants[0].formValue(QStringLiteral("assertion")).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(fromBase64Url(parts[0]), QByteArray(R"({"alg":"RS256","typ":"JWT"})"));
    const QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
    EXPECT_EQ(claims.value(QStringLiteral("iss")).toString(), QStringLiteral("push@vk-test-project.iam.example"));
    EXPECT_EQ(claims.value(QStringLiteral("scope")).toString(),
              QStringLiteral("https://www.googleapis.com/auth/firebase.messaging"));
    // The audience has to be the address the grant is posted to, so it follows the fake's token
    // address and is not a constant.
    EXPECT_EQ(claims.value(QStringLiteral("aud")).toString(), push.tokenUrl());
    // Comparing the distance between the two times, in seconds, keeps the check independent of the
    // clock: one hour, whatever the moment of the run.
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger() - claims.value(QStringLiteral("iat")).toInteger(), 3600);
    // The signature covers the two encoded parts with the dot between them, exactly as sent, and
    // not the decoded JSON.
    EXPECT_TRUE(TestKey::get().verifies((parts[0] + QLatin1Char('.') + parts[1]).toLatin1(), fromBase64Url(parts[2])));
    // The same signature over another payload must fail; without this, a check that accepted
    // anything would go unnoticed.
    EXPECT_FALSE(TestKey::get().verifies((parts[0] + QStringLiteral(".e30")).toLatin1(), fromBase64Url(parts[2])));

    const auto sends = push.sendRequests();
    ASSERT_EQ(sends.size(), 1);
    // Ties the two requests together: the send has to carry the token that the token endpoint gave
    // out.
    EXPECT_EQ(sends[0].headers.value("authorization"), "Bearer " + FakePushEndpoints::kAccessToken);
    EXPECT_EQ(sends[0].headers.value("content-type"), QByteArray("application/json"));
    // The topic is left empty here on purpose, since it plays no part once a device token is set.
    EXPECT_EQ(sends[0].body, AdminNotificationService::messageBody(QStringLiteral("Dues"), QStringLiteral("Pay soon"),
                                                                   QStringLiteral("https://img.example/a.png"), {},
                                                                   QStringLiteral("dev-tok-1"), {}));
    expectNoSecrets(result);
}

// Sending to everyone takes no device token, so the message has to name the topic and must not
// hold a token member beside it.
TEST_F(AdminNotificationTest, AllUsersIsATopic)
{
    const FcmSendResult result = test::runTask(AdminNotificationService::sendToAll(
        QStringLiteral("T"), QStringLiteral("B"), {}, {}, serviceAccount(), endpoints()));
    EXPECT_TRUE(result.success);
    ASSERT_EQ(push.sendRequests().size(), 1);
    const QJsonObject message =
        QJsonDocument::fromJson(push.sendRequests()[0].body).object().value(QStringLiteral("message")).toObject();
    EXPECT_EQ(message.value(QStringLiteral("topic")).toString(), QStringLiteral("all_users"));
    EXPECT_FALSE(message.contains(QStringLiteral("token")));
}

TEST_F(AdminNotificationTest, RepliesAndRefusals)
{
    // A row's setup states only how it differs from the defaults that the loop restores. A null
    // line means that no log line is looked for.
    struct Case {
        const char *name;
        std::function<void(FakePushEndpoints &)> setup;
        QString account;
        FcmSendResult expected;
        const char *line; // a line that starts so
    };
    QString rawBreaks = serviceAccount();
    // Turns the two-character escapes back into real line feeds, as happens when a key is pasted
    // by hand. Strict JSON forbids those inside a string, so this row passes only if the service
    // repairs the text before parsing.
    rawBreaks.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const auto none = [](FakePushEndpoints &) {};
    // A refused send takes its message from error.message when the reply has one, and otherwise
    // the fixed "Server rejected request"; the log line holds the raw reply in both cases. Trouble
    // before the send, such as a rejected or unreadable key, is logged as an exception with the
    // same text as the result.
    const std::vector<Case> cases{
        {"raw line breaks in the key", none, rawBreaks, {true, std::nullopt}, "[Admin FCM] Notification sent"},
        {"404 with an error message",
         [](FakePushEndpoints &p) {
             p.setSendReply(ScriptedReply::json(404, R"({"error":{"code":404,"message":"Requested entity was not found."}})"));
         },
         serviceAccount(), {false, QStringLiteral("Requested entity was not found.")},
         "[Admin FCM] Error sending notification: {\"error\""},
        {"500 with a page", [](FakePushEndpoints &p) { p.setSendReply(ScriptedReply::html(500, "<html>down</html>")); },
         serviceAccount(), {false, QStringLiteral("Server rejected request")},
         "[Admin FCM] Error sending notification: <html>down</html>"},
        {"key rejected", [](FakePushEndpoints &p) { p.setRejectKey(true); }, serviceAccount(),
         {false, QStringLiteral("Token endpoint refused the service account (HTTP 400): invalid_grant: Invalid JWT "
                                "Signature.")},
         "[Admin FCM] Exception: Token endpoint refused"},
        {"unreadable key", none,
         serviceAccount().replace(QStringLiteral("BEGIN PRIVATE KEY"), QStringLiteral("BEGIN NOTHING")),
         {false, QStringLiteral("The service account's private_key is not a readable RSA key.")},
         "[Admin FCM] Exception: The service account's private_key"},
        {"a list", none, QStringLiteral("[1,2]"),
         {false, QStringLiteral("Invalid Service Account JSON: Service account JSON must be an object.. Paste the raw "
                                ".json file content.")},
         nullptr},
        {"no project", none, serviceAccount(QString()),
         {false, QStringLiteral("Invalid Service Account JSON: Missing project_id")}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        push.server().clearRequests();
        // The defaults must be back before the row's setup runs, or the rejected key would spoil
        // the rows after it. The rejected row follows rows that got a token for the same account,
        // so it also shows that an earlier token isn't reused there.
        push.setRejectKey(false);
        push.setSendReply(ScriptedReply::json(200, "{}"));
        c.setup(push);
        // Cleared last, so that the count of one below covers this row's send alone.
        log.clear();
        const FcmSendResult result = toUser(c.account);
        EXPECT_EQ(result, c.expected);
        if (c.line) {
            // Exactly one match is wanted, so a line logged twice fails as well as a missing one.
            EXPECT_EQ(log.startingWith(QString::fromLatin1(c.line)).size(), 1) << log.lines().join("\n").toStdString();
        }
        expectNoSecrets(result);
    }
}

// Every device opens the image and the link as sent: other schemes never leave.
TEST_F(AdminNotificationTest, LinksOutsideTheWebAreRefusedBeforeSending)
{
    const QString imageRefused = QStringLiteral("The image address must be a web address (https:// or http://).");
    const QString linkRefused = QStringLiteral("The link must be a web address (https:// or http://).");
    struct Case {
        const char *image;
        const char *link;
        // No value means the send has to go through.
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "", imageRefused},
        {"javascript:alert(1)", "", imageRefused},
        {"", "javascript:alert(document.cookie)", linkRefused},
        {"", "mailto:a@b.c?attach=/etc/passwd", linkRefused},
        {"https:///no-host.png", "", imageRefused},
        {"https://img.example/a.png", "http://shop.example/x", std::nullopt},
    };
    for (const Case &c : cases) {
        // The std::string comes first because two plain char pointers can't be added.
        SCOPED_TRACE(std::string(c.image) + " " + c.link);
        push.server().clearRequests();
        const FcmSendResult result = toUser(serviceAccount(), QString::fromLatin1(c.image), QString::fromLatin1(c.link));
        if (c.refusal) {
            EXPECT_EQ(result, (FcmSendResult{false, *c.refusal}));
            // The refusal comes before the token request as well, so a bad address costs no
            // sign-in.
            EXPECT_TRUE(push.tokenRequests().isEmpty());
            EXPECT_TRUE(push.sendRequests().isEmpty());
        } else {
            EXPECT_TRUE(result.success);
            EXPECT_EQ(push.sendRequests().size(), 1);
        }
    }
}

// The repair has to know whether it is inside a string. The line breaks between members stay,
// while those in "k" become escapes. The escaped quote after c doesn't end that string, so the
// carriage return behind it is still converted. In "e" the backslash is itself escaped, so the
// next quote does end the string, and the lone backslash at the very end passes through unchanged.
TEST(AdminNotificationParse, SanitisesOnlyInsideStrings)
{
    EXPECT_EQ(AdminNotificationService::_sanitizeServiceAccountJson(
                  QStringLiteral("{\n\"k\":\"a\nb\tc\\\"\r\",\n\"e\":\"x\\\\\"}\\")),
              QStringLiteral("{\n\"k\":\"a\\nb\\tc\\\"\\r\",\n\"e\":\"x\\\\\"}\\"));
    // Repair and parsing cancel out: the raw line break becomes an escape, and the parser turns it
    // back into a line break.
    EXPECT_EQ(AdminNotificationService::parseServiceAccountJson(QStringLiteral("{\"k\":\"a\nb\"}"))
                  .value(QStringLiteral("k"))
                  .toString(),
              QStringLiteral("a\nb"));
    try {
        AdminNotificationService::parseServiceAccountJson(QStringLiteral("{oops"));
        // Reached only when nothing was thrown. A try block is used instead of EXPECT_THROW so
        // that the message can be looked at too.
        ADD_FAILURE() << "no error";
    } catch (const ServiceAccountFormatError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

} // namespace
} // namespace vk
