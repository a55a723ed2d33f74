/*
 * Opens a dashboard screen in a test window and checks what it shows and what it asks of its
 * services, which are mostly replaced by small coroutines over one shared record. A test signs a
 * user in, puts the dashboard on the page stack, lets its opening work finish, then clicks widgets
 * or calls methods and reads the toast, the dialogs, the stack and the record's counters. Answers
 * and delays are set in the record before the action that needs them. Much of the work is
 * asynchronous, so results are polled with a time limit, and an absence is checked only after
 * waiting longer than the delay concerned.
 */
#include "app/models/user_model.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/admin/admin_home_screen.h"
#include "app/screens/dashboard/all_currencies_summary_screen.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/dashboard/home_tab.h"
#include "app/screens/dashboard/launch_notices.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/utils/async.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/custom_logo_store.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QAccessible>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QListView>
#include <QTextLayout>
#include <QToolButton>

#include <QCoroTimer>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// Suspends the calling coroutine while the event loop keeps running, so the screen under test can
// go on working. The timer lives in the coroutine's frame and therefore lasts until the wait is
// over. A pause of 0 ms still goes through the event loop once, so the caller gets control back
// before the fake has answered.
QCoro::Task<void> pause(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    // The timer must be running before it is awaited: QCoro takes an inactive timer as already
    // finished and would not suspend.
    timer.start(ms);
    co_await timer;
}

// What the fakes saw and what they answer.
struct Fakes {
    // Microseconds, moved forward by hand, so the rule about two back presses is tested without
    // real waiting.
    qint64 now = 1'000'000'000'000;
    int closes = 0;
    int backups = 0;
    int syncs = 0;
    int gates = 0;
    int remoteChecks = 0;
    bool online = true;
    std::chrono::milliseconds backupTakes = 0ms;
    std::chrono::milliseconds syncTakes = 0ms;
    // Set beyond the dashboard's own limit, this stands for an account check that does not answer
    // in time.
    std::chrono::milliseconds accountCheckTakes = 0ms;
    bool accountActive = true;
    SyncResult syncResult{.outcome = SyncOutcome::done, .pendingAfter = 0};
    int pendingRows = 0;
    // The two numbers reappear in the toast of a finished backup, as "7 tables, 1520 rows".
    QJsonObject backupReply{{"status", "success"}, {"tables", 7}, {"rows", 1520}};
    QHash<QString, QString> settings;
};

// The pointer is passed by value here and in the other fakes: the coroutine's frame then holds its
// own share of the record, which stays alive even if the lambda that started the coroutine is
// gone.
QCoro::Task<bool> fakeOnline(std::shared_ptr<Fakes> f) { co_return f->online; }
QCoro::Task<QJsonObject> fakeBackup(std::shared_ptr<Fakes> f)
{
    // Counted before the pause, so a test sees the request while the run is still going. The reply
    // is read after the pause, so a change made in between would still reach the caller.
    ++f->backups;
    co_await pause(f->backupTakes);
    co_return f->backupReply;
}
QCoro::Task<SyncResult> fakeSync(std::shared_ptr<Fakes> f)
{
    // Counted at the start for the same reason as a backup: a second run begun during the first
    // would show at once.
    ++f->syncs;
    co_await pause(f->syncTakes);
    co_return f->syncResult;
}
QCoro::Task<int> fakePending(std::shared_ptr<Fakes> f) { co_return f->pendingRows; }
QCoro::Task<bool> fakeAccountCheck(std::shared_ptr<Fakes> f)
{
    // The verdict is read when the pause ends, not when the check begins.
    co_await pause(f->accountCheckTakes);
    co_return f->accountActive;
}
QCoro::Task<void> fakeGate(std::shared_ptr<Fakes> f)
{
    ++f->gates;
    co_return;
}
QCoro::Task<bool> fakeRemoteLink(std::shared_ptr<Fakes> f)
{
    ++f->remoteChecks;
    co_return false;
}
// The optional is filled even when no settings were given: the dashboard then gets an empty table,
// not a missing one.
QCoro::Task<std::optional<QHash<QString, QString>>> fakeSettings(std::shared_ptr<Fakes> f) { co_return f->settings; }

