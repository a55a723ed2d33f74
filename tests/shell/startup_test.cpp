/*
 * Runs the splash with the program's real start-up steps inside the full shell and follows it to a
 * landing page or to a message that stops it. Besides what the shell fixture prepares, the remote
 * configuration service and the deployment settings are swapped for the fake server's; both belong
 * to the whole process and are put back afterwards. Database rows, preferences and files have to
 * be in place before start(), since the steps read them as soon as they run.
 */
#include "app/main/app_startup_steps.h"
#include "app/main/splash_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/services/deployment_settings.h"
#include "app/services/remote_config_service.h"
#include "app/utils/app_tr.h"
#include "platform/json_preference_store.h"
#include "app/widgets/elided_label.h"
#include "tests/shell/screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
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
        // The start reads the deployment settings of the program: the fake server's.
        previousDeployment = qgetenv("VK_DEPLOYMENT_SETTINGS");
        QFile file(deployment.filePath(QStringLiteral("deployment.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(server.deploymentSettings().toJson());
        // Closing writes out what is still buffered; the settings are read back from this file on
        // the next line.
        file.close();
        useDeployment(file.fileName().toLocal8Bit());
    }
    // Points the program at a settings file and has it read again. An empty path removes the
    // variable altogether, which also restores the case where it was not set before the test,
    // since qgetenv then gave an empty value.
    void useDeployment(const QByteArray &path)
    {
        if (path.isEmpty())
            qunsetenv("VK_DEPLOYMENT_SETTINGS");
        else
            qputenv("VK_DEPLOYMENT_SETTINGS", path);
        DeploymentSettings::reload();
    }
    void TearDown() override
    {
        // Work left over from a splash may still use the scope, so it has to end before the base
        // class takes the scope down.
        EXPECT_TRUE(waitFor([] { return SplashScreen::pendingWork() == 0; }, 10s));
        ScreenFixture::TearDown();
        RemoteConfigService::setInstance(previousConfig);
        useDeployment(previousDeployment);
    }
    void start()
    {
        // Only the animation is shortened. The real steps keep their normal limits, as they work
        // on a real database and make real requests.
        SplashTimings timings;
        timings.animation = 50ms;
        nav().push(new SplashScreen(std::make_shared<AppStartupSteps>(*scope), timings));
    }
    std::shared_ptr<RemoteConfigService> previousConfig;
    QTemporaryDir deployment;
    QByteArray previousDeployment;
};

TEST_F(StartupTest, ASavedActiveUserLandsOnTheDashboard)
{
    runTask(device->db->insertUser(UserModel{.id = 7, .email = QStringLiteral("owner@example.com"), .name = QStringLiteral("Rahim")}));
    // The saved id is what makes the start look for a user; the row inserted above is what it
    // finds.
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    start();
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    EXPECT_EQ(find<ElidedLabel>("dashboardUserName")->text(), QStringLiteral("RAHIM"));
    // The expected list fixes which holders the start brings to life and in what order.
    EXPECT_EQ(scope->createdOrder(),
              (QStringList{"AppLang", "AuthProvider", "CurrencyProvider", "LedgerProvider", "NotesProvider"}));
    // The start has to connect the sync engine's callback, or pulled data would not reach the
    // screens.
    EXPECT_TRUE(static_cast<bool>(device->sync->onDataChanged));
}

TEST_F(StartupTest, ASavedUserNoLongerActiveIsSignedOutAndTheDeviceWiped)
{
    runTask(device->db->insertUser(UserModel{.id = 7, .email = QStringLiteral("owner@example.com"), .status = QStringLiteral("inactive")}));
    device->prefs->setInt(QStringLiteral("saved_user_id"), 7);
    start();
    ASSERT_TRUE(waitForTop("loginScreen"));
    // Nothing of the user may remain: no session, no row in the local database and no saved id
    // that the next start would pick up.
    EXPECT_FALSE(scope->auth().isAuthenticated());
    EXPECT_FALSE(runTask(device->db->getUserById(7)).has_value());
    EXPECT_FALSE(device->prefs->getInt(QStringLiteral("saved_user_id")).has_value());
}

TEST_F(StartupTest, NobodySavedLandsOnSignInAndRefreshesConfigurationAndCurrencies)
{
    start();
    ASSERT_TRUE(waitForTop("loginScreen"));
    // The refreshes run in the background after the landing, so their requests are waited for.
    ASSERT_TRUE(waitFor([&] { return server.requestCount(QStringLiteral("config")) > 0; }, 5s));
    ASSERT_TRUE(waitFor([&] { return server.requestCount({}, QStringLiteral("currencies")) > 0; }, 5s));
    // The gate asked for its keys only.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings")), 7);
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("app_settings")), 0);
}

