/*
 * Checks the HTTP layer at two levels. The functions that decode bodies, parse JSON, encode forms
 * and judge addresses are fed tables of inputs, while the client runs against real httplib
 * servers, each listening on its own thread on loopback. A server is bound before its thread
 * starts, so the port is known when the request is made, and it is stopped before the thread is
 * joined. The last tests read deployment settings from files; those settings are process-wide
 * state behind reload() and current(), so the environment variable that names the file is put back
 * at the end.
 */
#include "app/services/deployment_settings.h"
#include "app/services/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/fakes/server_stop.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>

#include <thread>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

struct DecodeCase {
    const char *name;
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> text; // none: refused
};

// GoogleTest finds this by argument-dependent lookup and prints the case name, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DecodeBody : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBody, UsesTheNamedCharacterSet)
{
    const DecodeCase &c = GetParam();
    QString error;
    const auto text = decodeBody(c.body, c.contentType, &error);
    EXPECT_EQ(text, c.text);
    // Text and error exclude each other: a decoded body leaves the error empty and a refusal has
    // to fill it.
    EXPECT_EQ(text.has_value(), error.isEmpty()) << (error).toStdString();
}

// The same two bytes, C3 BC, are one "ü" in UTF-8 and "Ã¼" in Latin-1, so the result shows which
// default was picked for the content type. Byte 80 is "€" in windows-1252 but a control character
// in Latin-1, so that case fails if the named charset is ignored. E2 82 begins a three-byte
// character, so the body is refused although the JSON before it is complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBody,
    ::testing::Values(
        DecodeCase{"JsonWithoutCharsetIsUtf8", "\"\xE0\xA6\xAE\"", "application/json", QStringLiteral("\"ম\"")},
        DecodeCase{"JsonSuffixIsUtf8", "\xC3\xBC", "application/problem+json", QStringLiteral("ü")},
        DecodeCase{"OtherWithoutCharsetIsLatin1", "\xC3\xBC", "text/html", QStringLiteral("Ã¼")},
        DecodeCase{"NoContentTypeIsLatin1", "\xFC", "", QStringLiteral("ü")},
        DecodeCase{"NamedCharset", "\x80", "text/plain; charset=\"windows-1252\"", QStringLiteral("€")},
        DecodeCase{"CharsetCaseAndBlanks", "\xC3\xBC", "Application/JSON ;  Charset=UTF-8", QStringLiteral("ü")},
        DecodeCase{"BadUtf8IsRefused", "\xFF\xFE", "application/json", std::nullopt},
        DecodeCase{"CharacterCutAtTheEndIsRefused", "{\"response\":[]}\xE2\x82", "application/json", std::nullopt},
        DecodeCase{"UnknownCharsetIsRefused", "abc", "text/plain; charset=x-nothing", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JsonValue, ParsesAnyTopLevelValue)
{
    EXPECT_EQ(parseJsonValue(QStringLiteral(" \"a\\\"b\" ")), QJsonValue(QStringLiteral("a\"b")));
    EXPECT_EQ(parseJsonValue(QStringLiteral("12")), QJsonValue(12));
    EXPECT_EQ(parseJsonValue(QStringLiteral("null")), QJsonValue(QJsonValue::Null));
    EXPECT_TRUE(parseJsonValue(QStringLiteral("{\"a\":1}"))->isObject());
    // The text 1],[2 becomes [1],[2] if a parser wraps its input in an array, so it guards against
    // accepting text that closes such a wrapper. Empty text is refused as well.
    for (const char *bad : {"", "1],[2", "<html>", "{\"a\":1} x", "abc"})
        EXPECT_FALSE(parseJsonValue(QString::fromLatin1(bad))) << bad;

    EXPECT_EQ(jsonText(QJsonValue(QStringLiteral("x\"y"))), QStringLiteral("\"x\\\"y\""));
    // Unlike jsonText above, which keeps the JSON quotes and escapes, jsonValueText gives the bare
    // text: 12.0 loses its fraction, 1.5 keeps it, and a JSON null has no text at all.
    EXPECT_EQ(jsonValueText(QJsonValue(12.0)), QStringLiteral("12"));
    EXPECT_EQ(jsonValueText(QJsonValue(1.5)), QStringLiteral("1.5"));
    EXPECT_EQ(jsonValueText(QJsonValue(true)), QStringLiteral("true"));
    EXPECT_EQ(jsonValueText(QJsonValue(QJsonValue::Null)), std::nullopt);
}

// The one-step reading of a JSON reply gives what decoding and then parsing gives: the
// same value, and a refusal of the same kind.
TEST(JsonBody, AnswersAsDecodingThenParsing)
{
    // EF BB BF is the UTF-8 byte order mark. ED A0 80 would encode a surrogate and C0 AF is an
    // overlong slash; neither is valid UTF-8, so a lenient decoder in one of the two ways would
    // show up as a difference.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"{\"response\":[{\"a\":\"\xE0\xA6\xAE\"}]}", "application/json"},
        {" \n[1,\"2\"]\r\n", "application/json; charset=utf-8"},
        {"\xEF\xBB\xBF{\"a\":1}", "application/json"},
        {"{\"response\":[]}\xE2\x82", "application/json"},
        {"{\"a\":\"\xFF\"}", "application/json"},
        {"{\"a\":\"\xED\xA0\x80\"}", "application/json"},
        {"{\"a\":\"\xC0\xAF\"}", "application/json"},
        {"{\"a\":1} x", "application/json"},
        {"{\"a\":", "application/json"},
        {"\"text\"", "application/json"},
        {"12", "application/json"},
        {"{\"a\":\"\xFC\"}", "application/json; charset=iso-8859-1"},
        {"{\"a\":\"\xC3\xBC\"}", "text/html"},
        {"<html>", "text/html"},
    };
    for (const auto &[body, type] : cases) {
        QString twoStepError;
        std::optional<QJsonValue> twoStep;
        // Parsing is skipped when decoding refuses, so twoStep stays empty and the error is still
        // the decoder's.
        if (const auto text = decodeBody(body, type, &twoStepError))
            twoStep = parseJsonValue(*text, &twoStepError);
        QString error;
        const auto value = parseJsonBody(body, type, &error);
        EXPECT_EQ(value, twoStep) << body.toHex().constData();
        // The texts are compared up to the first colon, which is the kind of the error; the detail
        // after it may differ between the two ways.
        EXPECT_EQ(error.section(QLatin1Char(':'), 0, 0), twoStepError.section(QLatin1Char(':'), 0, 0))
            << body.toHex().constData();
    }
}