// Gives each test a fresh record of fakes, a way to sign in and a way to open the dashboard. The
// order is signIn() or guest mode first, then open(), because the opening work already depends on
// who the user is.
class DashboardTest : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The throttle belongs to the class and not to one dashboard, so without this reset an
        // earlier test in the same process could affect the next one.
        DashboardScreen::resetRemoteLinkThrottle();
    }

    void TearDown() override
    {
        // Loads a dashboard started run on past its own life; the holders they touch
        // belong to this test's scope.
        QTest::qWait(250);
        ScreenFixture::TearDown();
    }

    // Every fake is a plain function of a shared record: a coroutine may outlive both
    // the dashboard and the test that started it.
    DashboardServices services()
    {
        DashboardServices s;
        s.auth = &scope->auth();
        // The lambdas below capture this local copy instead of the fixture, so a late call does
        // not reach into a destroyed test object.
        std::shared_ptr<Fakes> f = fakes;
        s.nowMicros = [f] { return f->now; };
        s.closeApplication = [f](QWidget *) { ++f->closes; };
        s.isOnline = [f] { return fakeOnline(f); };
        s.serverFullBackup = [f](QString) { return fakeBackup(f); };
        s.forcedSync = [f](qint64) { return fakeSync(f); };
        s.countPendingRows = [f](qint64) { return fakePending(f); };
        s.ensureActiveAccount = [f] { return fakeAccountCheck(f); };
        s.updateGate = [f](QWidget *) { return fakeGate(f); };
        s.refreshRemoteLink = [f] { return fakeRemoteLink(f); };
        s.readSettings = [f](QStringList) { return fakeSettings(f); };
        // Both times are scaled down to keep the tests quick. A test that needs another value
        // changes it in the returned copy before handing that to open().
        s.timings.backupDebounce = 60ms;
        s.timings.accountCheckLimit = 100ms;
        return s;
    }

    // Sets the current user directly, without a password or a server. It can be called again while
    // a dashboard is open, which is how the tests change the role under it. A missing role and an
    // empty one are different inputs, and both are tried below.
    void signIn(std::optional<QString> role = QStringLiteral("User"), QString email = QStringLiteral("rahim@example.com"))
    {
        UserModel user;
        user.id = 5;
        user.name = QStringLiteral("Rahim");
        user.email = email;
        user.role = role;
        scope->auth().setCurrentUser(user);
    }

    DashboardScreen *open() { return open(services()); }
    // Makes a new dashboard the only page and returns once it reports its opening as done, or
    // after 5 seconds. A timeout is recorded as a failure but the pointer is still returned, so
    // the calling test goes on. Backups and the account check may still be running at that point.
    DashboardScreen *open(DashboardServices s)
    {
        auto *d = new DashboardScreen(*scope, std::move(s));
        nav().replaceAll(d);
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->openingDone(); }, 5000));
        return d;
    }

    // Tests that reset the record assign to *fakes and do not replace the pointer, so services
    // handed out earlier go on sharing the same record.
    std::shared_ptr<Fakes> fakes = std::make_shared<Fakes>();
};

TEST_F(DashboardTest, BackRuleClosesTheMenuThenLeavesTheTabThenAsksTwice)
{
    signIn();
    DashboardScreen *d = open();
    // Tab and menu are both set up so that the order shows: the first press closes the menu and
    // leaves tab 2 in place, the second goes to tab 0, and neither counts towards closing the
    // application.
    d->setCurrentTab(2);
    EXPECT_TRUE(find<QWidget>("bottomBar")->isHidden());
    d->toggleFab();
    EXPECT_FALSE(runTask(d->handleBack()));
    EXPECT_FALSE(d->isFabOpen());
    EXPECT_EQ(d->currentTab(), 2);
    runTask(d->handleBack());
    EXPECT_EQ(d->currentTab(), 0);
    EXPECT_FALSE(find<QWidget>("bottomBar")->isHidden());
    EXPECT_EQ(fakes->closes, 0);

    // The limit of two seconds is exclusive: a second press after 1.9 s closes the application,
    // while one after exactly 2.0 s counts as a new first press and only asks again.
    const struct {
        qint64 gapMicros;
        int closes;
    } cases[] = {{1'900'000, 1}, {2'000'000, 0}, {2'500'000, 0}};
    for (const auto &c : cases) {
        fakes->closes = 0;
        fakes->now += 10'000'000; // well past any earlier press
        // Removes the toast of the previous case, so the text checked below must come from this
        // press.
        view->toastHost()->hideCurrent();
        runTask(d->handleBack());
        EXPECT_EQ(toast(), QStringLiteral("Press back again to exit"));
        fakes->now += c.gapMicros;
        runTask(d->handleBack());
        EXPECT_EQ(fakes->closes, c.closes) << c.gapMicros;
    }
}

TEST_F(DashboardTest, AdministratorButtonFollowsTheRole)
{
    // The role is matched regardless of case and in several spellings, while a missing role and an
    // empty one both count as an ordinary user.
    const struct {
        std::optional<QString> role;
        bool shown;
    } cases[] = {{QStringLiteral("User"), false}, {std::nullopt, false}, {QStringLiteral("SUPER-ADMIN"), true},
                 {QStringLiteral("administrator"), true}, {QString(), false}};
    signIn();
    DashboardScreen *d = open();
    auto *admin = find<QToolButton>("adminButton");
    for (const auto &c : cases) {
        // The dashboard stays open while the user changes, and the button is read straight
        // afterwards: it has to follow the change of user at once, not at the next opening.
        signIn(c.role);
        EXPECT_EQ(!admin->isHidden(), c.shown) << c.role.value_or("<none>").toStdString();
    }
    signIn(QStringLiteral("Admin"));
    admin->click();
    EXPECT_EQ(nav().depth(), 2);
    EXPECT_NE(qobject_cast<AdminHomeScreen *>(nav().top()), nullptr);
    nav().pop();
    signIn(QStringLiteral("User"));
    // Calls the action directly, past the hidden button, to show that the role is checked again
    // inside it: the depth stays at 1 and a toast explains why.
    d->openAdmin();
    EXPECT_EQ(toast(), QStringLiteral("Not authorized."));
    EXPECT_EQ(nav().depth(), 1);
}