// Records when the window first paints anything.
class FirstPaint : public QObject {
public:
    // A filter on the application sees the events of every widget, so no particular window has to
    // be watched.
    FirstPaint() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstPaint() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once the time is set, later paints leave it alone. Paint events sent to objects that are
        // not widgets are passed over.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !at)
            at = std::chrono::steady_clock::now();
        // Returning false lets the event go on to its receiver, so painting is not disturbed.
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
    // Created after the view was hidden, because the fixture had already shown it and those paints
    // must not count.
    FirstPaint paint;
    start();
    // Gives the start 100 ms with no window; the check below confirms that nothing was drawn in
    // that time.
    QTest::qWait(100);
    ASSERT_FALSE(paint.at.has_value());
    view->show();
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    ASSERT_TRUE(paint.at.has_value());
    const QList<JournalEntry> journal = server.journal();
    // Without any requests the loop below would compare nothing and pass.
    ASSERT_FALSE(journal.isEmpty());
    for (const JournalEntry &request : journal)
        EXPECT_GE(request.at, *paint.at) << request.action.toStdString() << " " << request.table.toStdString();
}

// Null when the top page is something else or there is none, so a wait can poll it.
SplashScreen *splash(const Navigator &nav)
{
    return qobject_cast<SplashScreen *>(nav.top());
}

// A start that cannot go on stays on the splash and shows its cause there, in the
// interface language: a ledger that is not one (the file kept byte for byte), and a
// deployment file with a setting missing or of the wrong type.
TEST_F(StartupTest, AStartThatCannotGoOnShowsItsCauseInTheWindow)
{
    const QString ledger = QDir(device->dir.path()).filePath(QStringLiteral("varno_kelto.db"));
    const QString deployment = QDir(device->dir.path()).filePath(QStringLiteral("deployment.json"));
    struct Case {
        const char *what;
        const char *lang;
        QByteArray ledgerBytes;    // written as the ledger when set
        QByteArray deploymentJson; // the deployment file when set
        const char *key;
        QList<std::pair<QStringView, QString>> values;
    };
    // Starts from complete default settings and takes one away, so the missing key is the only
    // thing wrong with the file.
    QJsonObject missing = QJsonDocument::fromJson(DeploymentSettings{}.toJson()).object();
    missing.remove(QStringLiteral("chat_host"));
    QJsonObject wrongType = QJsonDocument::fromJson(DeploymentSettings{}.toJson()).object();
    wrongType.insert(QStringLiteral("api_key"), 42);
    // Each case uses another language, so a message stuck in one language would fail. The bytes of
    // the first form no SQLite header, and the expected cause is SQLite's own text for that.
    const QList<Case> cases = {
        {"garbage ledger", "bn", QByteArray(4096, 'g'), {}, "start_ledger_unreadable",
         {{u"{path}", isolated(ledger)}, {u"{error}", isolated(QStringLiteral("file is not a database"))}}},
        {"deployment setting missing", "ar", {}, QJsonDocument(missing).toJson(), "start_deployment_unusable",
         {{u"{path}", isolated(deployment)}, {u"{error}", isolated(QStringLiteral("setting \"chat_host\" is missing"))}}},
        {"deployment setting not a text", "hi", {}, QJsonDocument(wrongType).toJson(), "start_deployment_unusable",
         {{u"{path}", isolated(deployment)}, {u"{error}", isolated(QStringLiteral("setting \"api_key\" is not a text"))}}},
    };
    // At this point the variable holds the fixture's file; it is put back after each case so that
    // a broken one does not carry over.
    const QByteArray shipped = qgetenv("VK_DEPLOYMENT_SETTINGS");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.ledgerBytes.isEmpty()) {
            QFile f(ledger);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ledgerBytes);
        }
        if (!c.deploymentJson.isEmpty()) {
            QFile f(deployment);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.deploymentJson);
            f.close();
            useDeployment(deployment.toLocal8Bit());
        }
        // Set before the start, so that the message appears in this language from the beginning.
        runTask(scope->lang().setLang(QLatin1String(c.lang)));
        start();
        // Before the stop the splash has no message, and the top page might not be a splash, so
        // both are tested on every poll.
        ASSERT_TRUE(waitFor([&] { return splash(nav()) && splash(nav())->stopMessage(); }, 8s));
        EXPECT_EQ(*splash(nav())->stopMessage(), fillPlaceholders(appTrStatic(c.key), c.values));
        EXPECT_TRUE(splash(nav())->findChild<QWidget *>(QStringLiteral("splashBlockedView"))->isVisible());
        // Every wrapped line of it has room.
        auto *text = splash(nav())->findChild<QLabel *>(QStringLiteral("gateMessage"));
        // Delivers the waiting layout requests now; otherwise the label could be measured before
        // it has its final height.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        // A language change retranslates it in place.
        runTask(scope->lang().setLang(QStringLiteral("en")));
        // The expected text is built anew on each poll, so it follows the change to English.
        EXPECT_TRUE(waitFor([&] { return *splash(nav())->stopMessage() == fillPlaceholders(appTrStatic(c.key), c.values); }, 3s));
        // Leaves time for a late landing, which must not happen after the start has stopped.
        QTest::qWait(300);
        EXPECT_EQ(topName(), QStringLiteral("splashScreen"));
        EXPECT_FALSE(scope->auth().isAuthenticated());
        if (!c.ledgerBytes.isEmpty()) {
            QFile f(ledger);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The refused file must keep its 4096 bytes exactly. It is then removed so that the
            // next case does not stop at it.
            EXPECT_EQ(f.readAll(), c.ledgerBytes);
            QFile::remove(ledger);
        }
        useDeployment(shipped);
        // Takes the stopped splash off the top; the next case would otherwise find its old message
        // at once.
        nav().replace(new QLabel);
    }
}

