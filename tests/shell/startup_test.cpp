#include "app/main/app_startup_steps.h"
#include "app/main/splash_screen.h"
#include "app/services/remote_config_service.h"
#include "app/widgets/elided_label.h"
#include "tests/shell/screen_fixture.h"

#include <QLabel>
#include <QTest>

#include <chrono>
#include <optional>

namespace vk::test {
namespace {

// The start-up on the real steps: temporary database, device preferences, fake server.
class StartupTest : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        previousConfig = RemoteConfigService::setInstance(device->config);
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitFor([] { return SplashScreen::pendingWork() == 0; }, 10s));
        ScreenFixture::TearDown();
        RemoteConfigService::setInstance(previousConfig);
    }
    void start()
    {
        SplashTimings timings;
        timings.animation = 50ms;
        nav().push(new SplashScreen(std::make_shared<AppStartupSteps>(*scope), timings));
    }
    std::shared_ptr<RemoteConfigService> previousConfig;
};

TEST_F(StartupTest, ASavedActiveUserLandsOnTheDashboard)
{
    runTask(device->db->insertUser(UserModel{.id = 7, .email = QStringLiteral("owner@example.com"), .name = QStringLiteral("Rahim")}));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    start();
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    EXPECT_EQ(find<ElidedLabel>("dashboardUserName")->text(), QStringLiteral("RAHIM"));
    EXPECT_EQ(scope->createdOrder(),
              (QStringList{"AppLang", "AuthProvider", "CurrencyProvider", "LedgerProvider", "NotesProvider"}));
    EXPECT_TRUE(static_cast<bool>(device->sync->onDataChanged));
}

TEST_F(StartupTest, ASavedUserNoLongerActiveIsSignedOutAndTheDeviceWiped)
{
    runTask(device->db->insertUser(UserModel{.id = 7, .email = QStringLiteral("owner@example.com"), .status = QStringLiteral("inactive")}));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    start();
    ASSERT_TRUE(waitForTop("loginScreen"));
    EXPECT_FALSE(scope->auth().isAuthenticated());
    EXPECT_FALSE(runTask(device->db->getUserById(7)).has_value());
    EXPECT_FALSE(device->prefs->getInt(QStringLiteral("saved_user_id")).has_value());
}

TEST_F(StartupTest, NobodySavedLandsOnSignInAndRefreshesConfigurationAndCurrencies)
{
    start();
    ASSERT_TRUE(waitForTop("loginScreen"));
    ASSERT_TRUE(waitFor([&] { return server.requestCount(QStringLiteral("config")) > 0; }, 5s));
    ASSERT_TRUE(waitFor([&] { return server.requestCount({}, QStringLiteral("currencies")) > 0; }, 5s));
    // The gate asked for its keys only.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings")), 7);
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("app_settings")), 0);
}

// Records when the window first paints anything.
class FirstPaint : public QObject {
public:
    FirstPaint() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstPaint() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !at)
            at = std::chrono::steady_clock::now();
        return false;
    }
    std::optional<std::chrono::steady_clock::time_point> at;
};

TEST_F(StartupTest, NoRequestLeavesBeforeTheWindowHasDrawnTheSplash)
{
    runTask(device->db->insertUser(UserModel{.id = 7, .email = QStringLiteral("owner@example.com"), .name = QStringLiteral("Rahim")}));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    // The window comes up a little after the start, as the host shows it once the
    // program is ready; the start's own work goes on meanwhile.
    view->hide();
    FirstPaint paint;
    start();
    QTest::qWait(100);
    ASSERT_FALSE(paint.at.has_value());
    view->show();
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    ASSERT_TRUE(paint.at.has_value());
    const QList<JournalEntry> journal = server.journal();
    ASSERT_FALSE(journal.isEmpty());
    for (const JournalEntry &request : journal)
        EXPECT_GE(request.at, *paint.at) << request.action.toStdString() << " " << request.table.toStdString();
}

} // namespace
} // namespace vk::test