TEST_F(DashboardTest, ServerBackupRequests)
{
    // One at opening for an administrator; none for others, a guest or without network.
    const struct {
        const char *name;
        std::optional<QString> role;
        QString email;
        bool online;
        int backups;
    } cases[] = {
        {"administrator", QStringLiteral("admin"), QStringLiteral("a@example.com"), true, 1},
        {"ordinary user", QStringLiteral("User"), QStringLiteral("a@example.com"), true, 0},
        {"no network", QStringLiteral("admin"), QStringLiteral("a@example.com"), false, 0},
        {"no e-mail", QStringLiteral("admin"), QString(), true, 0},
    };
    for (const auto &c : cases) {
        *fakes = {};
        fakes->online = c.online;
        signIn(c.role, c.email);
        open();
        // Longer than the 60 ms debounce, so a request that was merely delayed would have been
        // counted by now. The zero cases depend on this wait.
        QTest::qWait(150);
        EXPECT_EQ(fakes->backups, c.backups) << c.name;
    }

    *fakes = {};
    runTask(scope->auth().continueAsGuest());
    ASSERT_TRUE(scope->auth().isGuest());
    // Keeps the guest's own user data and changes only the role to an administrator's. With the
    // network up as well, being a guest is then what has to hold the backup back.
    scope->auth().setCurrentUser([&] {
        UserModel u = *scope->auth().currentUser();
        u.role = QStringLiteral("admin");
        return u;
    }());
    open();
    QTest::qWait(150);
    EXPECT_EQ(fakes->backups, 0) << "guest";
}

TEST_F(DashboardTest, OneBackupPerBurstOfEditsAndOneFollowUpForChangesDuringARun)
{
    signIn(QStringLiteral("admin"));
    // A debounce long enough that a loaded machine still makes the five edits one burst.
    DashboardServices s = services();
    s.timings.backupDebounce = 400ms;
    DashboardScreen *d = open(std::move(s));
    // The backup made at opening has to be finished before the edits start, otherwise they would
    // count as changes during a run and the totals below would differ.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes->backups == 1 && !d->isBackupRunning(); }));
    EXPECT_EQ(toast(), QStringLiteral("Server backup done: 7 tables, 1520 rows → Drive."));

    // Each addition changes the ledger and restarts the wait, so five edits lead to one request,
    // and the count goes from 1 to 2 and not to 6.
    for (int i = 0; i < 5; ++i) {
        PartyModel p;
        p.userId = 5;
        p.name = QStringLiteral("P%1").arg(i);
        runTask(scope->ledger().addParty(p, scope->currencies()));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return fakes->backups == 2 && !d->isBackupRunning(); }, 5000));
    // More than twice the 400 ms debounce, long enough for a surplus request to show up.
    QTest::qWait(900);
    EXPECT_EQ(fakes->backups, 2);

    // A reload without a change starts nothing.
    runTask(d->refreshData());
    QTest::qWait(900);
    EXPECT_EQ(fakes->backups, 2);

    // Requests while one runs: remembered once, sent when it ends. The run takes long
    // enough that both requests surely arrive while it is going.
    fakes->backupTakes = 1500ms;
    // Starts the request without waiting for its end, since the test has to act while it runs. The
    // dashboard is passed as a parameter because a coroutine keeps its parameters in its frame,
    // while a lambda's captures vanish with the lambda.
    auto *running = new Started<bool>([](DashboardScreen *d) -> QCoro::Task<bool> {
        co_await d->kickServerBackup();
        co_return true;
    }(d));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->isBackupRunning(); }));
    runTask(d->kickServerBackup());
    runTask(d->kickServerBackup());
    ASSERT_TRUE(running->wait(8000));
    // The follow-up takes another 1.5 s, so the end of the first request need not be the end of
    // all the work.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isBackupRunning(); }, 8000));
    // Two backups from before, the one started here and one follow-up make 4. The two requests
    // made meanwhile were merged; sent separately they would have given 5.
    EXPECT_EQ(fakes->backups, 4);
    delete running;
}

// The backup script's answer reaches a line and a toast: a key it echoes does not.
TEST_F(DashboardTest, BackupAnswerEchoingTheKeyIsShownRedacted)
{
    // The backup at opening is what triggers the answer, so the user needs both the administrator
    // role and the e-mail address that signIn() supplies by default.
    signIn(QStringLiteral("admin"));
    const QString key = fakeServer().apiKey();
    const QByteArray answer = R"({"status":"error","message":"Invalid api key )" + key.toUtf8() + R"("})";
    // The same body arrives once as an ordinary reply and once with an HTTP error status. Both
    // ways have to end in the same redacted text.
    for (int status : {200, 403}) {
        SCOPED_TRACE(status);
        // Has to be in place before the dashboard opens, because the request goes out during the
        // opening.
        fakeServer().addFault(QStringLiteral("backup"), {}, FakeFault::httpStatus(status, answer, "application/json"));
        DashboardServices s = services();
        // Replaces the fake with the device's API client, so the answer passes through the
        // client's own handling. The lambda shares ownership of the client for requests that
        // outlast the test body.
        std::shared_ptr<ApiClient> api = device->api;
        s.serverFullBackup = [api](QString email) { return api->serverFullBackup(std::move(email)); };
        // Begins before the dashboard exists, so the lines written during its opening are captured
        // too.
        LogCapture log;
        DashboardScreen *d = open(std::move(s));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log.startingWith(QStringLiteral("[Dashboard] Server backup result: ")).isEmpty() && !d->isBackupRunning(); }, 5000));
        EXPECT_EQ(toast(), QStringLiteral("Invalid api key [redacted]"));
        // Goes through the whole captured log and not just the result line, since the key could
        // also slip out in a line about the request or the error.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
        EXPECT_EQ(log.startingWith(QStringLiteral("[Dashboard] Server backup result: ")),
                  QStringList{QStringLiteral(R"([Dashboard] Server backup result: {"message":"Invalid api key [redacted]","status":"error"})")});
        // Takes the fault away so that the second status does not meet the one set for the first.
        fakeServer().clearFaults();
    }
}