// A damaged preference file is moved aside (the saved sign-in with it): the sign-in
// screen says the settings were reset and the ledger kept, in the interface language.
TEST_F(StartupTest, DamagedSettingsAreToldOverTheSignInScreen)
{
    const QString path = QDir(device->dir.path()).filePath(QStringLiteral("preferences.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The object is never closed, so the file does not parse and the saved id in it is lost.
        // The inner block closes the file before the store opens it.
        f.write("{\"saved_user_id\": 7,");
    }
    // Takes the place of the fixture's preferences until the test ends.
    ScopedProvide<PreferenceStore> damaged(std::make_shared<JsonPreferenceStore>(path));
    runTask(scope->lang().setLang(QStringLiteral("hi")));
    start();
    ASSERT_TRUE(waitForTop("loginScreen"));
    ASSERT_TRUE(waitForDialog("settingsResetNotice"));
    // The ending of the new name varies, so it is matched by pattern; exactly one file may have
    // been moved.
    const QStringList aside = QDir(device->dir.path()).entryList({QStringLiteral("preferences.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    const QString movedTo = QDir(device->dir.path()).filePath(aside.first());
    EXPECT_EQ(find<QLabel>("settingsResetNoticeMessage")->text(),
              fillPlaceholder(appTrStatic("settings_reset_message"), u"{path}", isolated(movedTo)));
    EXPECT_EQ(find<QLabel>("settingsResetNoticeTitle")->text(), appTrStatic("settings_reset_title"));
    // The comparison above would also hold if both sides were English; this Hindi word shows that
    // the title really is translated.
    EXPECT_TRUE(appTrStatic("settings_reset_title").contains(QStringLiteral("सेटिंग्स")));
    click("settingsResetNoticeOk", dialog("settingsResetNotice"));
    // An overlay that is closing no longer counts as open, so the wait need not last until it is
    // deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog("settingsResetNotice"); }, 3000));
}

} // namespace
} // namespace vk::test
