/*
 * Tests the start gate in three parts: the decision made from settings and installed version, the
 * reader that fetches those settings from a fake server, and the runner that carries the decision
 * out through a host. A decision is a result plus an ordered list of actions, and the small
 * builders below spell out the expected ones. The reader yields either settings or nothing at all,
 * and the runner tests use its server rows to go through all three parts at once.
 */
#include "app/main/start_gate.h"
#include "platform/platform.h"
#include "platform/version_info.h"
#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace vk::test {
namespace {

using Kind = GateAction::Kind;

const QString kUnavailable = QStringLiteral("Varno Kelto is currently unavailable.\nPlease try again later or contact support.");
const QString kDefaultMessage = QStringLiteral("A new version of Varno Kelto is available. Please update to continue.");
const QString kNotice = QStringLiteral("Admin Notice");
const QString kInactiveAdmin = QStringLiteral("The app is currently set to INACTIVE for regular users. You are bypassing this as an admin.");
const QString kRequiredAdmin = QStringLiteral("An update is marked REQUIRED for regular users. You are bypassing this as an admin.");

GateAction log(const QString &text) { return {Kind::log, text}; }
// The server part is the raw version text and code joined by a plus sign. A missing key prints as
// null and blanks are kept, so a code of " 12 " alone gives "null+ 12 ".
GateAction current(const char *server, bool available)
{
    return log(QStringLiteral("[Gate] current=1.9.0+9, server=") + QString::fromUtf8(server)
               + QStringLiteral(", updateAvailable=") + (available ? QStringLiteral("true") : QStringLiteral("false")));
}
// The line contains a bullet character outside ASCII, so it has to be read as UTF-8.
GateAction optional(const char *line)
{
    return log(QStringLiteral("[Gate] Optional update available (") + QString::fromUtf8(line) + QStringLiteral(") — deferred."));
}
GateAction notice(const QString &text) { return {Kind::adminNotice, text, kNotice}; }
// The empty third value is the title, which only the administrator's notice fills.
GateAction force(const char *url, const char *line, const QString &message)
{
    return {Kind::forceUpdate, message, {}, QString::fromUtf8(url), QString::fromUtf8(line)};
}

struct GateCase {
    const char *name;
    GateSettings settings;
    bool admin;
    GateResult result;
    // Compared in order, including the log lines, so swapping two notices fails.
    QList<GateAction> actions;
    // When false, the installed version and build are both passed as absent.
    bool versionKnown = true;
};

// The status is trimmed and compared without regard to case: " Off ", "0" and "INACTIVE" turn the
// app off, while an empty value or "no" leaves it on. An administrator gets a notice where a user
// is blocked, and with a required update as well gets two, the status first.
TEST(StartGateDecision, FollowsTheDecisionTable)
{
    const QString build12 = QStringLiteral("12");
    // A numeric code decides alone: 12 is above build 9. Code "abc" falls back to the version
    // text, compared part by part, so 1.10.0 beats 1.9.0 because 10 is above 9. "1.9" reads as
    // 1.9.0 and is no update; "2.0-beta" reads as 2.0 and is one. The code is trimmed but the
    // required flag is not, so " true" does not require the update. The enabled flag counts only
    // when the required key is absent, not when it is empty.
    const GateCase cases[] = {
        {"nothing set", {}, false, GateResult::go, {current("null+null", false)}},
        {"status Off with blanks, user", {{"app_status", " Off "}}, false, GateResult::blocked,
         {current("null+null", false), {Kind::blockedView, kUnavailable}}},
        {"status empty is on", {{"app_status", ""}}, false, GateResult::go, {current("null+null", false)}},
        {"status no is on", {{"app_status", "no"}}, false, GateResult::go, {current("null+null", false)}},
        {"status inactive, admin", {{"app_status", "INACTIVE"}}, true, GateResult::go,
         {current("null+null", false), notice(kInactiveAdmin)}},
        {"off, admin, required update: two notices", {{"app_status", "0"}, {"version_code", "12"}, {"update_require", "TRUE"}},
         true, GateResult::go,
         {current("null+12", true), notice(kInactiveAdmin), notice(kRequiredAdmin + "\n\n" + kDefaultMessage)}},
        {"off, admin, optional update", {{"app_status", "off"}, {"version_code", "12"}}, true, GateResult::go,
         {current("null+12", true), notice(kInactiveAdmin), optional("Installed build 9 • Required build 12")}},
        {"leading blank: not required", {{"version_code", "12"}, {"update_require", " true"}}, false, GateResult::go,
         {current("null+12", true), optional("Installed build 9 • Required build 12")}},
        {"required, user: update dialog", {{"version_code", " 12 "}, {"update_require", "TRUE"}, {"update_url", " example.org "},
                                          {"update_message", "  "}},
         false, GateResult::blocked,
         {current("null+ 12 ", true), force("example.org", "Installed build 9 • Required build 12", kDefaultMessage)}},
        {"same build", {{"version_code", "9"}, {"update_require", "true"}}, false, GateResult::go, {current("null+9", false)}},
        {"code not a number: version text compared as numbers",
         {{"version_code", "abc"}, {"app_version", "1.10.0"}, {"update_require", "1"}, {"update_message", " Get it "}},
         false, GateResult::blocked,
         {current("1.10.0+abc", true), force("", "Installed 1.9.0 • Required 1.10.0", QStringLiteral("Get it"))}},
        {"require present but empty wins over enabled", {{"version_code", "12"}, {"update_require", ""}, {"update_require_enabled", "1"}},
         false, GateResult::go, {current("null+12", true), optional("Installed build 9 • Required build 12")}},
        {"enabled asked when require absent", {{"version_code", "12"}, {"update_require_enabled", "on"}}, false,
         GateResult::blocked, {current("null+12", true), force("", "Installed build 9 • Required build 12", kDefaultMessage)}},
        {"missing parts count 0", {{"app_version", "1.9"}, {"update_require", "true"}}, false, GateResult::go,
         {current("1.9+null", false)}},
        {"a part that is not a number counts 0", {{"app_version", "2.0-beta"}}, false, GateResult::go,
         {current("2.0-beta+null", true), optional("Installed 1.9.0 • Required 2.0-beta")}},
        {"empty version text", {{"app_version", " "}}, false, GateResult::go, {current(" +null", false)}},
        {"admin passes a required update", {{"version_code", "12"}, {"update_require", "active"}}, true, GateResult::go,
         {current("null+12", true), notice(kRequiredAdmin + "\n\n" + kDefaultMessage)}},
        {"version unreadable: no update, no line", {{"version_code", "12"}, {"update_require", "true"}}, false,
         GateResult::go, {}, false},
    };
    for (const GateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QString> version, build;
        // Left unset, the two values stand for a version that could not be read; the gate then
        // lets the start go on with no action, even for a required update.
        if (c.versionKnown) {
            version = QStringLiteral("1.9.0");
            build = QStringLiteral("9");
        }
        const GateDecision d = StartGate::decideStartGate(c.settings, version, build, c.admin);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.actions, c.actions);
    }
}