TEST_F(DashboardTest, AccountGateWaitsTenSecondsAtMostThenRunsTheUpdateGate)
{
    signIn();
    fakes->accountCheckTakes = 60s; // far past the (scaled) limit of 100 ms: only the limit lets the gate run
    // Opening finishes within its own 5 seconds although the account check would take 60, so the
    // check does not hold the opening up.
    DashboardScreen *d = open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fakes->gates == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isGateRunning(); }, 10000));
    // A check that ran out of time is not taken as a deactivated account: the user stays on the
    // dashboard.
    EXPECT_EQ(topName(), QStringLiteral("dashboardScreen"));
}

TEST_F(DashboardTest, ADeactivatedAccountLeavesOnlyTheSignInScreen)
{
    signIn();
    fakes->accountActive = false;
    // Built by hand because open() would keep polling a screen that is about to be replaced by the
    // sign-in screen.
    auto *d = new DashboardScreen(*scope, services());
    nav().replaceAll(d);
    // Puts a page on top of the dashboard before the check has answered. The depth of 1 below then
    // proves that the whole stack was replaced, not just its top page.
    nav().push(new QWidget);
    ASSERT_TRUE(waitForTop("loginScreen"));
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_EQ(toast(), QStringLiteral("This account has been deactivated. Please contact support."));
    // The update gate comes after the account check and is skipped when that check fails.
    EXPECT_EQ(fakes->gates, 0);
}

TEST_F(DashboardTest, SigningOutBehindTheDashboardLeavesIt)
{
    signIn();
    open();
    // Nothing on the dashboard is pressed here: it has to notice by itself that the user is gone,
    // and it then behaves as it does for a deactivated account, toast included.
    runTask(scope->auth().logout());
    ASSERT_TRUE(waitForTop("loginScreen"));
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_EQ(toast(), QStringLiteral("This account has been deactivated. Please contact support."));
}

TEST_F(DashboardTest, ManualSyncToasts)
{
    // A finished sync is not enough for the success message: rows still waiting turn it into the
    // second text. That case sets the number 3 both in the result and in the row count, so the two
    // sources agree.
    const struct {
        const char *name;
        SyncResult result;
        int pending;
        QString toast;
    } cases[] = {
        {"everything up", {.outcome = SyncOutcome::done, .pendingAfter = 0}, 0, QStringLiteral("Sync completed successfully!")},
        {"rows left", {.outcome = SyncOutcome::done, .pendingAfter = 3}, 3,
         QStringLiteral("Sync finished, but 3 change(s) are still waiting on this device.")},
        {"queued", {.outcome = SyncOutcome::queued}, 0, QStringLiteral("A sync is already running; yours will follow it.")},
        {"offline", {.outcome = SyncOutcome::failed}, 0, QStringLiteral("Offline: Changes saved locally.")},
    };
    signIn();
    DashboardScreen *d = open();
    for (const auto &c : cases) {
        fakes->syncResult = c.result;
        fakes->pendingRows = c.pending;
        view->toastHost()->hideCurrent();
        find<QToolButton>("syncButton")->click();
        // The click only starts the work, so the toast is awaited. By the time it appears the
        // screen must no longer count as syncing, which the next line checks without a further
        // wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return toast() == c.toast; }, 3000)) << c.name << ": " << toast().toStdString();
        EXPECT_FALSE(d->isSyncing()) << c.name;
    }

    // Two quick presses: one run.
    fakes->syncs = 0;
    // Keeps the first run going while the second press arrives. The clicks follow each other with
    // no turn of the event loop between them, so the first one has to block the second
    // immediately.
    fakes->syncTakes = 150ms;
    find<QToolButton>("syncButton")->click();
    find<QToolButton>("syncButton")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isSyncing(); }, 3000));
    EXPECT_EQ(fakes->syncs, 1);
}

TEST_F(DashboardTest, AGuestIsToldSyncNeedsASignIn)
{
    runTask(scope->auth().continueAsGuest());
    DashboardScreen *d = open();
    EXPECT_EQ(find<QToolButton>("syncButton")->toolTip(), QStringLiteral("Offline Mode"));
    find<QToolButton>("syncButton")->click();
    // Read directly after the click: the refusal comes before any asynchronous work, and no sync
    // is counted.
    EXPECT_EQ(toast(), QStringLiteral("Cloud sync is not available in Guest Mode. Please sign in first."));
    EXPECT_EQ(fakes->syncs, 0);
    EXPECT_FALSE(d->isSyncing());
}

TEST_F(DashboardTest, LaunchNoticesOpenWhatIsSwitchedOnOnce)
{
    signIn();
    // The status is recognised despite the spaces and the capital letter, and the notice text is
    // trimmed before display. The image has an address but its status is off, so the address alone
    // must not open it.
    fakes->settings = {{"notice_status", " Active "}, {"notice_text", " Closed on Friday "},
                      {"popup_image_status", "off"}, {"popup_image", "https://example.com/a.png"}};
    open();
    ASSERT_TRUE(waitForDialog("noticeDialog"));
    EXPECT_EQ(dialog("imagePopup"), nullptr);
    auto *text = dialog("noticeDialog")->findChild<ElidedLabel *>("noticeText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Closed on Friday"));
}