TEST(FormEncoding, KeepsPlusAmpersandAndNonAscii)
{
    const QByteArray body = encodeForm({{QStringLiteral("a b"), QStringLiteral("+880 1711")},
                                        {QStringLiteral("json"), QStringLiteral("{\"x\":\"&=ম\"}")}});
    // Form decoders read a bare + as a space, so the one in +880 has to go out as %2B. The & and =
    // inside the JSON value are escaped too, or they would end the field early, and ম becomes its
    // three UTF-8 bytes E0 A6 AE.
    EXPECT_EQ(body, QByteArray("a%20b=%2B880%201711&json=%7B%22x%22%3A%22%26%3D%E0%A6%AE%22%7D"));
}

TEST(UrlRules, OnlyHttpsOrLoopbackHttpIsTrusted)
{
    const struct {
        const char *url;
        bool trusted;
    } cases[] = {
        {"https://api.example/server.php", true}, {"http://127.0.0.1:8080/x", true},
        {"http://127.8.0.1/x", true},             {"http://localhost/x", true},
        {"http://[::1]:99/x", true},               {"http://api.example/x", false},
        {"http://10.0.0.1/x", false},             {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(isSecureOrLoopbackUrl(url), c.trusted) << c.url;
    }
    // Parsing has a looser rule than the check above: it wants a well-formed http or https address
    // and tolerates blanks around it.
    EXPECT_FALSE(parseHttpUrl(QStringLiteral("not a url")));
    EXPECT_FALSE(parseHttpUrl(QStringLiteral("mailto:a@b")));
    EXPECT_TRUE(parseHttpUrl(QStringLiteral(" https://a.example/p ")));
}

// A server that keeps sending a byte every 50 ms: never idle, never done.
class TricklingServer {
public:
    TricklingServer()
    {
        // The connection closes after one request, so no worker is left waiting on a kept-alive
        // connection at shutdown.
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/slow", [this](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink &sink) {
                // Returning false ends the chunked response. Without this check the provider would
                // go on returning true for as long as the client stays connected.
                if (m_stop)
                    return false;
                std::this_thread::sleep_for(50ms);
                sink.write("x", 1);
                return true;
            });
        });
        // Binding comes before the thread starts, so url() has the real port as soon as the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TricklingServer()
    {
        // The flag goes first so that the provider leaves its loop, then the server stops, then
        // the thread is joined. Destroying a thread that is still joinable would terminate the
        // program.
        m_stop = true;
        stopServerAndConnections(m_server, m_port);
        m_thread.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(m_port)); }

