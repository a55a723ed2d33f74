/*
 * Tests how one-time codes are mailed and checked. A request looks for the account in the local
 * database and on the fake server, takes the mail script's address from app_settings, has the
 * script send the code and keeps a record under a pwd_otp_ key in the preferences; a verification
 * reads that record and uses it up. The tests learn the real code from the fake script, because
 * the stored record does not show it, and move time by hand through the device's clock. Several of
 * them capture the log as well, to check that neither a code nor the API key gets into it.
 */
#include "app/services/otp_service.h"

#include "tests/api/api_fixture.h"
#include "tests/database/db_fixture.h"
#include "tests/fakes/fake_email_script.h"
#include "tests/support/log_capture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vk {
namespace {

using namespace std::chrono_literals;
using Behaviour = test::FakeEmailScript::Behaviour;

// The order counts: the script test compares this list as a whole with the names it received.
const QStringList kFields{"to_email", "to",   "email", "recipient", "subject", "message",
                          "body",     "html", "htmlBody", "text",   "otp",     "code"};

class OtpServiceTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        test::ApiFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        device = std::make_unique<test::Device>(QStringList{tmp.filePath(QStringLiteral("db"))});
        // This account exists in the local database alone and the next one on the server alone, so
        // both ways of finding an account can be tested.
        UserModel local;
        local.email = QStringLiteral("local@shop.example");
        run(device->db->insertUser(local));
        server.insertRow(QStringLiteral("users"), RowMap{{"uuid", "u-remote"}, {"email", "Remote@Shop.example"}});
        setServerScript(script.url());
    }

    // An empty address leaves the setting out altogether, which is how a test takes the mail
    // script away.
    void setServerScript(const QString &url)
    {
        // Cleared first, so a second call replaces the row that SetUp put in instead of adding
        // another.
        server.clearTable(QStringLiteral("app_settings"));
        // The blanks around the address must not reach the request; the service has to trim them.
        if (!url.isEmpty())
            server.insertRow(QStringLiteral("app_settings"),
                             RowMap{{"setting_key", "email_smtp"}, {"setting_value", QString(" " + url + " ")}});
    }

    // The 400 ms limit keeps the case short in which the script gives no answer.
    OtpOptions options()
    {
        return {.database = device->db.get(),
                .api = api,
                .preferences = device->prefs,
                .clock = device->clock,
                .random = {},
                .requestLimit = 400ms};
    }
    // In this helper and in verify, nullopt means success and a string is the message for the
    // user.
    std::optional<QString> request(const QString &email) { return run(OtpService::requestOtp(email, options())); }
    std::optional<QString> verify(const QString &email, const QString &code)
    {
        return run(OtpService::verifyOtp(email, code, options()));
    }
    // Every captured line and the message are free of the code.
    void expectNoCodeIn(const test::LogCapture &log, const std::optional<QString> &message, const QString &code)
    {
        // Without a real six-character code the searches below would prove nothing, and an empty
        // one would be found in every line.
        ASSERT_EQ(code.size(), 6);
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(code)) << line.toStdString();
        EXPECT_FALSE(message.value_or(QString()).contains(code));
    }

    // Declared before device and so destroyed after it: the device is gone before the directory
    // with its database is deleted.
    QTemporaryDir tmp;
    std::unique_ptr<test::Device> device;
    test::FakeEmailScript script;
};