TEST_F(DashboardTest, HomeTabSearchesAndFiltersOnItsModel)
{
    signIn();
    DashboardScreen *d = open();
    const qint64 primary = scope->currencies().primaryCurrency()->id;
    auto addParty = [&](const QString &name, std::optional<QString> phone) {
        PartyModel p;
        p.userId = 5;
        p.name = name;
        p.phone = phone;
        p.currencyId = primary;
        runTask(scope->ledger().addParty(p, scope->currencies()));
    };
    // The digits searched for below occur only in this phone number, so a hit proves that the
    // search covers more than names. The second party has no phone at all, which the search has to
    // cope with.
    addParty(QStringLiteral("Karim Store"), QStringLiteral("+880 1711"));
    addParty(QStringLiteral("Lima"), std::nullopt);
    HomeTab *home = d->homeTab();
    // Nothing was reloaded by hand: the list follows the ledger's own changes.
    EXPECT_EQ(home->model()->rowCount(), 2);

    // Typed as key events, while the next search sets the text from code. The list has to react to
    // both ways.
    QTest::keyClicks(home->searchField(), QStringLiteral("1711"));
    EXPECT_EQ(home->model()->rowCount(), 1);
    EXPECT_EQ(home->model()->card(0).party.name, QStringLiteral("Karim Store"));
    home->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(home->model()->rowCount(), 0);
    EXPECT_EQ(find<QLabel>("partyEmptyText")->text(), QStringLiteral("No parties match \"zzz\""));
    find<QToolButton>("partySearchClear")->click();
    EXPECT_EQ(home->model()->rowCount(), 2);

    // The filter dialog acts at once; Reset keeps it open and clears it.
    d->showFilterDialog();
    ASSERT_TRUE(waitForDialog("partyFilterDialog"));
    auto *filter = static_cast<PartyFilterDialog *>(dialog("partyFilterDialog"));
    EXPECT_TRUE(filter->resetAllLink()->isHidden());
    // Row 0 is the entry for no filter, as the state after Reset shows, so a real currency must be
    // found further down. A result of -1 would mean it is not offered at all.
    const int usd = filter->currencyBox()->findData(scope->currencies().secendCurrency()->id);
    ASSERT_GT(usd, 0);
    filter->currencyBox()->setCurrentIndex(usd);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it itself.
    Q_EMIT filter->currencyBox()->activated(usd);
    // Both parties use the primary currency, so filtering by another one has to empty the list.
    EXPECT_EQ(home->model()->rowCount(), 0);
    EXPECT_FALSE(find<QWidget>("currencyFilterChip")->isHidden());
    EXPECT_FALSE(filter->resetAllLink()->isHidden());
    filter->findChild<QPushButton *>("filterReset")->click();
    EXPECT_TRUE(filter->isOpen());
    EXPECT_EQ(filter->currencyBox()->currentIndex(), 0);
    EXPECT_EQ(home->model()->rowCount(), 2);
    EXPECT_TRUE(find<QWidget>("currencyFilterChip")->isHidden());
}

TEST_F(DashboardTest, PartyDialogAddsAPartyAndRefusesABlankName)
{
    signIn();
    DashboardScreen *d = open();
    d->showAddEditPartyDialog();
    ASSERT_TRUE(waitForDialog("partyDialog"));
    auto *dlg = static_cast<PartyDialog *>(dialog("partyDialog"));
    dlg->nameField()->setText(QStringLiteral("   "));
    // Calls save() directly and waits for it, so the refusal is complete when the toast is read.
    // The dialog remains usable for the second attempt.
    runTask(dlg->save());
    EXPECT_EQ(toast(), QStringLiteral("Please enter party name"));
    EXPECT_TRUE(scope->ledger().parties().isEmpty());

    dlg->nameField()->setText(QStringLiteral(" Karim "));
    dlg->numberField()->setText(QStringLiteral("  "));
    // Uses the Return key in the address field, which has to save just as the button would. It
    // only starts the save, hence the wait on the next line.
    QTest::keyClick(dlg->addressField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope->ledger().parties().size() == 1; }));
    const PartyModel saved = scope->ledger().parties().first();
    EXPECT_EQ(saved.name, QStringLiteral("Karim"));
    // Spaces alone in the number field are stored as an empty string and not as a missing value;
    // the fallback text would reveal the latter.
    EXPECT_EQ(saved.phone.value_or(QStringLiteral("<none>")), QString());
    EXPECT_EQ(saved.userId, 5);
    EXPECT_EQ(saved.currencyId, scope->currencies().primaryCurrency()->id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog("partyDialog") == nullptr; }));
}

