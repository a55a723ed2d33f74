/*
 * Tests the splash page's start-up sequence with recording fake steps in place of the real ones. A
 * test first sets the answers and delays of the steps, then starts the splash on a bare navigator
 * and waits for a landing page, a gate or a lock error. What happened is read from the steps' log,
 * which keeps growing through repeated runs, so counts cover everything since that steps object
 * was made.
 */
#include "app/main/splash_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/widgets/navigator.h"
#include "tests/shell/fake_startup_steps.h"
#include "tests/support/log_capture.h"
#include "tests/widgets/widget_test_support.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

SplashTimings fastTimings()
{
    // With 150 ms for each step, a delay of 1 s or 2 s clearly overruns its limit, while one of
    // 100 ms stays within it.
    SplashTimings t;
    t.database = 150ms;
    t.currencies = 150ms;
    t.remoteConfig = 150ms;
    t.refreshConfig = 150ms;
    t.refreshCurrencies = 150ms;
    t.integrity = 150ms;
    t.animation = 50ms;
    return t;
}

class SplashTest : public ::testing::Test {
protected:
    // The splash takes the steps object held at this moment, so answers and delays have to be set
    // before the call.
    void start()
    {
        window.resize(800, 600);
        splash = new SplashScreen(steps, fastTimings());
        navigator->push(splash);
        window.show();
    }
    QString topName() const { return navigator->top() ? navigator->top()->objectName() : QString(); }
    bool landedOn(const char *name) const
    {
        return QTest::qWaitFor([&] { return topName() == QLatin1String(name); }, 3000);
    }
    // The start-up has settled: the background work after landing has run.
    void settle() { QTest::qWait(60); }

    QWidget window;
    // Owned by the window, which must therefore be declared first.
    Navigator *navigator = new Navigator(&window);
    std::shared_ptr<FakeStartupSteps> steps = std::make_shared<FakeStartupSteps>();
    // The navigator deletes pages it replaces; this pointer then turns null and does not dangle.
    QPointer<SplashScreen> splash;
};

TEST_F(SplashTest, RunsTheStepsInOrderAndLandsASavedUserOnTheDashboard)
{
    steps->savedUser = StartupUser{7, false};
    start();
    ASSERT_TRUE(landedOn("dashboardPage"));
    settle();
    // The whole log is compared, so a missing, extra or moved step fails. The gate and the lock
    // come before the ledger loads, and the refreshes and the integrity check wait until after the
    // landing.
    EXPECT_EQ(steps->log, (QStringList{"startSync", "loadMessageLang", "lookUpHolders", "openDatabase",
                                       "checkSavedSession", "loadCurrencies(user)", "checkAppGates", "isLockEnabled",
                                       "startLedgerLoads(7)", "land dashboardPage", "openLaunchTap",
                                       "fetchRemoteConfig", "refreshRemoteConfig", "refreshCurrencies",
                                       "checkIntegrityAndSync(7)"}));
    // Landing replaces the splash, so there is no page beneath to go back to.
    EXPECT_EQ(navigator->depth(), 1);

    // The engine's reload callback reaches the steps.
    steps->reload();
    EXPECT_EQ(steps->count("refreshUiAfterPull"), 1);
}

TEST_F(SplashTest, NobodySignedInLandsOnSignInAndRefreshesWithoutIntegrityCheck)
{
    start();
    ASSERT_TRUE(landedOn("loginPage"));
    settle();
    // Only the part from the landing on is compared. With no user there is no integrity check at
    // its end.
    EXPECT_EQ(steps->log.mid(steps->log.indexOf("land loginPage")),
              (QStringList{"land loginPage", "openLaunchTap", "fetchRemoteConfig", "refreshRemoteConfig",
                           "refreshCurrencies"}));
}

