/*
 * Checks how server settings and the installed version decide whether a user may enter the app.
 * Each access test fills the app_settings table on a fake server, builds a service with a fixed
 * version text and compares the whole decision. The status is judged first, then the build number,
 * and the dotted version when no usable build number is set. The small rules behind this, for
 * comparing versions, reading switches and opening links, are tested by direct calls.
 */
#include "app/services/app_version_service.h"

#include "platform/version_info.h"
#include "tests/api/api_fixture.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using test::FakeFault;

// With no arguments this is plain access with both builds at 0 and no link. Rows that expect it
// therefore also check that the service leaves the build numbers unset when no update was decided.
AppVersionDecision decision(AppAccess access = AppAccess::allowed, int requiredBuild = 0, int installedBuild = 0,
                            QString url = {}, bool isAdmin = false)
{
    AppVersionDecision d;
    d.access = access;
    d.requiredBuild = requiredBuild;
    d.installedBuild = installedBuild;
    d.updateUrl = std::move(url);
    d.isAdmin = isAdmin;
    return d;
}

// Gives the service a chosen version text in place of the program's own. An empty text plays a
// version that can't be read.
class FixedVersion : public BuildVersionInfo {
public:
    explicit FixedVersion(QString v) : m_v(std::move(v)) {}
    QString productVersion() const override { return m_v; }

private:
    QString m_v;
};

class AppVersionServiceTest : public test::ApiFixture {
protected:
    // In "1.9.0+9" the part before the plus is compared as the dotted version and the 9 is the
    // installed build. These tests open no links, so the launcher is left out.
    AppVersionService service(QString installed = QStringLiteral("1.9.0+9"))
    {
        return AppVersionService(AppVersionOptions{.api = api,
                                                   .version = std::make_shared<FixedVersion>(std::move(installed)),
                                                   .launcher = {},
                                                   .fetchLimit = 3s});
    }
    // Replaces the whole table, so a key that isn't listed is absent. That differs from a key with
    // an empty value, as the two update_require rows show.
    void settings(const QList<std::pair<QString, QString>> &rows)
    {
        server.clearTable(QStringLiteral("app_settings"));
        for (const auto &[k, v] : rows)
            server.insertRow(QStringLiteral("app_settings"), RowMap{{"setting_key", k}, {"setting_value", v}});
    }
};