TEST_F(DashboardTest, ShowsTheLedgerLoadingUntilTheFirstLoadHasArrived)
{
    signIn();
    runTask(scope->currencies().loadCurrencies({16, 207}));
    PartyModel p;
    p.userId = 5;
    p.name = QStringLiteral("Karim");
    p.currencyId = 16;
    // Written straight to the database, past the ledger provider, so the provider does not know
    // about the party until the dashboard loads it.
    runTask(device->db->insertParty(p));
    // The holder has not loaded yet, as at start-up while the first load runs: no
    // empty-list text and no zero figures, which would be wrong answers.
    auto *d = new DashboardScreen(*scope, services());
    nav().replaceAll(d);
    // Checked before the event loop turns, so no load has finished yet. Visibility is asked
    // relative to the dashboard because that gives the right answer even while the window itself
    // is not on screen.
    EXPECT_TRUE(find<QWidget>("partyLoading")->isVisibleTo(d));
    EXPECT_FALSE(find<QWidget>("partyEmptyState")->isVisibleTo(d));
    EXPECT_EQ(find<QLabel>("overviewAmount")->text(), QStringLiteral("…"));

    ASSERT_TRUE(QTest::qWaitFor([d] { return d->openingDone(); }, 5000));
    EXPECT_FALSE(find<QWidget>("partyLoading")->isVisibleTo(d));
    EXPECT_EQ(d->homeTab()->model()->rowCount(), 1);
    // A figure now (the amount is kept whole between direction isolates).
    EXPECT_TRUE(find<QLabel>("overviewAmount")->text().contains(QStringLiteral("0")));
    EXPECT_NE(find<QLabel>("overviewAmount")->text(), QStringLiteral("…"));

    // Loaded and empty: now the empty state is the answer.
    runTask(scope->ledger().deleteParty(*scope->ledger().parties().first().id, 5, scope->currencies()));
    EXPECT_FALSE(find<QWidget>("partyLoading")->isVisibleTo(d));
    EXPECT_TRUE(find<QWidget>("partyEmptyState")->isVisibleTo(d));
}

TEST_F(DashboardTest, AllCurrencyPickerTagsThePrimaryAndTheSecondaryCurrency)
{
    signIn();
    DashboardScreen *d = open();
    // The picker's task stays open as long as its dialog does, so waiting for it here would block
    // the test. It runs on its own and the test looks at the dialog meanwhile.
    detach([](QWidget *from, CurrencyProvider &currencies) -> QCoro::Task<void> {
        co_await showAllCurrencyPicker(from, currencies);
    }(d, scope->currencies()), QStringLiteral("Test"));
    ASSERT_TRUE(waitForDialog("allCurrencyPicker"));
    auto *picker = static_cast<PickerDialog *>(dialog("allCurrencyPicker"));
    int tagged = 0;
    for (int row = 0; row < picker->rowCount(); ++row) {
        const QString title = picker->rowTitle(row);
        const QString expected = title.endsWith(QStringLiteral("(BDT)"))   ? QStringLiteral("Primary")
                                 : title.endsWith(QStringLiteral("(AED)")) ? QStringLiteral("Secondary")
                                                                           : QString();
        EXPECT_EQ(picker->rowTag(row), expected) << qPrintable(title);
        // The mark belongs in the tag alone and must not be repeated in the line below the title.
        EXPECT_FALSE(picker->rowSubtitle(row).contains(QStringLiteral("Primary"))) << qPrintable(title);
        EXPECT_FALSE(picker->rowSubtitle(row).contains(QStringLiteral("Secondary"))) << qPrintable(title);
        tagged += expected.isEmpty() ? 0 : 1;
    }
    // Also guards against an empty picker, for which the loop would have checked nothing and
    // passed.
    EXPECT_EQ(tagged, 2);
    picker->dismiss();
}

// How a one-line label lays its text out: in the direction of its first strong letter.
// True when the currency symbol is drawn left of the first digit.
bool symbolBeforeNumber(const QLabel *label, const QString &symbol)
{
    const QString text = label->text();
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // The digit is looked for after the symbol, so the string itself must hold them in that order.
    // That says nothing yet about where they are drawn, because right-to-left text can reverse it.
    const qsizetype symbolAt = text.indexOf(symbol);
    qsizetype digitAt = -1;
    for (qsizetype i = symbolAt + symbol.size(); i < text.size() && digitAt < 0; ++i)
        if (text[i].isDigit())
            digitAt = i;
    EXPECT_GE(symbolAt, 0) << qPrintable(text);
    EXPECT_GE(digitAt, 0) << qPrintable(text);
    // Compares horizontal positions from the finished layout, which include any reordering for
    // mixed directions. A smaller x means further left.
    return line.cursorToX(int(symbolAt)) < line.cursorToX(int(digitAt));
}