class StartGateReader : public ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        // Four keys that the gate asks for and one that it does not; the last must not turn up in
        // the result.
        const std::pair<const char *, const char *> rows[] = {
            {"app_status", "active"}, {"version_code", "12"}, {"update_require", "true"},
            {"update_url", "https://example.org/get"}, {"other_key", "x"}};
        for (const auto &[key, value] : rows)
            server.insertRow(QStringLiteral("app_settings"), RowMap{{"setting_key", key}, {"setting_value", value}});
    }
};

TEST_F(StartGateReader, AsksForItsSevenKeysByCondition)
{
    const auto settings = run(StartGate::readSettings(*api, 2s));
    ASSERT_TRUE(settings.has_value());
    // Keys without a row are left out of the result and are not an error: four of the seven exist
    // here.
    EXPECT_EQ(*settings, (GateSettings{{"app_status", "active"}, {"version_code", "12"}, {"update_require", "true"},
                                       {"update_url", "https://example.org/get"}}));
    // One request goes out for each key, and the table is not fetched as a whole.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings")), 7);
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 0);
}

TEST_F(StartGateReader, AnyUnansweredKeyOrNoRowsLetsTheStartGoOn)
{
    // The fault hits a single request. The other keys are still answered, yet the reader gives up
    // the whole set rather than decide on a part of it.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings"),
                    FakeFault::failed(QStringLiteral("boom")).limit(1));
    EXPECT_FALSE(run(StartGate::readSettings(*api, 2s)).has_value());

    // With the fault gone, the second empty result can only come from the empty table.
    server.clearFaults();
    server.clearTable(QStringLiteral("app_settings"));
    EXPECT_FALSE(run(StartGate::readSettings(*api, 2s)).has_value());
}