TEST_F(SplashTest, ADatabaseLateBeyondItsLimitLandsOnSignInSignedOut)
{
    LogCapture lines;
    // A user is saved on purpose: the landing on sign-in must come from the late database, 2 s
    // against 150 ms, and not from having nobody to sign in.
    steps->savedUser = StartupUser{7, false};
    steps->databaseDelay = 2s;
    start();
    ASSERT_TRUE(landedOn("loginPage"));
    settle();
    EXPECT_TRUE(lines.contains(QStringLiteral("Initialization error: Time-out: the database was not ready within 150 ms")))
        << lines.lines().join(u'\n').toStdString();
    // The saved session is not read after the database missed its limit; the sign-in state is
    // reset once instead.
    EXPECT_EQ(steps->count("checkSavedSession"), 0);
    EXPECT_EQ(steps->count("resetSignIn"), 1);
    EXPECT_EQ(steps->count("checkIntegrityAndSync(7)"), 0);
}

TEST_F(SplashTest, ASlowCurrencyLoadFallsBackToTheDefaultPair)
{
    steps->currencyDelay = 1s;
    start();
    ASSERT_TRUE(landedOn("loginPage"));
    const int user = int(steps->log.indexOf("loadCurrencies(user)"));
    // The default pair has to be the very next step after the user's load. value() gives an empty
    // string past the end of the log, so a missing step fails the comparison without reading out
    // of range.
    EXPECT_EQ(steps->log.value(user + 1), QStringLiteral("loadCurrencies(defaults)"));
}

TEST_F(SplashTest, ABlockedGateKeepsTheSplashAndNeverAsksForTheLock)
{
    // The lock is switched on so that a count of zero for isLockEnabled shows the gate stopped the
    // sequence before it.
    steps->lockEnabled = true;
    steps->gateResult = GateResult::blocked;
    steps->gateMessage = QStringLiteral("Closed for now.");
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps->count("checkAppGates") == 1; }, 2000));
    settle();
    EXPECT_EQ(topName(), QStringLiteral("splashScreen"));
    EXPECT_EQ(steps->count("isLockEnabled"), 0);
    EXPECT_EQ(splash->gateMessage(), QStringLiteral("Closed for now."));
    auto *text = splash->findChild<QLabel *>(QStringLiteral("gateMessage"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    // Markup in a gate message is shown as plain characters.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

TEST_F(SplashTest, ACancelledUnlockWaitsForATapAndASuccessRunsTheWholeSequenceAgain)
{
    steps->savedUser = StartupUser{7, false};
    steps->lockEnabled = true;
    // The answers are used in turn: the first attempt is cancelled, the second succeeds.
    steps->lockAnswers = {{false, QStringLiteral("Authentication cancelled.")}, {true, std::nullopt}};
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash->lockError().has_value(); }, 2000));
    auto *status = splash->findChild<QLabel *>(QStringLiteral("lockStatus"));
    auto *red = splash->findChild<QLabel *>(QStringLiteral("lockError"));
    auto *button = splash->findChild<QToolButton *>(QStringLiteral("lockButton"));
    EXPECT_EQ(status->text(), isolated(QStringLiteral("Authentication cancelled.")));
    EXPECT_TRUE(red->isVisible());
    EXPECT_EQ(red->text(), isolated(QStringLiteral("Authentication cancelled.")));
    EXPECT_EQ(steps->count("authenticate"), 1);
    EXPECT_EQ(topName(), QStringLiteral("splashScreen"));

    // Coming back to the window checks the data once and asks for nothing.
    splash->onResumed();
    EXPECT_EQ(steps->count("checkIntegrityAndSync(7)"), 1);
    EXPECT_EQ(steps->count("authenticate"), 1);

    // A disabled button would ignore the mouse, and the cause would then be hidden behind a
    // time-out.
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(landedOn("dashboardPage"));
    // These are totals over both runs: one from the start and one from the tap.
    EXPECT_EQ(steps->count("authenticate"), 2);
    EXPECT_EQ(steps->count("startSync"), 2);
    EXPECT_EQ(steps->count("checkSavedSession"), 2);
    EXPECT_EQ(steps->count("checkAppGates"), 2);
    EXPECT_EQ(steps->count("isLockEnabled"), 1); // the second run skips the lock
}

