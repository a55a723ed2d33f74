/*
 * Runs the remote configuration service against a fake server and checks what it stores. Each
 * table case says what the configuration script serves and which faults come first, then one fetch
 * is judged by its result, the number of requests, the time taken, the stored preferences and the
 * diagnostic line. The preferences are both the output of a fetch and the cache that answers later
 * calls without a request. The remaining tests cover that cache, the report of a changed address,
 * and a refresh that stops waiting before its fetch has ended.
 */
#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"

namespace vk::test {
namespace {

const QString kUrlKey = QStringLiteral("remote_server_url");
const QString kApiKey = QStringLiteral("remote_server_api");

struct FetchCase {
    const char *name;
    FakeRemoteConfig content;
    std::vector<FakeFault> faults; // each used once, in order
    bool result;
    int attempts;                    // requests to the script itself (hops not counted)
    // An empty string is not the same as none: it means that a blank address was accepted and
    // stored.
    std::optional<QString> storedUrl; // none: nothing stored
    std::optional<QString> line;      // the one diagnostic line expected, if any
    // A lower bound made of limits and pauses. Two timeouts cost 2 * (600 + 100) = 1400 ms, while
    // a timeout followed by status 500 is only held to 700, because no pause is expected after the
    // status.
    qint64 minElapsedMs;
};

void PrintTo(const FetchCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class RemoteConfigFetch : public ApiFixture, public ::testing::WithParamInterface<FetchCase> {};

// The cases separate two kinds of bad answer. A readable one that cannot be used, such as a list
// or an empty key, fails after a single request without a diagnostic line, while a failed status,
// a timeout or text that does not parse is tried a second time.
TEST_P(RemoteConfigFetch, StoresOnlyAUsableConfiguration)
{
    const FetchCase &c = GetParam();
    FakeRemoteConfig content = c.content;
    // The server's port is known only at run time, after the table was built, so {base} is filled
    // in here and again in the expected address below.
    if (content.serverUrl)
        content.serverUrl->replace(QStringLiteral("{base}"), server.baseUrl());
    server.setRemoteConfig(content);
    // With limit(1) each fault is used up by one request. One listed fault therefore spoils the
    // first attempt only, and two are needed to make the fetch fail.
    for (FakeFault f : c.faults)
        server.addFault(QStringLiteral("config"), {}, f.limit(1));

    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run(config->fetchAndSaveConfig()), c.result);
    // Only too short a time is an error, since a busy machine can always add to it. It proves that
    // the limits and pauses were really waited for.
    EXPECT_GE(timer.elapsed(), c.minElapsedMs);
    EXPECT_EQ(server.requestCount(QStringLiteral("config")), c.attempts);

    std::optional<QString> expectedUrl = c.storedUrl;
    if (expectedUrl)
        expectedUrl->replace(QStringLiteral("{base}"), server.baseUrl());
    EXPECT_EQ(prefs->getString(kUrlKey), expectedUrl);
    if (expectedUrl) {
        EXPECT_EQ(prefs->getString(kApiKey), server.apiKey());
    }
    QStringList lines = log.startingWith(QStringLiteral("[RemoteConfig] "));
    if (c.line) {
        EXPECT_EQ(lines, QStringList{*c.line});
    } else {
        // A case without an expected line demands silence, so an extra warning on a successful
        // fetch fails too.
        EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

FakeRemoteConfig shaped(FakeRemoteConfig::Shape shape)
{
    FakeRemoteConfig c;
    c.shape = shape;
    return c;
}

FakeRemoteConfig withUrl(const QString &url)
{
    FakeRemoteConfig c;
    c.serverUrl = url;
    return c;
}

FakeRemoteConfig redirected()
{
    FakeRemoteConfig c;
    c.redirect = true;
    return c;
}

FakeRemoteConfig emptyKey()
{
    FakeRemoteConfig c;
    c.serverApi = QString();
    return c;
}

FakeRemoteConfig raw(QByteArray body, QByteArray contentType)
{
    FakeRemoteConfig c;
    c.shape = FakeRemoteConfig::Shape::Raw;
    c.rawBody = std::move(body);
    c.contentType = std::move(contentType);
    return c;
}

// Keeps the {base} mark because these constants are set up before a test has a server.
const QString kFormPath = QStringLiteral("{base}/varnokelto/server/server.php");

// The limit is 600 ms and the pause after a transport error 100 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteConfigFetch,
    ::testing::Values(
        FetchCase{"Object", withUrl(QStringLiteral("  {base}/varnokelto/server/server.php ")), {}, true, 1, kFormPath,
                  std::nullopt, 0},
        FetchCase{"StringWrapped", shaped(FakeRemoteConfig::Shape::StringWrapped), {}, true, 1, kFormPath,
                  std::nullopt, 0},
        FetchCase{"ThroughRedirect", redirected(), {}, true, 1, kFormPath, std::nullopt, 0},
        FetchCase{"List", shaped(FakeRemoteConfig::Shape::List), {}, false, 1, std::nullopt, std::nullopt, 0},
        FetchCase{"EmptyKey", emptyKey(), {}, false, 1, std::nullopt, std::nullopt, 0},
        FetchCase{"BlankAddressIsStoredEmpty", withUrl(QStringLiteral("   ")), {}, true, 1, QString(), std::nullopt,
                  0},
        FetchCase{"PlainHttpElsewhereIsIgnored", withUrl(QStringLiteral("http://203.0.113.9/server.php")), {}, false,
                  1, std::nullopt,
                  "[RemoteConfig] Ignoring server address that is not https: http://203.0.113.9/server.php", 0},
        FetchCase{"Status500ThenObject", {}, {FakeFault::httpStatus(500)}, true, 2, kFormPath, std::nullopt, 0},
        FetchCase{"TwoStatus500", {}, {FakeFault::httpStatus(500), FakeFault::httpStatus(500)}, false, 2,
                  std::nullopt, "[RemoteConfig] fetch failed: null", 0},
        FetchCase{"TwoTimeouts", {}, {FakeFault::delayed(2500ms), FakeFault::delayed(2500ms)}, false, 2,
                  std::nullopt, "[RemoteConfig] fetch failed: Request timed out after 600 ms", 2 * (600 + 100)},
        FetchCase{"TimeoutThenStatus500", {}, {FakeFault::delayed(2500ms), FakeFault::httpStatus(500)}, false, 2,
                  std::nullopt, "[RemoteConfig] fetch failed: null", 600 + 100},
        FetchCase{"HtmlThenObject", {}, {FakeFault::notJson()}, true, 2, kFormPath, std::nullopt, 100},
        FetchCase{"WrappedTextNotAnObject", raw(R"("[1,2]")", "application/json"), {}, false, 2, std::nullopt,
                  "[RemoteConfig] fetch failed: Configuration text is not a JSON object", 2 * 100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApiFixture, ConfigurationValuesAreTakenInTheirTextForm)
{
    FakeRemoteConfig numeric;
    numeric.shape = FakeRemoteConfig::Shape::Raw;
    // The key arrives as a JSON number and has to be stored as the text 12345678. The unknown
    // member and the text/plain content type must not stop the fetch.
    numeric.rawBody = R"({"server_url":"https://num.example/server.php","server_api":12345678,"extra":true})";
    numeric.contentType = "text/plain; charset=utf-8";
    server.setRemoteConfig(numeric);
    EXPECT_TRUE(run(config->fetchAndSaveConfig()));
    EXPECT_EQ(prefs->getString(kApiKey), QStringLiteral("12345678"));
    EXPECT_EQ(prefs->getString(kUrlKey), QStringLiteral("https://num.example/server.php"));
}

TEST_F(ApiFixture, StoredConfigurationAnswersWithoutARequest)
{
    // Both keys are present but empty. Having a configuration depends on the keys being there and
    // not on their content, so no request is made.
    prefs->setString(kUrlKey, QString());
    prefs->setString(kApiKey, QString());
    EXPECT_TRUE(config->hasConfig());
    EXPECT_TRUE(run(config->fetchAndSaveConfig()));
    EXPECT_EQ(server.requestCount(), 0);

    // A blank stored address leaves the client on its default endpoint.
    EXPECT_EQ(api->getUrl(), server.formApiUrl());

    // Passing true fetches despite the stored values, which are then replaced by the server's.
    EXPECT_TRUE(run(config->fetchAndSaveConfig(true)));
    EXPECT_EQ(server.requestCount(QStringLiteral("config")), 1);
    EXPECT_EQ(config->getServerUrl(), server.formApiUrl());
    EXPECT_EQ(config->getServerApiKey(), server.apiKey());
}

TEST_F(ApiFixture, RefreshReportsAChangedAddress)
{
    prefs->setString(kUrlKey, server.formApiUrl());
    prefs->setString(kApiKey, server.apiKey());
    // The script serves the same address as the stored one, so a successful fetch is still no
    // change.
    EXPECT_FALSE(run(config->refreshIfChanged()));

    FakeRemoteConfig moved;
    // The address has to be https, since a plain http address away from loopback would be ignored
    // and not stored.
    moved.serverUrl = QStringLiteral("https://moved.example/varnokelto/server/server.php");
    server.setRemoteConfig(moved);
    EXPECT_TRUE(run(config->refreshIfChanged()));
    EXPECT_EQ(config->getServerUrl(), *moved.serverUrl);

    // A failed fetch is no change, and nothing is stored.
    server.addFault(QStringLiteral("config"), {}, FakeFault::httpStatus(503));
    // This fault has no limit(1), so the second attempt meets status 503 as well.
    EXPECT_FALSE(run(config->refreshIfChanged()));
    EXPECT_EQ(config->getServerUrl(), *moved.serverUrl);
}

TEST_F(ApiFixture, RefreshGivesUpAtItsLimitWhileTheFetchGoesOn)
{
    // The refresh waits 600 ms; the script answers after 700.
    server.addFault(QStringLiteral("config"), {}, FakeFault::delayed(700ms).limit(1));
    // A service of its own, because the request limit must be longer than the 700 ms answer. With
    // 2 s for the request, only the 600 ms refresh limit can end the wait.
    auto slow = std::make_shared<RemoteConfigService>(RemoteConfigOptions{
        .preferences = prefs,
        .configUrl = server.remoteConfigUrl(),
        .timings = RemoteConfigTimings{.requestLimit = 2s, .retryPause = 100ms, .refreshLimit = 600ms}});

    EXPECT_FALSE(run(slow->refreshIfChanged()));
    // At this point the answer is still about 100 ms away. The check has to come right after the
    // refresh returns, or it could find the late result already stored.
    EXPECT_FALSE(slow->hasConfig());
    EXPECT_TRUE(waitFor([&] { return slow->hasConfig(); }));
    EXPECT_EQ(slow->getServerUrl(), server.formApiUrl());
}

} // namespace
} // namespace vk::test