TEST_F(DashboardTest, AllCurrencyCardsKeepTheSymbolBeforeTheNumberInAnArabicInterface)
{
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    signIn();
    runTask(scope->currencies().loadCurrencies({16, 207}));
    // Receivable in dirhams, payable in riyals, settled in taka.
    const struct {
        // A debit alone gives a receivable, a credit alone a payable, and 5 against 5 a net amount
        // of zero, so positive, negative and zero figures are all laid out.
        qint64 currency;
        double credit, debit;
    } parties[] = {{207, 0, 12.5}, {175, 40, 0}, {16, 5, 5}};
    for (const auto &p : parties) {
        PartyModel party;
        party.userId = 5;
        party.name = QStringLiteral("Party ") + QString::number(p.currency);
        party.currencyId = p.currency;
        // The party has to be saved first, because its entry refers to the id returned here.
        const qint64 id = runTask(scope->ledger().addParty(party, scope->currencies()));
        TransactionModel t;
        t.userId = 5;
        t.partyId = id;
        t.dateStr = QStringLiteral("01/03/2024");
        t.transDatetime = QStringLiteral("2024-03-01 10:00:00");
        t.credit = p.credit;
        t.debit = p.debit;
        runTask(scope->ledger().addTransaction(t, scope->currencies()));
    }
    auto *summary = new AllCurrenciesSummaryScreen(*scope);
    nav().push(summary);
    // Without a mirrored screen the checks below would pass for the wrong reason, so the test
    // stops here in that case.
    ASSERT_EQ(summary->layoutDirection(), Qt::RightToLeft);
    const struct {
        const char *card;
        QString symbol;
    } cards[] = {{"currencyCard_AED", QStringLiteral("د.إ")},
                 {"currencyCard_SAR", QStringLiteral("﷼")},
                 {"currencyCard_BDT", QStringLiteral("৳")}};
    for (const auto &c : cards) {
        auto *card = summary->findChild<QWidget *>(QString::fromLatin1(c.card));
        ASSERT_NE(card, nullptr) << c.card;
        // The two partial sums share one object name and are told apart by position, while the net
        // figure has a name of its own. All three are checked.
        const auto amounts = card->findChildren<QLabel *>(QStringLiteral("amount"));
        ASSERT_EQ(amounts.size(), 2) << c.card;
        for (const QLabel *label : {amounts[0], amounts[1], card->findChild<QLabel *>(QStringLiteral("netAmount"))})
            EXPECT_TRUE(symbolBeforeNumber(label, c.symbol)) << c.card << " " << qPrintable(label->text());
    }
}

TEST_F(DashboardTest, MenuOpensTheProfileAndALogoSetThereShowsOnReturn)
{
    signIn();
    open();
    auto *logo = find<BusinessLogo>("dashboardLogo");
    // The final check means something only if no custom logo is in place at the start.
    ASSERT_FALSE(logo->showsCustomLogo());
    find<DashboardScreen>("dashboardScreen")->toggleFab();
    click("fab_profile");
    ASSERT_TRUE(waitForTop("profileScreen"));

    // A tiny picture is encoded as PNG in memory, so the test needs no image file.
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    // Saved through the store while the profile covers the dashboard, so the logo there has to
    // pick up the change by itself.
    runTask(CustomLogoStore::saveBytes(png));
    nav().pop();
    EXPECT_TRUE(QTest::qWaitFor([logo] { return logo->showsCustomLogo(); }, 2000));
}

TEST_F(DashboardTest, IconButtonsWithoutAColourOfTheirOwnShowTheirGlyph)
{
    signIn();
    DashboardScreen *d = open();
    const qint64 usd = scope->currencies().secendCurrency()->id;
    // Currency and search text are set together because each brings up a clearing button of its
    // own, and both are examined.
    d->setHomeFilter({.currencyId = usd, .search = QStringLiteral("k")});
    // Judges the painted pixels and not the style settings: a glyph in nearly the same colour as
    // its background has a contrast close to 1 and fails. The assertions inside leave only this
    // lambda, so the remaining buttons are still examined.
    auto expectVisible = [](QWidget *button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        const test::Ink ink = test::inkOf(test::seenOnScreen(button));
        EXPECT_GE(ink.contrast, 3.0) << button->objectName().toStdString() << " ink " << ink.ink.name().toStdString()
                                     << " on " << ink.ground.name().toStdString();
    };
    expectVisible(find<QToolButton>("partySearchClear"));
    expectVisible(find<QToolButton>("currencyFilterChipClose"));

    d->showFilterDialog();
    ASSERT_TRUE(waitForDialog("partyFilterDialog"));
    expectVisible(dialog("partyFilterDialog")->findChild<QToolButton *>("filterClose"));
    dialog("partyFilterDialog")->dismiss();

    // Opened without any content, since just its close button matters here.
    OverlayDialog *picture = showImagePopup(d, {}, {}, {}, {});
    ASSERT_TRUE(waitForDialog("imagePopup"));
    expectVisible(picture->findChild<QToolButton *>("imagePopupClose"));
    picture->dismiss();
}

TEST_F(DashboardTest, TitleBarTextIsWhiteOnTheIndigoBand)
{
    signIn();
    open();
    for (const char *name : {"dashboardGreeting", "dashboardUserName"}) {
        const test::Ink ink = test::inkOf(test::seenOnScreen(find<QWidget>(name)));
        // The background must match the palette colour exactly, whereas the text only has to be
        // very light (above 230 of 255), which leaves room for softened glyph edges.
        EXPECT_EQ(ink.ground, AppColors::color(AppColors::accent)) << name;
        EXPECT_GT(ink.ink.lightness(), 230) << name << " ink " << ink.ink.name().toStdString();
    }
    // The other screens' bars: the title and the back arrow.
    find<DashboardScreen>("dashboardScreen")->toggleFab();
    // Goes to another page through the menu, to check a title bar that the dashboard does not draw
    // itself.
    click("fab_category");
    ASSERT_TRUE(waitForTop("categoriesScreen"));
    for (const char *name : {"titleLabel", "backButton"}) {
        const test::Ink ink = test::inkOf(test::seenOnScreen(find<QWidget>(name)));
        EXPECT_GT(ink.ink.lightness(), 230) << name << " ink " << ink.ink.name().toStdString();
    }
}