TEST_F(SplashTest, TheLockFailsClosed)
{
    struct Case {
        const char *name;
        bool unreadable;
        std::chrono::milliseconds databaseDelay;
    };
    // Two ways of not learning whether the lock is on: the setting cannot be read, or the database
    // takes 2 s and start-up fails first. Either way the user must still be asked, and a failed
    // answer must leave the splash locked.
    for (const Case c : {Case{"setting unreadable", true, 0ms}, Case{"start-up failed before the lock", false, 2s}}) {
        SCOPED_TRACE(c.name);
        // A new object for each case starts the log and the counts from zero.
        steps = std::make_shared<FakeStartupSteps>();
        steps->lockEnabled = true;
        steps->lockUnreadable = c.unreadable;
        steps->databaseDelay = c.databaseDelay;
        steps->lockAnswers = {{false, QStringLiteral("Authentication failed.")}};
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return splash->lockError().has_value(); }, 2000));
        EXPECT_TRUE(splash->isLocked());
        EXPECT_EQ(topName(), QStringLiteral("splashScreen"));
        EXPECT_EQ(steps->count("land loginPage") + steps->count("land dashboardPage"), 0);
        // Removes the splash of this case and runs its deletion, so the next start() finds no
        // earlier one on the navigator.
        navigator->replaceAll(new QWidget);
        flushDeletes();
    }
}

TEST_F(SplashTest, ASplashGoneDuringAWaitLandsNowhere)
{
    steps->savedUser = StartupUser{7, false};
    // Below the 150 ms limit, so the database would have been in time; the splash vanishes in the
    // middle of a wait that would have succeeded.
    steps->databaseDelay = 100ms;
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps->count("openDatabase") == 1; }, 2000));
    navigator->replaceAll(new QLabel(QStringLiteral("elsewhere")));
    flushDeletes();
    ASSERT_TRUE(splash.isNull());
    // Well past the delay and the limit, so any continuation that still ran would have logged its
    // step by now.
    QTest::qWait(300);
    EXPECT_EQ(steps->count("checkSavedSession"), 0);
    EXPECT_EQ(steps->count("land loginPage") + steps->count("land dashboardPage"), 0);
}

TEST_F(SplashTest, LongLockStatusLinesStandBelowTheFingerprintCircle)
{
    const QString message = QStringLiteral("No biometric hardware. Please set a device screen lock PIN instead.");
    steps->savedUser = StartupUser{7, false};
    steps->lockEnabled = true;
    steps->lockAnswers = {{false, message}};
    for (const QSize size : {QSize(420, 780), QSize(1280, 720)}) {
        window.resize(size);
        navigator->resize(size);
        // The second size reuses the splash that already stands at the failed lock, since only one
        // lock answer is provided.
        if (!splash)
            start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return splash->lockError().has_value(); }, 2000));
        QTest::qWait(20);
        auto *button = splash->findChild<QToolButton *>(QStringLiteral("lockButton"));
        // Moves down from the button to the status to the error, each label having to begin at or
        // under the bottom of the one before. A button at y 300 and 100 high needs the status at
        // 400 or more.
        QWidget *below = button;
        for (const char *name : {"lockStatus", "lockError"}) {
            auto *label = splash->findChild<QLabel *>(QLatin1String(name));
            ASSERT_TRUE(label->isVisible()) << name;
            EXPECT_GE(label->y(), below->y() + below->height()) << name << " at " << size.width();
            // Every wrapped line has its room: none is drawn over its neighbours.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " at " << size.width();
            below = label;
        }
    }
}

} // namespace
} // namespace vk::test