TEST_F(OtpServiceTest, RefusesBeforeAnythingIsSent)
{
    struct Case {
        const char *email;
        const char *message;
    };
    // The first three fail on their form. The last is well formed but belongs to no account, local
    // or remote.
    const Case cases[] = {
        {"", "Please enter a valid email address."},
        {"   ", "Please enter a valid email address."},
        {"no-at.example", "Please enter a valid email address."},
        {"nobody@shop.example", "No account found with this email."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(request(QString::fromLatin1(c.email)), QString::fromLatin1(c.message)) << c.email;
    EXPECT_TRUE(script.server().requests().isEmpty());
    // A refused request must leave no record behind either, or a later verification would find
    // one.
    EXPECT_TRUE(device->prefs->keys().filter(QStringLiteral("pwd_otp_")).isEmpty());

    // Uses an account that exists, so the missing script address is the one reason left to refuse.
    setServerScript({});
    EXPECT_EQ(request(QStringLiteral("local@shop.example")),
              QStringLiteral("Email service is not configured. Please contact support."));
}

TEST_F(OtpServiceTest, LocalScriptAddressAndServerOnlyAccounts)
{
    // Takes the server's row away, so the address can come only from the local app_settings table
    // filled below.
    setServerScript({});
    test::RawDb raw(run(device->db->database()));
    raw.exec(QStringLiteral("INSERT INTO app_settings (setting_key, setting_value) VALUES ('email_smtp', '")
             + script.url() + QStringLiteral("')"));
    EXPECT_EQ(request(QStringLiteral("  REMOTE@shop.example ")), std::nullopt);
    ASSERT_EQ(script.server().requests().size(), 1);
    EXPECT_EQ(script.server().requests()[0].formValue(QStringLiteral("to_email")),
              QStringLiteral("REMOTE@shop.example"));
    EXPECT_TRUE(device->prefs->contains(QStringLiteral("pwd_otp_remote@shop.example")));
}

TEST_F(OtpServiceTest, SpeaksToEveryKindOfScript)
{
    const QString line405 = QStringLiteral("[OtpService] POST rejected (405), retrying original URL as GET");
    const QString next = script.server().url(QStringLiteral("/mail/next.php"));
    const QString again = script.server().url(QStringLiteral("/mail/again.php"));
    struct Case {
        const char *name;
        Behaviour behaviour;
        std::optional<QString> message;
        QList<QPair<QByteArray, QString>> requests; // method and path, in order
        QStringList lines;                          // lines that must be there
    };
    const QString send = QStringLiteral("/mail/send.php");
    // After a 405 the same address is tried again with GET, a 302 leads to a GET of the new
    // address, and a 307 repeats the POST there. The foreign redirect is not followed, so its 302
    // is reported as the script's error after a single request.
    const std::vector<Case> cases{
        {"accepted", Behaviour::accept, std::nullopt, {{"POST", send}}, {}},
        {"405 then GET", Behaviour::rejectPost, std::nullopt, {{"POST", send}, {"GET", send}}, {line405}},
        {"relative 302", Behaviour::relativeRedirect, std::nullopt,
         {{"POST", send}, {"GET", QStringLiteral("/mail/next.php")}},
         {QStringLiteral("[OtpService] Following redirect to GET ") + next}},
        {"307 repeats the POST", Behaviour::repeatPost, std::nullopt,
         {{"POST", send}, {"POST", QStringLiteral("/mail/again.php")}},
         {QStringLiteral("[OtpService] Repeating request to ") + again}},
        {"no redirect to a plain-text host", Behaviour::foreignRedirect,
         QStringLiteral("Email script error (HTTP 302): empty response"), {{"POST", send}}, {}},
        {"500 empty", Behaviour::emptyError, QStringLiteral("Email script error (HTTP 500): empty response"),
         {{"POST", send}}, {QStringLiteral("[OtpService] SMTP script HTTP 500: ")}},
        {"no answer", Behaviour::noAnswer,
         QStringLiteral("Failed to send email. Check connection and try again."), {{"POST", send}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script's server serves all cases, so the requests of the case before must go before
        // this one's are compared.
        script.server().clearRequests();
        script.setBehaviour(c.behaviour);
        test::LogCapture log;
        const auto message = request(QStringLiteral("local@shop.example"));
        EXPECT_EQ(message, c.message);
        const QList<test::SeenRequest> seen = script.server().requests();
        QList<QPair<QByteArray, QString>> got;
        for (const auto &r : seen)
            got.append({r.method, r.path});
        EXPECT_EQ(got, c.requests);
        for (const QString &line : c.lines)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.lines().join("\n").toStdString();
        // Here just the start of the line and its count are checked, not the error text that
        // follows.
        if (c.behaviour == Behaviour::noAnswer) {
            EXPECT_EQ(log.startingWith(QStringLiteral("[OtpService] SMTP send error: ")).size(), 1);
        }
        expectNoCodeIn(log, message, script.lastCode());

        // Every request carries the twelve fields in order; a GET has them as its
        // whole query, without the script address's own.
        for (const auto &r : seen) {
            QStringList names;
            // The condition covers both comparisons: only a GET of the script's first address is
            // read from its query, and every other request from its form.
            for (const auto &[k, v] : r.method == "GET" && r.path == send ? r.query : r.form)
                names << k;
            // A GET of another path, as after the relative 302, is not held to the field list.
            if (r.method == "POST" || r.path == send) {
                EXPECT_EQ(names, kFields) << r.method.toStdString() << " " << r.path.toStdString();
            }
        }
    }
}

TEST_F(OtpServiceTest, LongErrorBodyIsCutAndMasked)
{
    script.setBehaviour(Behaviour::longError);
    test::LogCapture log;
    const auto message = request(QStringLiteral("local@shop.example"));
    const QString code = script.lastCode();
    // Six digits become six asterisks, so masking keeps the length: 31 characters of text and 269
    // times x make 300.
    const QString body = QStringLiteral("Mailer failed for code ******: ").leftJustified(300, QLatin1Char('x'));
    // The user's message gets the first 120 of these characters, the text and 89 times x, and then
    // an ellipsis; the log line has all 300.
    EXPECT_EQ(message, QStringLiteral("Email script error (HTTP 500): ") + body.left(120) + QChar(0x2026));
    EXPECT_TRUE(log.contains(QStringLiteral("[OtpService] SMTP script HTTP 500: ") + body));
    expectNoCodeIn(log, message, code);
}

TEST_F(OtpServiceTest, CodesVerifyOnceAndOnlyTheNewest)
{
    // Requested with capitals and verified below in lower case, so both spellings must lead to the
    // same record.
    const QString email = QStringLiteral("Local@Shop.Example");
    ASSERT_EQ(request(email), std::nullopt);
    const QString first = script.lastCode();
    ASSERT_EQ(request(email), std::nullopt);
    const QString second = script.lastCode();
    // If both codes were equal, the first would rightly verify and the check below would fail by
    // chance.
    ASSERT_NE(first, second);

    const QString stored = *device->prefs->getString(QStringLiteral("pwd_otp_local@shop.example"));
    // The record must not hold the code in readable form.
    EXPECT_FALSE(stored.contains(second));
    // The second request has replaced the first code. A wrong entry leaves the record in place, so
    // the right code still works afterwards.
    EXPECT_EQ(verify(QStringLiteral("local@shop.example"), first), QStringLiteral("Incorrect code. Please try again."));
    EXPECT_EQ(verify(QStringLiteral("local@shop.example"), QStringLiteral("  ") + second + QStringLiteral(" ")),
              std::nullopt);
    // Success removes the record, so the same code is then treated as if none had been requested.
    EXPECT_EQ(verify(QStringLiteral("local@shop.example"), second),
              QStringLiteral("No code was requested. Please tap Resend."));
}

TEST_F(OtpServiceTest, ExpiresAfterTenMinutes)
{
    const QString email = QStringLiteral("local@shop.example");
    ASSERT_EQ(request(email), std::nullopt);
    const QString code = script.lastCode();
    // The clock is moved in microseconds: 600 × 1000 × 1000 is exactly ten minutes, at which the
    // code is still valid.
    device->clock->advance(600LL * 1000 * 1000);
    // A wrong entry shows that the code is still alive without using it up, as the right one
    // would.
    EXPECT_EQ(verify(email, QStringLiteral("000000")), QStringLiteral("Incorrect code. Please try again."));
    // One more second takes the code past its limit.
    device->clock->advance(1000 * 1000);
    EXPECT_EQ(verify(email, code), QStringLiteral("Code expired. Please request a new one."));
    // The answer that the code has expired also removes the record.
    EXPECT_EQ(verify(email, code), QStringLiteral("No code was requested. Please tap Resend."));
}

TEST_F(OtpServiceTest, FiveWrongEntriesUseTheCodeUp)
{
    const QString email = QStringLiteral("local@shop.example");
    ASSERT_EQ(request(email), std::nullopt);
    const QString code = script.lastCode();
    // Picks an entry that differs from the real code even when that happens to be 111111.
    const QString wrong = code == QStringLiteral("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
    // The last permitted wrong entry still gets the usual answer; the loss of the record shows at
    // the next entry, even though that one is right.
    for (int i = 0; i < OtpService::kMaxWrongEntries; ++i)
        EXPECT_EQ(verify(email, wrong), QStringLiteral("Incorrect code. Please try again.")) << i;
    EXPECT_EQ(verify(email, code), QStringLiteral("No code was requested. Please tap Resend."));

    // Plants a damaged record under the key of this address, which must give a message of its own.
    device->prefs->setString(OtpService::_otpKey(email), QStringLiteral("{not json"));
    EXPECT_EQ(verify(email, code), QStringLiteral("Invalid code data. Please request a new one."));
    // Blanks and capitals in the address must not matter: no record may be left under the plain
    // key.
    run(OtpService::clearOtp(QStringLiteral(" LOCAL@shop.example "), options()));
    EXPECT_FALSE(device->prefs->contains(OtpService::_otpKey(email)));
}

// A server's failure text may echo the key the request carried; the line does not.
TEST_F(OtpServiceTest, ServerFailureEchoingTheKeyIsLoggedRedacted)
{
    const QString key = server.apiKey();
    // Makes the settings lookup on the server fail with the key in its text. No local script
    // address is set either, so the request ends as not configured.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings"),
                    test::FakeFault::failed(QStringLiteral("Invalid api key ") + key));
    test::LogCapture log;
    EXPECT_EQ(request(QStringLiteral("local@shop.example")),
              QStringLiteral("Email service is not configured. Please contact support."));
    EXPECT_TRUE(log.contains(QStringLiteral("[OtpService] Server app_settings fetch error: Invalid api key [redacted]")))
        << log.lines().join(u'\n').toStdString();
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
}

TEST(OtpRedaction, MasksCodesAndQueries)
{
    // The query is dropped from the question mark to the next blank. A run of exactly six digits
    // is masked, while the seven digits of 1234567 stay.
    EXPECT_EQ(OtpService::redacted(QStringLiteral("Error transferring http://h:8/m.php?otp=123456&to=a - 123456 or 1234567")),
              QStringLiteral("Error transferring http://h:8/m.php - ****** or 1234567"));
}

} // namespace
} // namespace vk