TEST_F(DashboardTest, ALongNameInTheTitleBarEndsInAnEllipsis)
{
    UserModel user;
    user.id = 5;
    // Long enough that it cannot fit the bar at the width of 420 set below.
    user.name = QStringLiteral("Rahim Traders and General Wholesale Suppliers");
    scope->auth().setCurrentUser(user);
    open();
    view->resize(420, 780);
    // Gives the layout a turn of the event loop; the label can only shorten its text once it knows
    // its new width.
    QTest::qWait(20);
    auto *name = find<ElidedLabel>("dashboardUserName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isElided());
    EXPECT_TRUE(name->displayedLines().value(0).endsWith(QChar(0x2026))) << name->displayedLines().value(0).toStdString();
    // Shortening affects the display alone: text() still returns the whole name, in capitals.
    EXPECT_EQ(name->text(), user.name->toUpper());
}

TEST_F(DashboardTest, EachTabButtonOpensItsTabByItsPressActionAndSaysWhichIsShown)
{
    signIn();
    DashboardScreen *d = open();
    QAccessibleInterface *home = QAccessible::queryAccessibleInterface(find<QWidget>("nav_home"));
    QAccessibleInterface *parties = QAccessible::queryAccessibleInterface(find<QWidget>("nav_parties"));
    ASSERT_TRUE(home && parties && parties->actionInterface());
    // Exactly one action is offered, so assistive tools do not also announce a toggle for what is
    // a plain tab button.
    EXPECT_EQ(parties->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_TRUE(home->state().selected);
    EXPECT_FALSE(parties->state().selected);
    EXPECT_EQ(parties->text(QAccessible::Name), QStringLiteral("Parties"));

    parties->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // An accessibility press may be carried out after the call has returned, so the tab is
    // awaited. The same two interfaces are then asked again and must report the new state.
    EXPECT_TRUE(QTest::qWaitFor([d] { return d->currentTab() == 1; }, 2000));
    EXPECT_TRUE(parties->state().selected);
    EXPECT_FALSE(home->state().selected);
}

TEST_F(DashboardTest, QuickActionTilesStandInFourEqualColumns)
{
    signIn();
    DashboardScreen *d = open();
    for (const char *lang : {"en", "bn", "ar", "hi"}) {
        runTask(AppLang::instance().setLang(QLatin1String(lang)));
        for (const QSize size : {QSize(420, 780), QSize(1280, 720)}) {
            view->resize(size);
            // Each round starts with the menu open and closes it again at the end, so it is opened
            // anew for every language and size.
            if (!d->isFabOpen())
                d->toggleFab();
            QTest::qWait(20);
            QList<QToolButton *> tiles;
            for (const char *name : {"fab_add_party", "fab_received", "fab_give", "fab_category", "fab_note",
                                     "fab_profile", "fab_settings", "fab_support"})
                tiles.append(find<QToolButton>(name));
            for (int i = 0; i < 8; ++i) {
                // Equal to the pixel the layout has to share out.
                EXPECT_LE(std::abs(tiles[i]->width() - tiles[0]->width()), 1) << lang << " tile " << i;
                // Eight tiles make two rows of four: tile 5 has to start at the same x as tile 1,
                // tile 7 at that of tile 3.
                EXPECT_EQ(tiles[i]->x(), tiles[i % 4]->x()) << lang << " tile " << i;
                // The property holds the full label even when the visible text was shortened,
                // which makes it the reference for both checks below.
                const QString label = tiles[i]->property("vkLabel").toString();
                // A label cut to fit ends in an ellipsis; assistive tools get it whole.
                EXPECT_TRUE(tiles[i]->text() == label || tiles[i]->text().endsWith(QChar(0x2026))) << lang;
                EXPECT_EQ(tiles[i]->accessibleName(), label) << lang;
            }
            d->toggleFab();
        }
    }
}

TEST_F(DashboardTest, PartyCardsReadOutTheirAmountAndStatus)
{
    signIn();
    DashboardScreen *d = open();
    PartyModel p;
    p.userId = 5;
    p.name = QStringLiteral("Karim Store");
    p.currencyId = scope->currencies().primaryCurrency()->id;
    runTask(scope->ledger().addParty(p, scope->currencies()));
    HomeTab *home = d->homeTab();
    ASSERT_EQ(home->model()->rowCount(), 1);
    const QString spoken = home->model()->index(0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.startsWith(QStringLiteral("Karim Store, "))) << spoken.toStdString();
    // The spoken text must contain the very string shown on the card, so the two cannot drift
    // apart in format or currency.
    EXPECT_TRUE(spoken.contains(home->model()->card(0).amount)) << spoken.toStdString();
    // A party without entries has a balance of zero, and the test leaves open which of the two
    // words is used for it.
    EXPECT_TRUE(spoken.endsWith(QStringLiteral("Receivable")) || spoken.endsWith(QStringLiteral("Payable")))
        << spoken.toStdString();
}

TEST_F(DashboardTest, FilterDropDownsAreNamedByTheirLabelsAndEntries)
{
    signIn();
    DashboardScreen *d = open();
    d->showFilterDialog();
    ASSERT_TRUE(waitForDialog("partyFilterDialog"));
    auto *filter = static_cast<PartyFilterDialog *>(dialog("partyFilterDialog"));
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(filter->currencyBox());
    ASSERT_NE(box, nullptr);
    // The name joins the label to the chosen entry, while the value holds the entry alone. A
    // screen reader that reads just one of them still tells the user something useful.
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Filter by Currency: ") + filter->currencyBox()->currentText());
    EXPECT_EQ(box->text(QAccessible::Value), filter->currencyBox()->currentText());
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
}

} // namespace
} // namespace vk::test
