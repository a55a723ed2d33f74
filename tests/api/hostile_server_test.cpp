// The client against a server that redirects, drops, floods or cuts its replies.
#include "app/services/http_client.h"
#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"

namespace vk::test {
namespace {

QJsonObject partiesQuery()
{
    return QJsonObject{{QStringLiteral("tableName"), QStringLiteral("parties")},
                       {QStringLiteral("columns"), QStringLiteral("*")}};
}

// The uuid is fixed, so two calls with different names still describe the same party.
RowMap party(const QString &name)
{
    return RowMap{{QStringLiteral("uuid"), QStringLiteral("6f1c2a4e-0000-4000-8000-000000000001")},
                  {QStringLiteral("user_id"), 7},
                  {QStringLiteral("name"), name}};
}

// ---------------------------------------------------------------- redirects

class Redirected : public ApiFixture, public ::testing::WithParamInterface<int> {
protected:
    // A second server with its own journal, so a request that followed the redirect would be
    // recorded there.
    FakeServer elsewhere;
};

TEST_P(Redirected, FormApiAndBackupFollowNoRedirectAndTheKeyStaysHome)
{
    const int code = GetParam();
    server.addFault(QStringLiteral("GetAllRows"), {}, FakeFault::redirect(code, elsewhere.formApiUrl()));
    server.addFault(QStringLiteral("backup"), {}, FakeFault::redirect(code, elsewhere.backupUrl()));

    const ApiReply reply = run(api->request(partiesQuery(), QStringLiteral("GetAllRows")));
    EXPECT_EQ(reply.failedText(), QStringLiteral("HTTP error ") + QString::number(code));
    // A redirect counts as a failed attempt: the client tries twice, and both requests go to the
    // first server.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 2);

    const QJsonObject backup = run(api->serverFullBackup(QStringLiteral("boss@example.com")));
    EXPECT_EQ(backup.value("status").toString(), QStringLiteral("error"));
    EXPECT_EQ(backup.value("message").toString(),
              QStringLiteral("Server backup failed (HTTP ") + QString::number(code) + QStringLiteral(")."));

    // A stray request could still be on its way when the replies are in. Without this wait, an
    // empty journal might only mean that it had not arrived yet.
    spin(100ms);
    EXPECT_EQ(elsewhere.journal().size(), 0);
}

// 307 and 308 ask for the same method and body again, so following them would resend the whole
// request; 303 asks for a GET instead.
INSTANTIATE_TEST_SUITE_P(Codes, Redirected, ::testing::Values(301, 302, 303, 307, 308));

struct HopCase {
    const char *name;
    bool toLoopback; // else to plain http on another host
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of HopCase.
// Failure messages then show the case name instead of raw bytes.
void PrintTo(const HopCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConfigHop : public ApiFixture, public ::testing::WithParamInterface<HopCase> {
protected:
    FakeServer elsewhere;
};

// Unlike the form API and the backup, the config fetch does follow a redirect, but the target
// decides whether it may.
TEST_P(ConfigHop, IsFollowedOnlyToHttpsOrLoopback)
{
    const HopCase &c = GetParam();
    FakeRemoteConfig moved;
    // This URL is set only on the second server, so finding it in the preferences proves that the
    // answer came from there.
    moved.serverUrl = QStringLiteral("https://moved.example/server.php");
    elsewhere.setRemoteConfig(moved);
    const QString target = c.toLoopback ? elsewhere.baseUrl() + QStringLiteral("/macros/echo?user_content_key=k1")
                                        : QStringLiteral("http://10.255.255.1/macros/echo");
    server.addFault(QStringLiteral("config"), {}, FakeFault::redirect(302, target));
    LogCapture log;

    EXPECT_EQ(run(config->fetchAndSaveConfig(true)), c.toLoopback);
    // A refused hop must leave the preference unset, not empty, hence nullopt.
    EXPECT_EQ(prefs->getString(QStringLiteral("remote_server_url")),
              c.toLoopback ? std::optional<QString>(*moved.serverUrl) : std::nullopt);
    if (!c.toLoopback) {
        // The whole list is compared, so an extra captured line fails too. The expected text stops
        // at the host: the target's path, /macros/echo, must not reach the log.
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "[RemoteConfig] fetch failed: Redirect refused: not https: http://10.255.255.1")});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigHop,
    ::testing::Values(HopCase{"LoopbackHttp", true}, HopCase{"PlainHttpElsewhere", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- dropped after the body

TEST_F(ApiFixture, EachAttemptReachesTheServerOnceWhenTheConnectionDrops)
{
    // With no limit set, the fault hits the retry as well, so both calls fail for good.
    server.addFault(QStringLiteral("GetAllRows"), {}, FakeFault::droppedAfterBody());
    server.addFault(QStringLiteral("CreateRows"), {}, FakeFault::droppedAfterBody());

    const ApiReply reply = run(api->request(partiesQuery(), QStringLiteral("GetAllRows")));
    EXPECT_FALSE(reply.hasResponse());
    EXPECT_FALSE(run(api->insertOrUpdateRow(party(QStringLiteral("Rahim")), QStringLiteral("parties"))));

    // Two is the client's own pair of attempts. A silent resend by the network layer beneath it
    // would push the count higher.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 2);
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows")), 2);
}

TEST_F(ApiFixture, AnAttemptAfterADropGoesThroughOnce)
{
    // A kept-alive connection from an earlier exchange is the one that drops.
    ASSERT_TRUE(run(api->request(partiesQuery(), QStringLiteral("GetAllRows"))).hasResponse());
    // The limit of 1 drops the first CreateRows and lets the second through, which gives two
    // requests but a single stored row.
    server.addFault(QStringLiteral("CreateRows"), {}, FakeFault::droppedAfterBody().limit(1));

    EXPECT_TRUE(run(api->insertOrUpdateRow(party(QStringLiteral("Rahim")), QStringLiteral("parties"))));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows")), 2);
    EXPECT_EQ(server.rows(QStringLiteral("parties")).size(), 1);
}

// ---------------------------------------------------------------- reply size

struct SizeCase {
    const char *name;
    const char *action;
    // With a stated length the client could refuse early; without one it has to count bytes as
    // they come. Both must end in the same error.
    bool statedLength;
    bool tableRows; // the larger cap applies
};

void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class HugeReply : public ApiFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HugeReply, IsCutOffAtItsCap)
{
    const SizeCase &c = GetParam();
    // 600 MiB, or 629145600 bytes. The bound checked last is an eighth of that, 75 MiB, while two
    // attempts at the larger cap take in about 12 MiB, which leaves ample room for buffered data.
    constexpr qint64 kHuge = qint64(600) << 20;
    const QString action = QString::fromLatin1(c.action);
    server.addFault(action, {}, FakeFault::huge(kHuge, c.statedLength));

    ApiTimings timings = fastTimings();
    // The cap has to end the attempt, not the clock: a timeout would give a different error text.
    timings.requestLimit = 10s;
    // Caps kept small so the test stays quick; which one applies is the point.
    const ReplyCaps caps{.small = qint64(1) << 20, .tableRows = qint64(6) << 20};
    auto client = std::make_shared<ApiClient>(ApiClientOptions{
        .preferences = prefs, .deployment = server.deploymentSettings(), .timings = timings, .remoteConfig = config});
    client->setReplyCaps(caps);
    clients.push_back(client);
    const ApiReply reply = run(client->request(partiesQuery(), action));

    // For CreateRows this is 1048576, so the expected text is "Reply larger than 1048576 bytes";
    // for GetAllRows it is 6291456.
    const qint64 cap = c.tableRows ? caps.tableRows : caps.small;
    EXPECT_EQ(reply.failedText(), QStringLiteral("Reply larger than ") + QString::number(cap) + QStringLiteral(" bytes"));
    EXPECT_EQ(server.requestCount(action), 2);
    // Both attempts together stopped far short of one whole reply: what was sent is
    // the sockets' buffers and Qt's read-ahead, from the first byte on.
    EXPECT_LT(server.streamedBytes(), kHuge / 8);
}

// Each cap is met once with and once without a stated length. The same query is sent under all
// four actions, since the fault supplies the reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, HugeReply,
    ::testing::Values(SizeCase{"WriteAnswer", "CreateRows", false, false},
                      SizeCase{"WriteAnswerOfStatedLength", "DeleteRows", true, false},
                      SizeCase{"TableRows", "GetAllRows", false, true},
                      SizeCase{"TableRowsOfStatedLength", "GetConditionRows", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- cut inside a character

TEST_F(ApiFixture, ReplyCutInsideACharacterIsNoAnswer)
{
    server.addFault(QStringLiteral("GetAllRows"), {}, FakeFault::cutInCharacter());
    const RowsReply reply = run(api->queryAllRows(QStringLiteral("parties")));
    // Decoding with replacement characters would pass damaged text off as data. The caller must
    // see a failure it can tell from an empty table.
    EXPECT_FALSE(reply.answered());
    EXPECT_EQ(reply.error, QStringLiteral("Reply body is not valid utf-8"));
}

} // namespace
} // namespace vk::test
