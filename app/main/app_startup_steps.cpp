/*
 * Runs the start-up steps on a scope's real services and settles when work may start relative to
 * what the window has drawn. One shared hold keeps back the restored sign-in's background work
 * until the first screen's frame, a blocked gate, an enabled lock, a failed gate or lock check, or
 * a time limit lets it go. The gate's server reads take a path of their own: lookUpHolders sends
 * them early and checkAppGates collects them. The splash awaits the steps in order, and after an
 * unlock it runs the whole sequence again on the same object.
 */
#include "app/main/app_startup_steps.h"

#include "app/database/db_helper.h"
#include "app/database/ledger_location.h"
#include "app/main/first_frame_report.h"
#include "app/providers/app_scope.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/gates/app_version_dialogs.h"
#include "app/screens/routes.h"
#include "app/screens/shared/screen_kit.h"
#include "app/services/app_lock_service.h"
#include "app/services/deployment_settings.h"
#include "app/services/party_notification_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/sync_service.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/message_lang.h"
#include "app/widgets/after_next_frame.h"
#include "app/widgets/navigator.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QCoroFuture>
#include <QWidget>

#include <utility>
#include <vector>

namespace vk {

// Work that waits until the start has drawn its first screen (or stopped short of one).
class StartHold {
public:
    // Before the release, work queues in the order it came; afterwards it runs at once, inside
    // this call.
    void run(std::function<void()> work)
    {
        if (m_released)
            work();
        else
            m_held.push_back(std::move(work));
    }
    void release()
    {
        // The timer, the first frame, the gate and the lock may each call this; the first call
        // wins and the others do nothing.
        if (m_released)
            return;
        // The flag is set and the list emptied before the loop, so held work that calls run()
        // again is executed directly and cannot change the list being walked.
        m_released = true;
        for (auto &work : std::exchange(m_held, {}))
            work();
    }

private:
    bool m_released = false;
    std::vector<std::function<void()>> m_held;
};

namespace {

// Past this the held work starts anyway (a start that never lands, a server that hangs).
constexpr std::chrono::milliseconds kHoldLimit{2000};
// Past this the server work waits no longer for the window's first frame (a window
// that is never drawn).
constexpr std::chrono::milliseconds kFirstFrameLimit{500};

// With nobody signed in both ids stay empty.
CurrencyIds userCurrencyIds(const AuthProvider &auth)
{
    if (const auto &user = auth.currentUser())
        return {user->primaryCurrencyId, user->secendCurrencyId};
    return {};
}
} // namespace

AppStartupSteps::AppStartupSteps(AppScope &scope)
    : m_scope(scope), m_hold(std::make_shared<StartHold>())
{
}

void AppStartupSteps::releaseHoldAfterFrame()
{
    std::shared_ptr<StartHold> hold = m_hold;
    Navigator *navigator = PartyNotificationService::navigatorKey().current<Navigator>();
    // A hidden window has no frame to wait for, so the work is let go at once.
    if (!navigator || !navigator->window()->isVisible()) {
        hold->release();
        return;
    }
    // The callback owns a reference to the hold, so it stays valid even if this object is gone by
    // then. The wait ends after 250 ms at the latest.
    runAfterNextFrame(&m_scope.auth(), navigator->window(), [hold] { hold->release(); },
                      std::chrono::milliseconds(250));
}

// A missing role counts as an empty one and gives false. The match is on a part of the role:
// "SuperAdmin" becomes "superadmin" and passes.
bool AppStartupSteps::_isAdmin(const AuthProvider &auth)
{
    return auth.isAuthenticated() && auth.currentUser()
           && auth.currentUser()->role.value_or(QString()).toLower().contains(QLatin1String("admin"));
}

void AppStartupSteps::startSync(std::function<void()> onDataChanged)
{
    SyncService &sync = m_scope.sync();
    sync.startPeriodicSync();
    // A rerun after an unlock comes through here again; the assignment replaces the earlier
    // callback, so reloads do not pile up.
    sync.onDataChanged = std::move(onDataChanged);
}

QCoro::Task<void> AppStartupSteps::loadMessageLang()
{
    return MessageLang::load();
}

void AppStartupSteps::lookUpHolders()
{
    AuthProvider &auth = m_scope.auth();
    std::shared_ptr<StartHold> hold = m_hold;
    // Must be set before checkSavedSession runs, or the restored sign-in's work would not pass
    // through the hold.
    auth.setRestoreWorkStarter([hold](std::function<void()> work) { hold->run(std::move(work)); });
    QTimer::singleShot(kHoldLimit, &auth, [hold] { hold->release(); });
    // The gate's reads only ask the server. They go out once the window has drawn its
    // first frame (no server work, nor a refused connection's retry pause, comes
    // before it), so their round trip runs while the database opens and the sign-in
    // is restored; the gate takes the answers when its turn comes, waiting for that
    // frame first if it comes before it.
    std::shared_ptr<GateReads> reads = m_gateReads = std::make_shared<GateReads>();
    // The promise carries no value; its finish is the signal checkAppGates waits for.
    reads->drawn.start();
    ApiClient *api = &m_scope.api();
    const auto send = [reads, api] {
        // A task that is already there is kept, so the settings are not requested twice.
        if (!reads->task)
            reads->task = std::make_unique<QCoro::Task<std::optional<GateSettings>>>(
                StartGate::readSettings(*api, StartGate::kReadLimit));
        // Finished only after the task is stored, so a gate woken by this finds the reads already
        // under way.
        reads->drawn.finish();
    };
    Navigator *navigator = PartyNotificationService::navigatorKey().current<Navigator>();
    // Visibility is not checked here, unlike in releaseHoldAfterFrame: the sequence can begin
    // before the window is first shown, and the limit covers a frame that never comes.
    if (navigator && navigator->window())
        runAfterNextFrame(&auth, navigator->window(), send, kFirstFrameLimit);
    else
        send();
    // The returned holders are dropped; later steps ask the scope for them again.
    m_scope.currencies();
    m_scope.ledger();
    m_scope.notes();
}

void AppStartupSteps::checkDeployment()
{
    const auto problem = DeploymentSettings::problem();
    if (!problem)
        return;
    // The first text goes to the log. The function builds the one on screen, and the splash calls
    // it again when the language changes, so it holds its own copy of the problem.
    throw StartupStop(QStringLiteral("The deployment settings ") + problem->path
                          + QStringLiteral(" cannot be used: ") + problem->error,
                      [p = *problem](QObject *view) {
                          return fillPlaceholders(appTr(view, "start_deployment_unusable"),
                                                  {{u"{path}", isolated(p.path)}, {u"{error}", isolated(p.error)}});
                      });
}

// Only a LedgerOpenError becomes a StartupStop, which keeps the splash on its message. Other
// exceptions pass through, and the splash then goes on to the sign-in screen.
QCoro::Task<void> AppStartupSteps::openDatabase()
{
    try {
        co_await m_scope.db().database();
    } catch (const ledger::LedgerOpenError &e) {
        // Copied out of the exception, because the text function runs after the exception is gone.
        const QString file = e.file();
        const QString reason = e.reason();
        throw StartupStop(e.message(), [file, reason](QObject *view) {
            // With no file to name, the message gives the reason alone.
            if (file.isEmpty())
                return fillPlaceholder(appTr(view, "start_ledger_no_folder"), u"{error}", isolated(reason));
            return fillPlaceholders(appTr(view, "start_ledger_unreadable"),
                                    {{u"{path}", isolated(file)}, {u"{error}", isolated(reason)}});
        });
    }
}

QCoro::Task<void> AppStartupSteps::checkSavedSession()
{
    return m_scope.auth().checkSavedSession();
}

// Needs the restored session for the user's ids. The splash first calls it with true under a time
// limit, then with false if that fails or takes too long.
QCoro::Task<void> AppStartupSteps::loadCurrencies(bool withUserIds)
{
    return m_scope.currencies().loadCurrencies(withUserIds ? userCurrencyIds(m_scope.auth()) : CurrencyIds{});
}

QCoro::Task<GateResult> AppStartupSteps::checkAppGates(GateHost &host)
{
    std::shared_ptr<StartHold> hold = m_hold;
    GateResult result = GateResult::blocked;
    // The gate may show text: the fonts registered since the start must be in.
    AppFonts::ensureLoaded();
    try {
        // Taking the reads out of the member means they are used once; a later call without a new
        // lookUpHolders asks the server through the other branch.
        if (const std::shared_ptr<GateReads> pending = std::exchange(m_gateReads, nullptr)) {
            // If the frame has already been drawn, this wait ends at once.
            const QFuture<void> drawn = pending->drawn.future();
            co_await drawn;
            if (!pending->task)
                pending->task = std::make_unique<QCoro::Task<std::optional<GateSettings>>>(
                    StartGate::readSettings(m_scope.api(), StartGate::kReadLimit));
            QCoro::Task<std::optional<GateSettings>> reads = std::move(*pending->task);
            result = co_await StartGate::run(host, std::move(reads), _isAdmin(m_scope.auth()));
        } else {
            result = co_await StartGate::run(host, m_scope.api(), _isAdmin(m_scope.auth()));
        }
    } catch (const std::exception &) {
        // The held work must not depend on which screen the caller shows for the failure.
        hold->release();
        throw;
    }
    // A blocked start stays on the splash: nothing more is drawn to wait for.
    if (result == GateResult::blocked)
        hold->release();
    co_return result;
}

QCoro::Task<void> AppStartupSteps::showForceUpdateDialog(QWidget *context, QString url, QString versionLine,
                                                         QString message)
{
    co_await AppVersionDialogs::showForceUpdateDialog(context, std::move(url), std::move(versionLine), std::move(message));
}

QCoro::Task<bool> AppStartupSteps::isLockEnabled()
{
    std::shared_ptr<StartHold> hold = m_hold;
    // A failed read is passed on as an exception, which the splash counts as an enabled lock. When
    // the lock is off the hold stays, and the landed page's frame releases it.
    bool on = true;
    try {
        on = co_await AppLockService::isEnabled();
    } catch (const std::exception &) {
        hold->release();
        throw;
    }
    // The lock view waits for the user: the held work runs meanwhile, as it did before.
    if (on)
        hold->release();
    co_return on;
}

QCoro::Task<LockAnswer> AppStartupSteps::authenticate()
{
    const AppLockResult result = co_await AppLockService::authenticateDetailed();
    co_return LockAnswer{result.ok, result.message};
}

bool AppStartupSteps::isAuthenticated()
{
    return m_scope.auth().isAuthenticated();
}

std::optional<StartupUser> AppStartupSteps::currentUser()
{
    const AuthProvider &auth = m_scope.auth();
    if (!auth.currentUser())
        return std::nullopt;
    // The id may itself be empty. Callers choose the fallback: 1 for loading the ledger, 0 for the
    // integrity check.
    return StartupUser{auth.currentUser()->id, auth.isGuest()};
}

void AppStartupSteps::resetSignIn()
{
    m_scope.auth().resetSignIn();
}

std::optional<QString> AppStartupSteps::settingsMovedAside()
{
    // A failed check is only logged and reads as "not moved", so landing goes on without the
    // notice.
    try {
        return preferences().damagedFileMovedTo();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Splash] Settings file check failed: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void AppStartupSteps::startLedgerLoads(qint64 userId)
{
    AppScope *scope = &m_scope;
    // Captures the scope, not this object, since it may run after the step has returned; the scope
    // must still exist then.
    auto start = [scope, userId] {
        detach(scope->ledger().loadLedgerData(userId, scope->currencies()), QStringLiteral("Splash"));
        detach(scope->notes().loadNotes(userId), QStringLiteral("Splash"));
    };
    // The dashboard lands right after this: its first frame comes first, then the loads.
    Navigator *navigator = PartyNotificationService::navigatorKey().current<Navigator>();
    if (!navigator || !navigator->window()->isVisible()) {
        start();
        return;
    }
    runAfterNextFrame(&m_scope.ledger(), navigator->window(), std::move(start), std::chrono::milliseconds(250));
}

QWidget *AppStartupSteps::makeDashboard()
{
    AppFonts::ensureLoaded();
    QWidget *dashboard = dashboardRoute(m_scope);
    // Installed before the page is put on the stack, so its first paint is seen.
    reportDashboardFrames(dashboard, m_scope.ledger());
    // The caller puts the page on the stack right after this, so the frame waited for is the
    // page's own.
    releaseHoldAfterFrame();
    return dashboard;
}

QWidget *AppStartupSteps::makeLogin()
{
    // A start that failed before the gate has not been through its font loading, so it is ensured
    // here too.
    AppFonts::ensureLoaded();
    QWidget *login = loginRoute(m_scope);
    releaseHoldAfterFrame();
    return login;
}

QCoro::Task<void> AppStartupSteps::openLaunchTap()
{
    // The answer is always none on this desktop (no reminder ever launches the
    // program), and this build has no party page to open a party on.
    co_await PartyNotificationService::consumeLaunchTap();
}

QCoro::Task<void> AppStartupSteps::fetchRemoteConfig()
{
    co_await RemoteConfigService::instance().fetchAndSaveConfig(false);
}

QCoro::Task<void> AppStartupSteps::refreshRemoteConfig()
{
    co_await RemoteConfigService::instance().refreshIfChanged();
}

QCoro::Task<void> AppStartupSteps::refreshCurrencies()
{
    // Read when the refresh starts, so the ids belong to whoever is signed in by then.
    const CurrencyIds ids = userCurrencyIds(m_scope.auth());
    return m_scope.currencies().refreshFromServer(ids.primaryId, ids.secendId);
}

QCoro::Task<void> AppStartupSteps::checkIntegrityAndSync(qint64 userId)
{
    return m_scope.sync().checkIntegrityAndSync(userId);
}

void AppStartupSteps::refreshUiAfterPull()
{
    // Without a navigation stack there are no pages to refresh.
    if (!PartyNotificationService::navigatorKey().current<Navigator>())
        return;
    try {
        AuthProvider &auth = m_scope.auth();
        const auto &user = auth.currentUser();
        if (!user)
            return;
        // Copied before the user is reloaded below; the fallback 1 matches the one used for the
        // first ledger load.
        const qint64 id = user->id.value_or(1);
        detach(m_scope.ledger().loadLedgerData(id, m_scope.currencies()), QStringLiteral("Sync"));
        detach(m_scope.notes().loadNotes(id), QStringLiteral("Sync"));
        detach(auth.reloadCurrentUser(), QStringLiteral("Sync"));
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Reload after sync failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace vk