private:
    httplib::Server m_server;
    // Set by the thread that destroys the server and read by the one that sends the response,
    // hence atomic.
    std::atomic<bool> m_stop{false};
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpClientLimit, BoundsTheWholeExchangeNotJustSilence)
{
    TricklingServer server;
    HttpClient client;
    QElapsedTimer timer;
    timer.start();
    const HttpResponse response = runTask(client.get(server.url(), 300ms));
    EXPECT_TRUE(response.timedOut);
    EXPECT_EQ(response.error, QStringLiteral("Request timed out after 300 ms"));
    // The 2 seconds leave slack for a slow machine, yet a client that only measures silence would
    // still fail: a byte comes every 50 ms, so a 300 ms idle timer would never run out.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(HttpClientLimit, IsCheckedAgainWhenTheReplyEnds)
{
    // The answer arrives at once, but the clock says the limit passed meanwhile, as
    // when a busy event loop runs the limit's timer late.
    httplib::Server server;
    server.Get("/quick", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    // The first reading of the clock gives the start and later ones give 301 ms after it, one past
    // the limit. The test therefore relies on the client reading this clock once when it begins
    // and again when the reply ends.
    HttpClient client([&] { return reads++ == 0 ? start : start + 301ms; });
    const HttpResponse response =
        runTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/quick").arg(port)), 300ms));
    stopServerAndConnections(server, port); // the client keeps its connection open
    thread.join();
    EXPECT_TRUE(response.timedOut);
    EXPECT_EQ(response.error, QStringLiteral("Request timed out after 300 ms"));
}

TEST(HttpClientLimit, RefusedConnectionIsATransportError)
{
    HttpClient client;
    // Port 1 on loopback has no listener here.
    const HttpResponse response = runTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:1/")), 2s));
    // A refused connection has to be told apart from a timeout: no answer, no timeout mark, but an
    // error text.
    EXPECT_FALSE(response.answered());
    EXPECT_FALSE(response.timedOut);
    EXPECT_FALSE(response.error.isEmpty());
}

// ---------------------------------------------------------------- deployment settings

TEST(Deployment, ShippedSettingsAreComplete)
{
    QString error;
    const auto shipped = DeploymentSettings::load(QStringLiteral(VK_TEST_DATA_DIR "/deployment.json"), &error);
    // The checks below dereference the settings, so a failed load has to stop the test here.
    ASSERT_TRUE(shipped) << (error).toStdString();
    EXPECT_TRUE(shipped->serverEndpoint.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(shipped->serverEndpoint.endsWith(QStringLiteral("/varnokelto/server/server.php")));
    // The key has the shape of a UUID in lower case, with groups of 8, 4, 4, 4 and 12 hex digits;
    // upper case would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(shipped->apiKey)
                    .hasMatch());
    EXPECT_TRUE(shipped->remoteConfigUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(shipped->googleDesktopClientId.isEmpty());
    for (const QString &address : {shipped->googleAuthBase, shipped->googleTokenBase, shipped->googleUserInfoBase,
                                   shipped->pushEndpoint, shipped->pushTokenEndpoint})
        EXPECT_TRUE(address.startsWith(QStringLiteral("https://"))) << address.toStdString();
    EXPECT_FALSE(shipped->chatHost.isEmpty());
}

TEST(Deployment, EnvironmentNamesTheFileAndBadFilesAreReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deployment.json"));
    DeploymentSettings mine;
    mine.serverEndpoint = QStringLiteral("https://test.example/varnokelto/server/server.php");
    mine.apiKey = QStringLiteral("k");
    {
        // The inner scope closes the file, which flushes it, before reload() reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mine.toJson());
    }
    // An unset variable and an empty one both come back as an empty array, so the restore below
    // removes the variable in either case.
    const QByteArray before = qgetenv("VK_DEPLOYMENT_SETTINGS");
    qputenv("VK_DEPLOYMENT_SETTINGS", path.toLocal8Bit());
    DeploymentSettings::reload();
    // Comparing whole objects also proves that toJson() and loading are inverse for these
    // settings.
    EXPECT_EQ(DeploymentSettings::current(), mine);

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"server_endpoint": 5})");
    }
    // The capture has to exist before the reload, since the warning is written during it.
    LogCapture log;
    DeploymentSettings::reload();
    // A file that cannot be read gives default settings; the good ones loaded a moment ago are not
    // kept.
    EXPECT_EQ(DeploymentSettings::current(), DeploymentSettings{});
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Deployment] Cannot read ") + path
                                       + QStringLiteral(": setting \"server_endpoint\" is not a text")});

    if (before.isEmpty())
        qunsetenv("VK_DEPLOYMENT_SETTINGS");
    else
        qputenv("VK_DEPLOYMENT_SETTINGS", before);
    // Without this, later tests in the same process would still see the settings of the broken
    // file.
    DeploymentSettings::reload();

    QString error;
    // A JSON array is valid JSON but has no named settings, so it is refused with its own message.
    EXPECT_FALSE(DeploymentSettings::fromJson("[1]", &error));
    EXPECT_EQ(error, QStringLiteral("not a JSON object"));
}

} // namespace
} // namespace vk::test
