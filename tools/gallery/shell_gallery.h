/*
 * Gives the gallery's pages one common application scope and a set of canned start-up steps for
 * the splash screen. galleryScope() makes its directory, database, sync service and scope in that
 * order on the first call and returns the same scope from then on, so what one page changes in it
 * is there for the next. The start-up steps finish at once, except where the chosen view has to
 * hold the splash screen.
 */
#pragma once

// What the shell's gallery pages share: one scope on a throw-away database, and
// start-up steps that bring the splash screen into each of its views.
#include "app/database/db_helper.h"
#include "app/main/startup_steps.h"
#include "app/providers/app_scope.h"
#include "app/services/sync_service.h"
#include "app/utils/app_tr.h"
#include "tools/support/settle.h"

#include <QCoroTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <chrono>

namespace vk::gallery {

// Made once and never released, like the program's own scope: nothing of it may be
// torn down after the application object at exit.
inline AppScope &galleryScope()
{
    // Statics of an inline function are shared by all source files that include this header, so
    // there is one scope per program and not one per page.
    static QTemporaryDir *dir = new QTemporaryDir;
    static DBHelper *db = new DBHelper(DBHelperOptions{.candidateDirs = [] { return QStringList{dir->path()}; }});
    static SyncService *sync = new SyncService(SyncServiceOptions{.db = db});
    static AppScope *scope = new AppScope(AppScopeOptions{.db = db, .sync = sync});
    return *scope;
}

// The view decides which step holds: starting sleeps in openDatabase(), blocked is turned back in
// checkAppGates(), and locked gets through both and then has its authentication refused.
class PreviewStartupSteps : public StartupSteps {
public:
    enum class View { starting, locked, blocked };
    explicit PreviewStartupSteps(View view) : m_view(view) {}

    void startSync(std::function<void()>) override {}
    QCoro::Task<void> loadMessageLang() override { co_return; }
    void lookUpHolders() override {}
    QCoro::Task<void> openDatabase() override
    {
        // This must stay shorter than the database time limit given to the splash screen, or its
        // error path would run. The splash pages set that limit to an hour.
        if (m_view == View::starting)
            co_await QCoro::sleepFor(std::chrono::minutes(1));
    }
    QCoro::Task<void> checkSavedSession() override { co_return; }
    QCoro::Task<void> loadCurrencies(bool) override { co_return; }
    QCoro::Task<GateResult> checkAppGates(GateHost &host) override
    {
        if (m_view != View::blocked)
            co_return GateResult::go;
        // The message is set before the result is returned, so the text is ready when the caller
        // learns it is blocked.
        host.setGateMessage(appTrStatic("app_unavailable"));
        co_return GateResult::blocked;
    }
    QCoro::Task<void> showForceUpdateDialog(QWidget *, QString, QString, QString) override { co_return; }
    QCoro::Task<bool> isLockEnabled() override { co_return true; }
    // A refusal with a reason, so the lock does not open.
    QCoro::Task<LockAnswer> authenticate() override { co_return LockAnswer{false, QStringLiteral("Authentication cancelled.")}; }
    bool isAuthenticated() override { return false; }
    std::optional<StartupUser> currentUser() override { return std::nullopt; }
    void resetSignIn() override {}
    void startLedgerLoads(qint64) override {}
    QWidget *makeDashboard() override { return new QLabel; }
    QWidget *makeLogin() override { return new QLabel; }
    QCoro::Task<void> openLaunchTap() override { co_return; }
    QCoro::Task<void> fetchRemoteConfig() override { co_return; }
    QCoro::Task<void> refreshRemoteConfig() override { co_return; }
    QCoro::Task<void> refreshCurrencies() override { co_return; }
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    void refreshUiAfterPull() override {}

private:
    View m_view;
};

} // namespace vk::gallery