TEST_F(StartGateReader, ASilentServerEndsTheWaitAtTheLimit)
{
    // The reply takes 3 s against a limit of 250 ms.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings"), FakeFault::delayed(3s));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(run(StartGate::readSettings(*api, 250ms)).has_value());
    // Shows that the reader really waited and did not fail at once; the 10 ms below the limit
    // allow for timer rounding.
    EXPECT_GE(timer.elapsed(), 240);
    // The gate's own limit ended the wait: the client still waits for its requests.
    EXPECT_GT(api->pendingOperations(), 0);
}

// The runner acts on the decision through its host, in order.
class RecordingHost : public GateHost {
public:
    bool isShown() const override { return shown; }
    void setGateMessage(const QString &message) override { log << QStringLiteral("blocked: ") + message; }
    QCoro::Task<void> showInfoPopup(QString title, QString message) override
    {
        // The first 20 characters are enough to tell the notices apart and keep the record short.
        log << QStringLiteral("notice: ") + title + QStringLiteral(" / ") + message.left(20);
        // Plays a splash that disappears while the popup is open: the runner finds the host no
        // longer shown when the popup returns.
        if (closeOnNotice)
            shown = false;
        co_return;
    }
    // The message is left out of the record; only the address and the version line are kept.
    QCoro::Task<void> showForceUpdateDialog(QString url, QString versionLine, QString) override
    {
        log << QStringLiteral("update: ") + url + QStringLiteral(" / ") + versionLine;
        co_return;
    }
    bool shown = true;
    bool closeOnNotice = false;
    QStringList log;
};

TEST_F(StartGateReader, RunnerShowsWhatTheGateDecided)
{
    // The runner gets the installed version from this provider; the log line expected below shows
    // it as 1.9.0+9.
    ScopedProvide<VersionInfo> version(std::make_shared<BuildVersionInfo>());
    LogCapture lines;
    RecordingHost user;
    // Build 9 is below the required 12 and the user is no administrator, so the dialog is shown
    // and the start blocked. The log action goes to the program's log, which leaves the host with
    // one entry.
    EXPECT_EQ(run(StartGate::run(user, *api, false, 2s)), GateResult::blocked);
    EXPECT_EQ(user.log, QStringList{QStringLiteral("update: https://example.org/get / Installed build 9 • Required build 12")});
    EXPECT_TRUE(lines.contains(QStringLiteral("[Gate] current=1.9.0+9, server=null+12, updateAvailable=true")));

    // A splash closed under the administrator's notice ends the gate there.
    RecordingHost admin;
    admin.closeOnNotice = true;
    // The same settings let an administrator pass in the decision table. Here the host is gone
    // after the notice, so the runner answers blocked and its caller does not carry on with a
    // closed splash.
    EXPECT_EQ(run(StartGate::run(admin, *api, true, 2s)), GateResult::blocked);
    EXPECT_EQ(admin.log.size(), 1);
}

} // namespace
} // namespace vk::test