TEST_F(AppVersionServiceTest, DecidesAccessFromTheServerSettings)
{
    using A = AppAccess;
    const QString user = QStringLiteral("User");
    struct Case {
        const char *name;
        QList<std::pair<QString, QString>> rows;
        std::optional<QString> role;
        AppVersionDecision expected;
    };
    const QString url = QStringLiteral("https://dl.example/app");
    // Status beats version: "Disabled" gives maintenance even with build 12 set, except for an
    // admin, who goes on to the version check. Build 12 against the installed 9 means an update,
    // required only if the switch is on; 9 against 9 means none. "abc" is no build number, so the
    // dotted version decides, and the required build stays 0.
    const std::vector<Case> cases{
        {"no settings", {}, user, decision()},
        {"switched off", {{"app_status", " Disabled "}, {"version_code", "12"}}, user, decision(A::maintenance)},
        {"off for no role", {{"app_status", "0"}}, std::nullopt, decision(A::maintenance)},
        {"off, then an admin sees the version check",
         {{"app_status", "off"}, {"version_code", "12"}, {"update_url", url}},
         QStringLiteral("SuperAdmin"),
         decision(A::updateAvailable, 12, 9, url, true)},
        {"unknown status is on", {{"app_status", "paused"}}, user, decision()},
        {"required build",
         {{"version_code", " 12 "}, {"update_require", "TRUE "}, {"update_url", " " + url + " "}},
         user,
         decision(A::updateRequired, 12, 9, url)},
        {"build already there", {{"version_code", "9"}, {"update_require", "1"}}, user, decision()},
        {"version equal to the installed text", {{"version_code", "abc"}, {"app_version", "1.9.0"}}, user, decision()},
        {"newer dotted version",
         {{"version_code", "abc"}, {"app_version", "2.0-beta"}},
         user,
         decision(A::updateAvailable, 0, 9)},
        {"1.10.0 is newer than 1.9.0", {{"app_version", "1.10.0"}}, user,
         decision(A::updateAvailable, 0, 9)},
        {"1.9 is not newer than 1.9.0", {{"app_version", "1.9"}}, user, decision()},
        {"an empty update_require does not fall through",
         {{"version_code", "12"}, {"update_require", ""}, {"update_require_enabled", "1"}},
         user,
         decision(A::updateAvailable, 12, 9)},
        {"update_require_enabled read when update_require is absent",
         {{"version_code", "12"}, {"update_require_enabled", "enabled"}},
         user,
         decision(A::updateRequired, 12, 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is filled before the service is made, and a new service for each row means
        // nothing read earlier can affect the next decision.
        settings(c.rows);
        AppVersionService s = service();
        EXPECT_EQ(run(s.checkAccess(c.role)), c.expected);
    }
    // Keys are asked for one by one; the whole table never.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("app_settings")), 0);
}

TEST_F(AppVersionServiceTest, NoAnswerOrUnreadableVersionNeverBlocks)
{
    settings({{"app_status", "disabled"}, {"version_code", "12"}, {"update_require", "1"}});
    AppVersionService noVersion = service(QString());
    // Maintenance needs no version to compare, so an unreadable one doesn't lift it.
    EXPECT_EQ(run(noVersion.checkAccess(QStringLiteral("User"))), decision(AppAccess::maintenance));
    settings({{"version_code", "12"}, {"update_require", "1"}});
    // Without an installed build there is nothing to hold 12 against, so even a required update
    // lets the user in.
    EXPECT_EQ(run(noVersion.checkAccess(QStringLiteral("User"))), decision());

    // One key of six without an answer makes the whole read count as failed.
    settings({{"app_status", "disabled"}});
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings"),
                    FakeFault::failed(QStringLiteral("db down")));
    AppVersionService s = service();
    EXPECT_TRUE(run(s.fetchConfig()).isEmpty());
    // The row says disabled, yet the user gets in: a failed read leaves an empty configuration,
    // and that counts as no settings at all.
    EXPECT_EQ(run(s.checkAccess(QStringLiteral("User"))), decision());
}

TEST_F(AppVersionServiceTest, VersionLineOnlyWhenABuildDecided)
{
    settings({{"version_code", "12"}, {"update_require", "on"}});
    AppVersionService s = service();
    const AppVersionDecision d = run(s.checkAccess(QStringLiteral("User")));
    EXPECT_EQ(AppVersionService::versionLine(d), QStringLiteral("Installed build 9 \u2022 Required build 12"));
    // With both builds at 0 there is nothing worth showing, so the line is empty and not
    // "Installed build 0".
    EXPECT_EQ(AppVersionService::versionLine(decision(AppAccess::updateAvailable)), QString());
    EXPECT_EQ(appAccessText(AppAccess::updateRequired), QStringLiteral("AppAccess.updateRequired"));
}

TEST(AppVersionRules, IsNewerVersion)
{
    struct Case {
        const char *required;
        const char *installed;
        bool newer;
    };
    // Parts are compared as numbers from the left, so 1.10 beats 1.9. A missing part counts as 0,
    // which makes 1.9 equal to 1.9.0. So does a part that is no number: in 1.x.5 against 1.0.4 the
    // middle parts tie and 5 beats 4.
    const Case cases[] = {
        {"1.10", "1.9", true},     {"1.9.1", "1.9", true},     {"1.9", "1.9.0", false},
        {"1.9.0", "1.9.0", false}, {"2.0-beta", "1.9.0", true}, {"1.9.0", "1.10.0", false},
        {"1.x.5", "1.0.4", true},  {"", "1.0", false},         {"0.0.1", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppVersionService::_isNewerVersion(QString::fromLatin1(c.required), QString::fromLatin1(c.installed)),
                  c.newer)
            << c.required << " vs " << c.installed;
}

// The two readers lean in opposite ways. A flag is on only for words it knows, so "yes" is off,
// while a status that is missing or blank counts as active. Both ignore case and outer spaces.
TEST(AppVersionRules, SwitchReaders)
{
    for (const char *on : {"true", " TRUE ", "1", "Enabled", "active", "on"})
        EXPECT_TRUE(AppVersionService::_flagTrue(QString::fromLatin1(on))) << on;
    for (const char *off : {"", "yes", "0", "false"})
        EXPECT_FALSE(AppVersionService::_flagTrue(QString::fromLatin1(off))) << off;
    EXPECT_FALSE(AppVersionService::_flagTrue(std::nullopt));
    EXPECT_TRUE(AppVersionService::_statusActive({}));
    EXPECT_TRUE(AppVersionService::_statusActive({{QStringLiteral("app_status"), QStringLiteral("  ")}}));
    EXPECT_FALSE(AppVersionService::_statusActive({{QStringLiteral("app_status"), QStringLiteral(" InActive")}}));
}

TEST(AppVersionRules, UpdateLinksOpenOnlyAsWebAddresses)
{
    struct Case {
        const char *link;
        const char *url; // nullptr: refused
    };
    const Case cases[] = {
        {"example.org", "https://example.org"},
        {"  http://dl.example/app?v=2 ", "http://dl.example/app?v=2"},
        {"HTTPS://Example.org/x", "https://example.org/x"},
        {"", nullptr},
        {"   ", nullptr},
        {"ftp://files.example/app", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
    };
    for (const Case &c : cases) {
        const auto url = AppVersionService::updateLinkUrl(QString::fromLatin1(c.link));
        // The empty QUrl stands in for a refused link, so the comparison fails with a readable
        // message and doesn't read an empty optional.
        if (c.url)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(c.url)) << c.link;
        else
            EXPECT_FALSE(url.has_value()) << c.link;
    }
}

} // namespace
} // namespace vk
