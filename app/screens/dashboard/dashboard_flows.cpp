/*
 * Runs the dashboard's background work as coroutines: the opening load, the checks on resume,
 * manual sync, the delayed server backup, the account gate and the launch notices. Results go into
 * the providers or out as signals. The object can be destroyed while a coroutine waits, so each
 * one that goes on to use members holds a QPointer to it and tests that after waiting.
 * m_backupRunning, m_gateRunning and m_isSyncing keep a second run of the same work from
 * overlapping the first.
 */
#include "app/screens/dashboard/dashboard_flows.h"

#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/dashboard/dashboard_figures.h"
#include "app/screens/shared/sync_outcome.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/display_flags.h"

#include <QJsonDocument>
#include <QPointer>

namespace vk {

namespace {

// Shared by every DashboardFlows and outliving each of them, so opening the dashboard anew does
// not get round the interval. Empty means that the next check may run at once.
std::optional<qint64> s_lastRemoteLinkCheck;

QString roleOf(const std::optional<UserModel> &user)
{
    return user ? user->role.value_or(QString()) : QString();
}

bool roleIsAdmin(const QString &role)
{
    // Matches the word anywhere and in any case, so "SuperAdmin" counts as well; an empty role
    // does not.
    return role.toLower().contains(QStringLiteral("admin"));
}

QString whatOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

bool dashboardRoleIsAdmin(const std::optional<UserModel> &user)
{
    return roleIsAdmin(roleOf(user));
}

DashboardFlows::DashboardFlows(const DashboardServices &services, CurrencyProvider &currencies, LedgerProvider &ledger,
                               NotesProvider &notes, std::function<QCoro::Task<void>()> updateGate, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_currencies(currencies)
    , m_ledger(ledger)
    , m_notes(notes)
    , m_updateGate(std::move(updateGate))
{
    // Starting a running single-shot timer begins its wait again, so a burst of edits leads to one
    // backup after the last of them.
    m_backupDebounce.setSingleShot(true);
    connect(&m_backupDebounce, &QTimer::timeout, this, [this] { detach(kickServerBackup(), QStringLiteral("Dashboard")); });
}

DashboardFlows::~DashboardFlows() = default;

void DashboardFlows::resetRemoteLinkThrottle()
{
    s_lastRemoteLinkCheck.reset();
}

qint64 DashboardFlows::ownerId() const
{
    const auto &user = m_services.auth->currentUser();
    // Without a user id the work goes to owner 1. resumed() and refreshRemoteLink() use 0 instead,
    // which makes them skip the sync.
    return user && user->id ? *user->id : 1;
}

int DashboardFlows::currentMutationCount() const
{
    return m_ledger.mutationCount() + m_notes.mutationCount();
}

void DashboardFlows::noteHolderChange()
{
    const int count = currentMutationCount();
    // The holders can report a change without any new mutation, after a reload for instance; only
    // a changed count starts the backup delay.
    if (count == m_lastMutationCount)
        return;
    m_lastMutationCount = count;
    m_backupDebounce.start(m_services.timings.backupDebounce);
}

QCoro::Task<void> DashboardFlows::openingSequence()
{
    QPointer<DashboardFlows> self(this);
    try {
        co_await refreshData();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Opening reload failed: ") + whatOf(e));
        // After a failed load none of the follow-up tasks start and m_openingDone stays unset.
        co_return;
    }
    if (!self)
        co_return;
    detach(refreshRemoteLink(), QStringLiteral("Dashboard"));
    // Takes the count as it stands after loading as the baseline, so that noteHolderChange() does
    // not treat it as a fresh edit. The backup for the opening is started directly below.
    m_lastMutationCount = currentMutationCount();
    detach(kickServerBackup(), QStringLiteral("Dashboard"));
    detach(checkLaunchNotices(), QStringLiteral("Dashboard"));
    detach(enforceAppGate(), QStringLiteral("Dashboard"));
    m_openingDone = true;
}

void DashboardFlows::resumed()
{
    detach(enforceAppGate(), QStringLiteral("Dashboard"));
    if (m_services.displayFlags)
        detach(m_services.displayFlags->load(), QStringLiteral("Dashboard"));
    const auto &user = m_services.auth->currentUser();
    const qint64 id = user && user->id ? *user->id : 0;
    // Guests and users without an id have nothing to sync here, and the service itself is
    // optional.
    if (id > 0 && !m_services.auth->isGuest() && m_services.checkIntegrityAndSync)
        detach(m_services.checkIntegrityAndSync(id), QStringLiteral("Dashboard"));
    detach(refreshRemoteLink(), QStringLiteral("Dashboard"));
}

QCoro::Task<void> DashboardFlows::refreshData()
{
    QPointer<DashboardFlows> self(this);
    // A copy, not a reference: it is used after several waits, during which the signed-in user may
    // change.
    const auto user = m_services.auth->currentUser();
    if (!user)
        co_return;
    try {
        // The currencies come first because the ledger load below is handed m_currencies. Only
        // this step and the reminders swallow their errors; a failure of the ledger or the notes
        // goes up to the caller.
        co_await withTimeout(m_currencies.loadCurrencies({user->primaryCurrencyId, user->secendCurrencyId}),
                             m_services.timings.currencyLoadLimit);
    } catch (const std::exception &e) {
        // The ledger still loads with the currencies held from before.
        diag(QStringLiteral("[Dashboard] Currency load failed: ") + whatOf(e));
    }
    if (!self)
        co_return;
    const qint64 id = user->id.value_or(1);
    co_await m_ledger.loadLedgerData(id, m_currencies);
    if (!self)
        co_return;
    co_await m_notes.loadNotes(id);
    if (!self)
        co_return;
    if (m_services.pendingReminderIds) {
        co_await rereadReminders();
        if (!self)
            co_return;
    }
    if (!m_services.auth->isOfflineMode()) {
        if (m_services.scheduleAutoBackup)
            m_services.scheduleAutoBackup(id);
        // Not waited for, so a slow server cannot hold up the end of the reload; it has its own
        // time limit.
        detach(withTimeout(m_currencies.refreshFromServer(user->primaryCurrencyId, user->secendCurrencyId),
                           m_services.timings.currencyRefreshLimit),
               QStringLiteral("Dashboard"));
    }
}

QCoro::Task<void> DashboardFlows::kickServerBackup()
{
    if (m_backupRunning) {
        // Remembered once: the run that follows covers every change made meanwhile.
        m_backupAgain = true;
        diag(QStringLiteral("[Dashboard] Server backup already running — it follows once this one ends."));
        co_return;
    }
    QPointer<DashboardFlows> self(this);
    const auto user = m_services.auth->currentUser();
    if (!user || m_services.auth->isOfflineMode() || user->email.isEmpty())
        co_return;
    // Only an administrator asks the server to back up its whole data.
    const QString role = roleOf(user);
    if (!roleIsAdmin(role))
        co_return;
    // Set before the first wait, with no suspension since the test at the top, so a second call
    // cannot slip in between.
    m_backupRunning = true;
    bool online = true;
    try {
        online = co_await m_services.isOnline();
    } catch (const std::exception &e) {
        // Unknown is taken as online: the backup's own request tells.
        diag(QStringLiteral("[Dashboard] Network check failed: ") + whatOf(e));
    }
    if (!self)
        co_return;
    if (!online) {
        m_backupRunning = false;
        // The remembered request is dropped too, as it would meet the same missing network; a
        // later change starts a new one.
        m_backupAgain = false;
        co_return;
    }
    diag(QStringLiteral("[Dashboard] Server backup check: role=") + role + QStringLiteral(", isAdmin=true"));
    try {
        const QJsonObject reply = co_await m_services.serverFullBackup(user->email);
        diag(QStringLiteral("[Dashboard] Server backup result: ")
             + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        if (self)
            Q_EMIT backupAnswered(reply);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Server backup failed: ") + whatOf(e));
        if (self)
            Q_EMIT backupFailed();
    }
    // A slot connected to either signal may have destroyed this object, so it is tested again
    // before the flags are touched.
    if (!self)
        co_return;
    m_backupRunning = false;
    // The flag is cleared before the next run starts, so three requests during one backup lead to
    // a single further run, and that run can collect requests of its own.
    if (std::exchange(m_backupAgain, false))
        co_await kickServerBackup();
}

QCoro::Task<void> DashboardFlows::refreshRemoteLink()
{
    QPointer<DashboardFlows> self(this);
    const qint64 now = m_services.nowMicros();
    // With an interval of 5000000 and a last check at 1000000, a call at 4000000 is only 3000000
    // later and ends here.
    if (s_lastRemoteLinkCheck && now - *s_lastRemoteLinkCheck < m_services.timings.remoteLinkIntervalMicros)
        co_return;
    // Noted before the request goes out, so calls that arrive while it is pending are turned away
    // as well.
    s_lastRemoteLinkCheck = now;
    if (!m_services.refreshRemoteLink)
        co_return;
    try {
        const bool changed = co_await m_services.refreshRemoteLink();
        if (!changed || !self)
            co_return;
        diag(QStringLiteral("[Dashboard] Backend link changed — re-syncing."));
        // Read only after the wait, so the sync goes to whoever is signed in by now.
        const auto &user = m_services.auth->currentUser();
        const qint64 id = user && user->id ? *user->id : 0;
        if (id > 0 && !m_services.auth->isGuest()) {
            co_await m_services.checkIntegrityAndSync(id);
            if (self)
                detach(enforceAppGate(), QStringLiteral("Dashboard"));
        }
    } catch (const std::exception &e) {
        // The link in use stays; the next resume asks again.
        diag(QStringLiteral("[Dashboard] Backend link check failed: ") + whatOf(e));
    }
}

QCoro::Task<void> DashboardFlows::enforceAppGate()
{
    // Several triggers can ask for the gate at once: opening, resume and a changed link. One run
    // serves them all, and none starts once the dashboard is being left.
    if (m_gateRunning || m_leaving)
        co_return;
    m_gateRunning = true;
    QPointer<DashboardFlows> self(this);
    try {
        // A check supplied with the services takes precedence over the auth provider's own.
        QCoro::Task<bool> check = m_services.ensureActiveAccount ? m_services.ensureActiveAccount()
                                                                 : m_services.auth->ensureActiveAccount();
        std::optional<bool> answer = co_await withTimeout(std::move(check), m_services.timings.accountCheckLimit);
        if (!self)
            co_return;
        // Only a definite no closes the dashboard. An empty answer falls through, so a check
        // without a result does not shut the user out.
        if (answer && !*answer) {
            // The check has signed the user out already.
            if (markLeaving())
                Q_EMIT accountClosed();
            // m_gateRunning stays set on this path, so this object runs no further gate check
            // after a closed account.
            co_return;
        }
        // Comes after the account check and outside its time limit, so it may take as long as it
        // needs.
        if (m_updateGate) {
            co_await m_updateGate();
            if (!self)
                co_return;
        }
    } catch (const std::exception &e) {
        // The dashboard stays open; the next resume checks again.
        diag(QStringLiteral("[Dashboard] App gate failed: ") + whatOf(e));
    }
    if (self)
        m_gateRunning = false;
}

QCoro::Task<void> DashboardFlows::triggerManualSync()
{
    if (m_services.auth->isOfflineMode()) {
        Q_EMIT manualSyncRefusedOffline();
        co_return;
    }
    // A second request during a run is ignored without a signal; the running one reports for both.
    if (m_isSyncing)
        co_return;
    m_isSyncing = true;
    QPointer<DashboardFlows> self(this);
    const qint64 id = ownerId();
    SyncResult result;
    try {
        result = co_await m_services.forcedSync(id);
    } catch (const std::exception &) {
        // The failure is kept as an outcome instead of ending the run, so the reload still happens
        // and manualSyncFinished tells the listener.
        result.outcome = SyncOutcome::failed;
    }
    if (!self)
        co_return;
    try {
        co_await refreshData();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Dashboard] Reload after sync failed: ") + whatOf(e));
    }
    if (!self)
        co_return;
    // Counted after the reload, for the id the sync began with.
    const int pending = co_await pendingAfterRun(result, m_services.countPendingRows, id);
    if (!self)
        co_return;
    // Cleared before the signal, so a slot may start another sync straight away.
    m_isSyncing = false;
    Q_EMIT manualSyncFinished(result, pending);
}

QCoro::Task<void> DashboardFlows::checkLaunchNotices()
{
    QPointer<DashboardFlows> self(this);
    if (!m_services.readSettings)
        co_return;
    std::optional<QHash<QString, QString>> settings;
    try {
        auto read = co_await withTimeout(m_services.readSettings(launchNoticeKeys()), m_services.timings.noticeReadLimit);
        if (read)
            settings = std::move(*read);
    } catch (const std::exception &) {
        co_return;
    }
    if (!self || !settings)
        co_return;
    const QHash<QString, QString> &s = *settings;
    // For the picture and its target the log says only whether they are set, not what they hold.
    diag(QStringLiteral("[Dashboard] Notice config: keys=") + QString::number(s.size()) + QStringLiteral(", popup_status=")
         + s.value(QStringLiteral("popup_image_status")) + QStringLiteral(", image=")
         + (s.value(QStringLiteral("popup_image")).isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
         + QStringLiteral(", action_type=") + s.value(QStringLiteral("popup_action_type")) + QStringLiteral(", action=")
         + (s.value(QStringLiteral("popup_image_click_value")).isEmpty() ? QStringLiteral("false") : QStringLiteral("true")));
    // Keeps a missing key apart from an empty value, although isSwitchedOn() takes both as off.
    auto valueOf = [&s](const char *key) -> std::optional<QString> {
        auto it = s.find(QString::fromLatin1(key));
        if (it == s.end())
            return std::nullopt;
        return *it;
    };
    const QString noticeText = s.value(QStringLiteral("notice_text")).trimmed();
    if (isSwitchedOn(valueOf("notice_status")) && !noticeText.isEmpty())
        Q_EMIT noticeDue(noticeText);
    // noticeDue runs its directly connected slots before returning, and one of them may have
    // closed the dashboard.
    if (!self)
        co_return;
    const QString image = s.value(QStringLiteral("popup_image")).trimmed();
    if (isSwitchedOn(valueOf("popup_image_status")) && !image.isEmpty() && !m_imagePopupShown) {
        // Marked before the signal, so the picture is announced at most once in the life of this
        // object, even if the notices are checked again.
        m_imagePopupShown = true;
        Q_EMIT imageNoticeDue(image, s.value(QStringLiteral("popup_image_click_value")).trimmed(),
                              s.value(QStringLiteral("popup_action_type")).trimmed().toLower());
    }
}

// Keeps its errors to itself, so that refreshData() goes on to the backup and the currency refresh
// when the reminders cannot be read.
QCoro::Task<void> DashboardFlows::rereadReminders()
{
    QPointer<DashboardFlows> self(this);
    try {
        QSet<int> ids = co_await m_services.pendingReminderIds();
        if (!self)
            co_return;
        // The set is replaced as a whole and before the signal, so listeners see the new ids.
        m_pendingReminderIds = std::move(ids);
        Q_EMIT remindersChanged();
    } catch (const std::exception &e) {
        // The cards keep the reminder marks they had.
        diag(QStringLiteral("[Dashboard] Reading the reminders failed: ") + whatOf(e));
    }
}

} // namespace vk
