/*
 * Drives the settings screen and the sign-out flow from one scripted record in place of network,
 * backup and restore services. SetUp leaves a home page alone on the stack and signs in user 5.
 * The two builder methods then wrap the record in coroutines, and open() pushes a screen built on
 * them and waits until it has loaded. A test changes the record before the step that reads it and
 * checks the counters afterwards. Online checks, pending counts and backups are counted together,
 * whether the screen or the sign-out flow asked.
 */
#pragma once

#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/sign_out_flow.h"
#include "app/widgets/display_flags.h"
#include "platform/fakes/fake_user_verifier.h"
#include "tests/shell/screen_fixture.h"

#include <QCoroTimer>

namespace vk::test {

// The timer lives in the coroutine frame, so it survives the suspension. A wait of 0 ms still goes
// through the event loop once instead of returning at once.
inline QCoro::Task<void> pauseFor(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// What the fakes answer and saw. Counts and backups answer from their lists in turn
// (the last entry repeats); every fake is a plain function of this shared record, so
// a flow may outlive the screen and the test step that started it.
struct SettingsFakes {
    bool online = true;
    SyncResult syncResult{.outcome = SyncOutcome::done, .pendingAfter = 0};
    QList<int> pending{0};
    QList<bool> backups{true};
    bool restoreOk = true;
    bool backupStoreFails = false; // a failed backup failed at the preference store
    int restoreStoppedFor = 0;     // a failed restore stopped for this many pending rows
    RestoreOutcome restoreFailure = RestoreOutcome::failed; // how a failed restore ended otherwise
    std::chrono::milliseconds restoreTakes{0};
    std::function<QCoro::Task<void>()> duringRestore{};
    std::optional<UserModel> restoredUser{};
    std::optional<QString> version = QStringLiteral("1.9.0+9");
    QList<RowMap> stuckRows{};

    int onlineChecks = 0, syncCalls = 0, countCalls = 0, backupCalls = 0, restoreCalls = 0, schedules = 0;

    // The zero-based call number is capped at the last index: with {4, 3}, call 0 gives 4 and
    // calls 1, 2 and later give 3. A list must hold at least one entry, since an empty one would
    // be read at index -1.
    template <class T>
    static T next(const QList<T> &list, int call) { return list[std::min<qsizetype>(call, list.size() - 1)]; }
};

class SettingsFixture : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        home = new QWidget;
        home->setObjectName(QStringLiteral("homePage"));
        nav().replaceAll(home);
        UserModel user;
        user.id = 5;
        user.name = QStringLiteral("Rahim");
        user.email = QStringLiteral("rahim@example.com");
        scope->auth().setCurrentUser(user);
    }

    void TearDown() override
    {
        // Runs the event loop a little longer, so that short timers and flows still in progress
        // can finish while the base fixture's objects exist.
        QTest::qWait(100);
        ScreenFixture::TearDown();
    }

    void signInAsGuest() { scope->auth().setCurrentUser(AuthProvider::guestUser(QStringLiteral("Guest"))); }

    SignOutDeps signOutDeps()
    {
        SignOutDeps d;
        d.auth = &scope->auth();
        // A copy of the shared pointer, captured by value below, keeps the record alive without
        // tying the lambdas to the fixture.
        auto f = fakes;
        d.countPendingRows = [f](qint64) -> QCoro::Task<int> { co_return SettingsFakes::next(f->pending, f->countCalls++); };
        d.pendingRows = [f](QString table, qint64) -> QCoro::Task<QList<RowMap>> {
            // Reading this table fails on purpose, so a listing of stuck rows has to get past one
            // unreadable table before it reaches the transactions.
            if (table == QLatin1String("parties"))
                throw std::runtime_error("unreadable");
            co_return table == QLatin1String("transactions") ? f->stuckRows : QList<RowMap>{};
        };
        d.isOnline = [f]() -> QCoro::Task<bool> {
            ++f->onlineChecks;
            co_return f->online;
        };
        d.backupToCloud = [f](qint64) -> QCoro::Task<bool> {
            // The answer is taken before the pause. The pause itself suspends the flow, which
            // gives a test time to see the progress dialog or close the page.
            const bool ok = SettingsFakes::next(f->backups, f->backupCalls++);
            co_await pauseFor(std::chrono::milliseconds(5));
            co_return ok;
        };
        d.guestData = [] { return GuestDataCount{.parties = 2, .entries = 7}; };
        d.loginPage = [] {
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("loginPage"));
            return page;
        };
        return d;
    }

    SettingsServices services()
    {
        SettingsServices s;
        s.auth = &scope->auth();
        s.displayFlags = &flags;
        s.preferences = device->prefs;
        s.verifier = verifier;
        auto f = fakes;
        s.isOnline = [f]() -> QCoro::Task<bool> {
            ++f->onlineChecks;
            co_return f->online;
        };
        s.forcedSync = [f](qint64) -> QCoro::Task<SyncResult> {
            ++f->syncCalls;
            co_return f->syncResult;
        };
        // A failed backup leaves the outcome at its default, and only preferencesFailed tells a
        // local storage error from other causes.
        s.backupToCloud = [f](qint64) -> QCoro::Task<SyncResult> {
            SyncResult result;
            if (SettingsFakes::next(f->backups, f->backupCalls++))
                result.outcome = SyncOutcome::done;
            else
                result.preferencesFailed = f->backupStoreFails;
            co_return result;
        };
        // The call is counted before the pause, so a test can tell that a restore is under way.
        // Success wins over the failure fields, and a positive restoreStoppedFor wins over
        // restoreFailure: with restoreOk false and restoreStoppedFor 2 the answer is
        // stoppedPending with 2 rows.
        s.restoreFromCloud = [f](qint64, std::optional<QString>) -> QCoro::Task<RestoreResult> {
            ++f->restoreCalls;
            co_await pauseFor(f->restoreTakes);
            if (f->duringRestore)
                co_await f->duringRestore();
            if (f->restoreOk)
                co_return RestoreResult{RestoreOutcome::restored, 0};
            if (f->restoreStoppedFor > 0)
                co_return RestoreResult{RestoreOutcome::stoppedPending, f->restoreStoppedFor};
            co_return RestoreResult{f->restoreFailure, 0};
        };
        s.scheduleAutoBackup = [f](qint64) { ++f->schedules; };
        s.countPendingRows = [f](qint64) -> QCoro::Task<int> { co_return SettingsFakes::next(f->pending, f->countCalls++); };
        s.getUserById = [f](qint64) -> QCoro::Task<std::optional<UserModel>> { co_return f->restoredUser; };
        s.version = [f] { return f->version; };
        s.signOut = signOutDeps();
        return s;
    }

    SettingsScreen *open()
    {
        auto *screen = new SettingsScreen(*scope, services());
        nav().push(screen);
        // A load slower than 5 seconds is recorded as a failure, but the screen is still returned.
        EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->isLoaded(); }, 5000));
        return screen;
    }

    QWidget *home = nullptr;
    DisplayFlags flags{nullptr};
    // Shared with the open screen, so a test can change the outcome between two clicks.
    std::shared_ptr<FakeUserVerifier> verifier = std::make_shared<FakeUserVerifier>();
    std::shared_ptr<SettingsFakes> fakes = std::make_shared<SettingsFakes>();
};

} // namespace vk::test
