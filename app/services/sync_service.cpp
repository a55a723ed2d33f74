#include "app/services/sync_service.h"

#include "app/database/db_helper.h"
#include "app/models/map_read.h"
#include "app/services/api_service.h"
#include "app/services/sync_merge.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/number_format.h"
#include "app/utils/redaction.h"
#include "app/utils/time_stamps.h"
#include "platform/connectivity_monitor.h"
#include "platform/platform.h"
#include "platform/services.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vk {

namespace {

const QString kCategories = QStringLiteral("categories");
const QString kParties = QStringLiteral("parties");
const QString kTransactions = QStringLiteral("transactions");
const QString kNotes = QStringLiteral("notes");
const QString kUsers = QStringLiteral("users");

const QString kSynced = QStringLiteral("synced");
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kPendingUpdate = QStringLiteral("pending_update");
const QString kPendingDelete = QStringLiteral("pending_delete");

// Rows this engine deleted on the server, remembered for the process's life.
constexpr qsizetype kDeletedMemory = 100000;

const QString kLastSyncUserId = QStringLiteral("last_sync_user_id");
const QString kLastSyncedUrl = QStringLiteral("last_synced_url");
const QString kLastSyncTime = QStringLiteral("last_sync_time");
const QString kLastBackupTime = QStringLiteral("last_backup_time");
const QString kLastRestoreTime = QStringLiteral("last_restore_time");
const QString kLastSyncError = QStringLiteral("last_sync_error");
const QString kIsGuestMode = QStringLiteral("is_guest_mode");
const QString kAutoBackup = QStringLiteral("auto_backup_enabled");
const QString kPendingProfile = QStringLiteral("pending_profile_user_id");

// g++ 12 cannot range over a braced list inside a coroutine; these stand in.
const QStringList kLedgerTables{kCategories, kParties, kTransactions, kNotes};
const QStringList kRecoveryTables{kParties, kNotes, kCategories};
const QStringList kIdMapTables{kCategories, kParties};
const QStringList kKeyColumns{QStringLiteral("party_id"), QStringLiteral("category_id")};
const QStringList kAdminOnlyUserFields{QStringLiteral("role"), QStringLiteral("status"), QStringLiteral("user_plan"),
                                       QStringLiteral("plan_expire")};

// Where a run's error surfaced; C++ keeps no stack trace of its own.
const QString kRunTrace = QStringLiteral("    at SyncService::syncPendingChanges");
const QString kBackupTrace = QStringLiteral("    at SyncService::backupToCloud");
const QString kRestoreTrace = QStringLiteral("    at SyncService::restoreFromCloud");

QString num(qint64 v)
{
    return QString::number(v);
}

// Errors can carry a server's text; secrets never reach a line or a status text.
QString errorText(const std::exception &e)
{
    return redactSecrets(QString::fromUtf8(e.what()));
}

QString textOf(const RowMap &m, const QString &key)
{
    return mapread::text(m, key).value_or(QString());
}

QString statusOf(const RowMap &m)
{
    return mapread::text(m, QStringLiteral("sync_status")).value_or(kSynced);
}

int localOffset()
{
    const auto &c = clock();
    return c.utcOffsetSeconds(c.nowMicros());
}

// Local time as ISO-8601 without a zone ("2026-03-05T13:04:09.120").
QString localIsoNow()
{
    const auto &c = clock();
    const Micros now = c.nowMicros();
    QString s = formatLocalStamp(now, c.utcOffsetSeconds(now));
    if (s.size() > 10)
        s[10] = QLatin1Char('T');
    return s;
}

QList<SyncMark> oneMark(const QString &uuid, const QString &updatedAt)
{
    return QList<SyncMark>{SyncMark{uuid, updatedAt}};
}

// One "=" condition, as every query of the engine sends.
QList<RowCondition> where(const QString &column, RowValue value)
{
    return QList<RowCondition>{RowCondition{column, QStringLiteral("="), std::move(value)}};
}

// The user's own profile push never carries the fields only the administration writes.
RowMap profileForServer(const UserModel &user)
{
    RowMap m = user.toMap(true);
    for (const QString &key : kAdminOnlyUserFields)
        m.remove(key);
    return m;
}

QCoro::Task<RowList> queryOrThrow(ApiClient &api, QString table, QList<RowCondition> conditions)
{
    RowsReply reply = co_await api.queryConditionRows(std::move(conditions), table);
    if (!reply.answered())
        throw std::runtime_error(QString(QStringLiteral("no answer from the server") +
                                         (reply.error.isEmpty()
                                              ? QString()
                                              : QStringLiteral(": ") + redactSecrets(reply.error, {api.getApiKey()})))
                                     .toStdString());
    co_return std::move(*reply.rows);
}

} // namespace

// Counts an operation for as long as its coroutine frame lives.
struct ActiveGuard {
    explicit ActiveGuard(SyncService *s) : service(s) { ++service->m_active; }
    ~ActiveGuard() { --service->m_active; }
    ActiveGuard(const ActiveGuard &) = delete;
    ActiveGuard &operator=(const ActiveGuard &) = delete;
    SyncService *service;
};

SyncService::SyncService(SyncServiceOptions options, QObject *parent)
    : QObject(parent), m_db(options.db), m_api(options.api), m_prefs(std::move(options.preferences)),
      m_connectivity(std::move(options.connectivity)), m_timings(options.timings),
      m_pushSliceRows(std::max(1, options.pushSliceRows))
{
    if (!m_db)
        m_db = &DBHelper::instance();
    if (!m_connectivity)
        m_connectivity = Platform::get<ConnectivityMonitor>();

    m_debounceTimer.setSingleShot(true);
    connect(&m_debounceTimer, &QTimer::timeout, this,
            [this] { detach(checkIntegrityAndSync(m_debounceUserId), QStringLiteral("Sync")); });
    connect(&m_periodicTimer, &QTimer::timeout, this, [this] { detach(periodicTick(), QStringLiteral("Sync")); });
    if (m_connectivity) {
        connect(m_connectivity.get(), &ConnectivityMonitor::connectivityChanged, this,
                [this](const QList<ConnectionKind> &kinds) {
                    if (!vk::isOffline(kinds))
                        detach(onConnectivityRestored(), QStringLiteral("Sync"));
                });
    }
}

SyncService::~SyncService() = default;

SyncService &SyncService::instance()
{
    static auto *service = new SyncService;
    return *service;
}

QString SyncService::guestEmail()
{
    return QStringLiteral("guest@offline.local");
}

DBHelper &SyncService::db() const
{
    return *m_db;
}

ApiClient &SyncService::api() const
{
    return m_api ? *m_api : ApiService::client();
}

PreferenceStore &SyncService::prefs() const
{
    return m_prefs ? *m_prefs : preferences();
}

bool SyncService::isGuest()
{
    if (isGuestSession && isGuestSession())
        return true;
    return prefs().getBool(kIsGuestMode).value_or(false);
}

bool SyncService::isGuestAddress(const QString &email)
{
    return email.toLower().contains(guestEmail());
}

QCoro::Task<bool> SyncService::servesAccount(qint64 userId)
{
    // The guest's id 1 is a real account on the server: a session without a signed-in
    // account of its own sends nothing to the form API.
    if (userId <= 0 || isGuest())
        co_return false;
    const auto user = co_await db().getUserById(userId);
    co_return user && !user->email.isEmpty() && !isGuestAddress(user->email);
}

void SyncService::callDataChanged()
{
    if (!onDataChanged)
        return;
    try {
        onDataChanged();
    } catch (...) {
        // The reload reports its own failures.
    }
}

QString SyncService::serverText(const QString &text) const
{
    return redactSecrets(text, {api().getApiKey()});
}

QCoro::Task<RowsReply> SyncService::queryByNumber(QString table, QString column, qint64 value, bool orderById)
{
    // The restore's queries carry the id as a JSON number, not as its text.
    const QJsonObject condition{{QStringLiteral("columnName"), column},
                                {QStringLiteral("condition"), QStringLiteral("=")},
                                {QStringLiteral("columnValue"), value}};
    QJsonObject request{{QStringLiteral("tableName"), table}, {QStringLiteral("conditions"), QJsonArray{condition}}};
    if (orderById)
        request.insert(QStringLiteral("orderBy"),
                       QJsonArray{QJsonObject{{QStringLiteral("columnName"), QStringLiteral("id")},
                                              {QStringLiteral("condition"), QStringLiteral("ASC")}}});
    const ApiReply reply = co_await api().request(std::move(request), QStringLiteral("GetConditionRows"));
    RowsReply out;
    if (auto rows = reply.rows()) {
        out.rows = std::move(*rows);
        co_return out;
    }
    const QString failed = reply.failedText();
    out.error = failed.isEmpty() ? QStringLiteral("Unexpected reply: ") + reply.toText() : failed;
    co_return out;
}

namespace {
void openLater(const QPointer<WaitGate> &gate)
{
    QMetaObject::invokeMethod(
        gate, [gate] {
            if (gate)
                Q_EMIT gate->opened();
        },
        Qt::QueuedConnection);
}
} // namespace

// The immediate operations of one row follow each other: a delete never overtakes the
// upsert still under way for the same row. Each waiter has its own gate, opened in turn.
struct SyncService::RowTurn {
    RowTurn(SyncService *s, QString k) : service(s), key(std::move(k)) {}
    ~RowTurn()
    {
        auto it = service->m_rowQueues.find(key);
        if (it == service->m_rowQueues.end())
            return;
        while (!it->isEmpty()) {
            // The next in line resumes from the event loop, not inside this destructor.
            const QPointer<WaitGate> next = it->takeFirst();
            if (next) {
                openLater(next);
                return;
            }
        }
        service->m_rowQueues.erase(it);
    }
    RowTurn(const RowTurn &) = delete;
    RowTurn &operator=(const RowTurn &) = delete;
    SyncService *service;
    QString key;
};

QCoro::Task<std::unique_ptr<SyncService::RowTurn>> SyncService::waitRowTurn(QString table, qint64 id)
{
    const QString key = table + QLatin1Char('#') + num(id);
    auto it = m_rowQueues.find(key);
    if (it == m_rowQueues.end()) {
        m_rowQueues.insert(key, {}); // this one goes at once; later ones queue
    } else {
        auto gate = std::make_unique<WaitGate>();
        it->append(gate.get());
        co_await qCoro(gate.get(), &WaitGate::opened);
    }
    co_return std::make_unique<RowTurn>(this, key);
}

// ---------------------------------------------------------------------------
// Triggers

QCoro::Task<bool> SyncService::isOnline()
{
    if (!m_connectivity)
        co_return true;
    try {
        const auto kinds = co_await m_connectivity->checkConnectivity();
        if (!kinds)
            co_return true;
        co_return !vk::isOffline(*kinds);
    } catch (...) {
        co_return true;
    }
}

void SyncService::scheduleAutoBackup(qint64 userId)
{
    m_debounceUserId = userId;
    m_debounceTimer.start(m_timings.debounce);
}

void SyncService::startPeriodicSync()
{
    m_periodicTimer.start(m_timings.period);
}

QCoro::Task<void> SyncService::periodicTick()
{
    const ActiveGuard active(this);
    if (m_syncRunning)
        co_return;
    try {
        if (isGuest())
            co_return;
        const qint64 userId = prefs().getInt(kLastSyncUserId).value_or(0);
        if (userId < 1)
            co_return;
        co_await checkIntegrityAndSync(userId);
    } catch (...) {
    }
}

QCoro::Task<void> SyncService::onConnectivityRestored()
{
    const ActiveGuard active(this);
    try {
        const qint64 userId = prefs().getInt(kLastSyncUserId).value_or(0);
        if (userId < 1)
            co_return;
        diag(QStringLiteral("[Sync] Internet restored. Triggering integrity check for userId=") + num(userId) +
             QStringLiteral("."));
        co_await checkIntegrityAndSync(userId);
        const qint64 pending = co_await pendingProfileUserId();
        co_await syncProfileNow(pending);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Background reconnect sync failed: ") + errorText(e));
    }
}

QCoro::Task<bool> SyncService::recoveryNeeded(QString table, qint64 userId)
{
    bool haveLocal = false;
    if (table == kParties)
        haveLocal = !(co_await db().getParties(userId, true)).isEmpty();
    else if (table == kNotes)
        haveLocal = !(co_await db().getNotes(userId)).isEmpty();
    else
        haveLocal = !(co_await db().getCategories(userId)).isEmpty();
    if (!haveLocal)
        co_return false;
    RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("user_id"), num(userId)), table);
    if (!reply.answered()) {
        // No answer is not an empty table: nothing is forced on it.
        diag(QStringLiteral("[Sync] Server unreachable checking ") + table + QStringLiteral(": ") +
             serverText(reply.error));
        co_return false;
    }
    if (!reply.rows->isEmpty())
        co_return false;
    diag(QStringLiteral("[Sync] Server missing ") + table + QStringLiteral(" for user ") + num(userId) +
         QStringLiteral(". Forcing recovery push."));
    co_return true;
}

QCoro::Task<void> SyncService::checkIntegrityAndSync(qint64 userId)
{
    const ActiveGuard active(this);
    if (userId <= 0)
        co_return;
    if (!co_await isOnline())
        co_return;
    bool failedStep = false;
    try {
        if (!co_await servesAccount(userId)) {
            // The run itself says why (guest mode) and sends nothing.
            co_await runSync(userId, {});
            co_return;
        }
        prefs().setInt(kLastSyncUserId, userId);
        const QString current = api().getUrl();
        const std::optional<QString> last = prefs().getString(kLastSyncedUrl);
        bool forced = false;
        if (last && last->trimmed() != current.trimmed()) {
            diag(QStringLiteral("[Sync] Server URL changed from ") + *last + QStringLiteral(" to ") + current +
                 QStringLiteral(". Forcing full sync."));
            forced = true;
        }
        if (!forced && m_accountLost.contains(userId)) {
            diag(QStringLiteral("[Sync] Server lost the account of user ") + num(userId) +
                 QStringLiteral(". Forcing recovery push."));
            forced = true;
        }
        for (const QString &table : kRecoveryTables) {
            if (forced)
                break;
            forced = co_await recoveryNeeded(table, userId);
        }
        const SyncResult result = co_await runSync(userId, {.force = false, .forceFullBackup = forced});
        // Only a run that really happened may record the address as served: a queued
        // or skipped request has not pushed anything to it.
        if (result.outcome == SyncOutcome::done && (forced || !last))
            prefs().setString(kLastSyncedUrl, current);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] checkIntegrityAndSync error: ") + errorText(e));
        failedStep = true;
    }
    if (failedStep)
        co_await runSync(userId, {});
}

// ---------------------------------------------------------------------------
// Runs

QCoro::Task<bool> SyncService::syncPendingChanges(qint64 userId, SyncFlags flags)
{
    const SyncResult result = co_await runSync(userId, flags);
    co_return result.accepted();
}

QCoro::Task<SyncResult> SyncService::runSync(qint64 userId, SyncFlags flags)
{
    const ActiveGuard active(this);
    SyncResult result;
    result.userId = userId;
    if (userId <= 0) {
        result.reason = QStringLiteral("no user");
        co_return result;
    }
    try {
        prefs().setInt(kLastSyncUserId, userId);
        if (!co_await isOnline()) {
            diag(QStringLiteral("[Sync] Device is offline. Changes kept locally."));
            try {
                const int pending = co_await db().countPendingSyncRows(userId);
                prefs().setString(kLastSyncError, QStringLiteral("Device offline — ") + num(pending) +
                                                      QStringLiteral(" change(s) waiting on this device."));
            } catch (...) {
            }
            result.reason = QStringLiteral("offline");
            co_return result;
        }
        if (isGuest()) {
            diag(QStringLiteral("[Sync] Guest mode active. Skipping cloud sync."));
            prefs().setString(kLastSyncError, QStringLiteral("Guest mode — sign in to back up."));
            result.reason = QStringLiteral("guest");
            co_return result;
        }
        if (!prefs().getBool(kAutoBackup).value_or(true) && !flags.force && !flags.forceFullBackup) {
            diag(QStringLiteral("[Sync] Auto-backup is disabled in settings."));
            result.outcome = SyncOutcome::skipped;
            result.reason = QStringLiteral("auto-backup off");
            co_return result;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Preferences unavailable: ") + errorText(e));
        result.reason = errorText(e);
        result.preferencesFailed = dynamic_cast<const PreferenceError *>(&e) != nullptr;
        co_return result;
    }
    // No wait between the test and the set: two requests never both start a run.
    if (m_syncRunning) {
        diag(QStringLiteral("[Sync] Sync already in progress, queuing next run."));
        m_rerunQueued = true;
        result.outcome = SyncOutcome::queued;
        co_return result;
    }
    m_syncRunning = true;
    result = co_await runBody(userId, flags);
    m_syncRunning = false;
    const QList<QPointer<WaitGate>> idle = std::exchange(m_idleGates, {});
    for (const QPointer<WaitGate> &gate : idle)
        openLater(gate);
    if (m_rerunQueued) {
        m_rerunQueued = false;
        scheduleAutoBackup(result.userId);
    }
    Q_EMIT runFinished();
    co_return result;
}

QCoro::Task<SyncResult> SyncService::runBody(qint64 userId, SyncFlags flags)
{
    SyncResult result;
    result.userId = userId;
    bool full = flags.forceFullBackup;
    try {
        diag(QStringLiteral("[Sync] ") + (full ? QStringLiteral("FULL") : QStringLiteral("Incremental")) +
             QStringLiteral(" sync running for userId=") + num(userId) + QStringLiteral("..."));

        // An id whose user row is gone (moved to the server's id, or signed out) must
        // not pull whatever account the server keeps under it.
        if (!(co_await db().getUserById(userId))) {
            diag(QStringLiteral("[Sync] No local user row for userId=") + num(userId) +
                 QStringLiteral("; run stopped."));
            result.reason = QStringLiteral("no local user");
            co_return result;
        }

        m_runSawAccount = false;
        const qint64 runUser = co_await _ensureUserOnServer(userId);
        // The server still files this device's rows under the old id: every row goes up
        // again under the new one before anything is pulled, and nothing is reconciled
        // against a server copy that cannot be complete yet.
        const bool reassigned = runUser != userId;
        if (reassigned) {
            result.userId = runUser;
            prefs().setInt(kLastSyncUserId, runUser);
            full = true;
        }
        // A user row this device sent itself (the server had lost the account) tells
        // nothing of the account's other rows: only a user row the server held before
        // this run pushed anything may let reconcile delete. Until a full push has put
        // every row back, rows missing on the server are lost there, not deleted.
        const bool accountLost = m_accountLost.contains(userId) || m_accountLost.contains(runUser);
        const bool mayReconcile = m_runSawAccount && !accountLost && !reassigned;
        // Every run but a restore's flush puts the lost rows back at once.
        if (accountLost && !m_flushing)
            full = true;
        m_pushEverything = reassigned || (accountLost && full);
        m_pushLeftRows = false;

        QStringList pushFailed;
        const auto pushPair = [&](QString a, QString b, ServerIdMaps mapsA) -> QCoro::Task<void> {
            try {
                auto first = syncTableWith(a, runUser, full, mapsA);
                auto second = syncTableWith(b, runUser, full, {});
                if (!co_await std::move(first))
                    pushFailed.append(a);
                if (!co_await std::move(second))
                    pushFailed.append(b);
            } catch (const std::exception &e) {
                diag(QStringLiteral("[Sync] Failed to push ") + a + QLatin1Char('/') + b + QStringLiteral(": ") +
                     errorText(e));
                pushFailed.append({a, b});
            }
        };
        auto firstPhase = pushPair(kCategories, kParties, ServerIdMaps{});
        co_await std::move(firstPhase);
        const ServerIdMaps maps = co_await _fetchServerIdMaps(runUser);
        auto secondPhase = pushPair(kTransactions, kNotes, maps);
        co_await std::move(secondPhase);
        const bool pushOk = pushFailed.isEmpty();
        if (accountLost && full && pushOk && !m_pushLeftRows) {
            const auto user = co_await db().getUserById(runUser);
            if (user && co_await api().createOrUpdateUser(profileForServer(*user))) {
                m_accountLost.remove(userId);
                m_accountLost.remove(runUser);
                if ((co_await pendingProfileUserId()) == runUser)
                    prefs().remove(kPendingProfile); // that push was this one
                diag(QStringLiteral("[Sync] Every row of userId=") + num(runUser) +
                     QStringLiteral(" is on the server again."));
            }
        }

        m_pushEverything = false;
        QHash<qint64, qint64> partyMap;
        QHash<qint64, qint64> catMap;
        int merged = 0;
        QStringList pullFailed;
        m_pull = {};
        m_pull.active = true;
        for (const QString &table : kLedgerTables) {
            bool pulled = false;
            try {
                merged += co_await _pullTable(table, runUser, partyMap, catMap);
                pulled = true;
            } catch (const std::exception &e) {
                diag(QStringLiteral("[Sync] Failed to pull table ") + table + QStringLiteral(": ") + errorText(e));
                pullFailed.append(table);
            }
            if (!pushOk || !pulled || !mayReconcile)
                continue;
            try {
                if ((co_await db().getPendingSyncRows(table, runUser)).isEmpty())
                    co_await _reconcileDeletes(table, runUser);
            } catch (const std::exception &e) {
                diag(QStringLiteral("[Sync] Reconcile skipped for ") + table + QStringLiteral(": ") + errorText(e));
            }
        }

        m_pull = {};

        const bool profilePulled = co_await pullProfile(runUser);
        if (merged > 0 || profilePulled) {
            diag(QStringLiteral("[Sync] Pull merged ") + num(merged) + QStringLiteral(" row(s)") +
                 (profilePulled ? QStringLiteral(" + profile") : QString()) + QStringLiteral("; refreshing UI."));
            callDataChanged();
        }

        const PendingNow after = co_await pendingNow(runUser);
        const int pending = after.rows;
        result.pendingAfter = pending;
        if (!pushFailed.isEmpty() || !pullFailed.isEmpty()) {
            // Not a completed sync: no time is recorded and no one is told it went well.
            QStringList what;
            if (!pushFailed.isEmpty())
                what.append(QStringLiteral("push failed for ") + pushFailed.join(QStringLiteral(", ")));
            if (!pullFailed.isEmpty())
                what.append(QStringLiteral("pull failed for ") + pullFailed.join(QStringLiteral(", ")));
            result.reason = what.join(QStringLiteral("; "));
            diag(QStringLiteral("[Sync] Sync not completed for userId=") + num(runUser) + QStringLiteral(": ") +
                 result.reason + QStringLiteral("."));
            prefs().setString(kLastSyncError, QStringLiteral("Sync error: ") + result.reason.left(180));
            co_return result;
        }
        const QString now = localIsoNow();
        prefs().setString(kLastSyncTime, now);
        if (pending > 0) {
            prefs().setString(kLastSyncError,
                              num(pending) + QStringLiteral(" change(s) still on this device. Retry backup."));
            diag(QStringLiteral("[Sync] Completed with ") + num(pending) +
                 QStringLiteral(" rows still pending for userId=") + num(runUser) + QStringLiteral("."));
        } else {
            if (after.clear())
                prefs().setString(kLastBackupTime, now);
            prefs().setString(kLastSyncError, QString());
            diag(QStringLiteral("[Sync] Sync completed successfully for userId=") + num(runUser) + QStringLiteral("."));
        }
        result.outcome = SyncOutcome::done;
    } catch (const std::exception &e) {
        const QString error = errorText(e);
        diag(QStringLiteral("[Sync] Exception during sync: ") + error + QLatin1Char('\n') + kRunTrace);
        try {
            prefs().setString(kLastSyncError, QStringLiteral("Sync error: ") + error.left(180));
        } catch (...) {
        }
        result.outcome = SyncOutcome::failed;
        result.reason = error;
        result.preferencesFailed = dynamic_cast<const PreferenceError *>(&e) != nullptr;
    }
    co_return result;
}

// ---------------------------------------------------------------------------
// Push

QCoro::Task<bool> SyncService::_syncTable(QString table, qint64 userId, bool full, QHash<qint64, qint64> catServerIds,
                                          QHash<qint64, qint64> partyServerIds)
{
    ServerIdMaps maps;
    maps.cats = std::move(catServerIds);
    maps.parties = std::move(partyServerIds);
    co_return co_await syncTableWith(std::move(table), userId, full, std::move(maps));
}

QCoro::Task<bool> SyncService::syncTableWith(QString table, qint64 userId, bool full, ServerIdMaps maps)
{
    try {
        diag(QStringLiteral("[Sync] ") + (full ? QStringLiteral("FULL") : QStringLiteral("Incremental")) +
             QStringLiteral(" sync for ") + table + QStringLiteral(" (user=") + num(userId) + QStringLiteral(")..."));

        const RowList pending = co_await db().getPendingSyncRows(table, userId);
        RowList deletes;
        for (const RowMap &row : pending)
            if (statusOf(row) == kPendingDelete)
                deletes.append(row);
        if (!deletes.isEmpty())
            diag(QStringLiteral("[Sync] Processing ") + num(deletes.size()) + QStringLiteral(" pending deletes for ") +
                 table + QStringLiteral("."));
        for (const RowMap &row : deletes) {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (!uuid.isEmpty()) {
                if (co_await _deleteServerRowByUuid(table, uuid))
                    co_await db().hardDeleteByUuid(table, uuid);
                else
                    diag(QStringLiteral("[Sync] Server delete failed for ") + table + QStringLiteral(" uuid=") + uuid +
                         QStringLiteral(" — retry later."));
            } else if (const auto id = _parseRowId(row.value(QStringLiteral("id")))) {
                co_await db().hardDeleteRow(table, *id);
            }
        }

        RowList rows;
        if (full) {
            rows = co_await db().getAllRowsForUser(table, userId);
        } else {
            const RowList fresh = co_await db().getPendingSyncRows(table, userId);
            for (const RowMap &row : fresh) {
                const QString status = statusOf(row);
                if (status == kPendingInsert || status == kPendingUpdate)
                    rows.append(row);
            }
        }
        if (rows.isEmpty()) {
            diag(QStringLiteral("[Sync] No rows to push for ") + table + QStringLiteral("."));
            co_return true;
        }
        if (full) {
            co_await leaveOutOutrankedRows(table, userId, rows);
            if (rows.isEmpty())
                co_return true;
        }
        diag(QStringLiteral("[Sync] Pushing ") + num(rows.size()) + QStringLiteral(" rows for ") + table +
             QStringLiteral("."));
        if (table == kTransactions && maps.complete)
            co_await dropLostKeys(rows, maps);

        const ServerFormFn form = serverFormFor(table, maps);
        const BatchResult batch = co_await _syncUpsertBatch(rows, table, form);
        QSet<QString> accepted = batch.synced;
        if (!batch.complete) {
            RowList rest;
            for (const RowMap &row : batch.sentRows)
                if (!batch.synced.contains(textOf(row, QStringLiteral("uuid"))))
                    rest.append(row);
            accepted.unite(co_await _syncUpsertPerRow(rest, table, form));
        }
        if (accepted.size() < rows.size())
            m_pushLeftRows = true; // some rows are still not on the server
        co_await dropServerOrphans(table, userId, accepted);
        co_return true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Table ") + table + QStringLiteral(" failed: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<void> SyncService::leaveOutOutrankedRows(QString table, qint64 userId, RowList &rows)
{
    // A full push sends synced rows too. One whose server copy carries a later edit
    // (made elsewhere, not pulled here yet) would overwrite that edit with an older one;
    // one the server no longer has, while it has others, was deleted elsewhere (the
    // reconcile takes it off here) and would come back. An empty table is a server that
    // lost its rows, and rows just moved to a new user id are not under it yet, nor are
    // the rows of an account the server lost: then everything goes up. Without an answer the push goes on as it was.
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("user_id"), num(userId)), table);
    if (!reply.answered())
        co_return;
    QHash<QString, QString> serverStamps;
    serverStamps.reserve(reply.rows->size());
    for (const RowMap &row : *reply.rows)
        serverStamps.insert(textOf(row, QStringLiteral("uuid")),
                            mapread::text(row, QStringLiteral("updated_at")).value_or(QString()));
    const bool missingWasDeleted = !serverStamps.isEmpty() && !m_pushEverything;
    const int offset = localOffset();
    RowList kept;
    kept.reserve(rows.size());
    for (RowMap &row : rows) {
        if (statusOf(row) == kSynced) {
            const auto server = serverStamps.constFind(textOf(row, QStringLiteral("uuid")));
            if (server == serverStamps.cend() ? missingWasDeleted
                                              : serverRowWins(kSynced, mapread::text(row, QStringLiteral("updated_at")),
                                                              *server, offset))
                continue;
        }
        kept.append(std::move(row));
    }
    if (kept.size() < rows.size())
        diag(QStringLiteral("[Sync] Full push for ") + table + QStringLiteral(" leaves out ") +
             num(rows.size() - kept.size()) + QStringLiteral(" synced row(s) the server holds in a later version or no longer has."));
    rows = std::move(kept);
}

QCoro::Task<void> SyncService::dropLostKeys(RowList &rows, const ServerIdMaps &maps)
{
    // A key that names no row here and none on the server names a party or category
    // deleted on another device: sent as it is, it would name whatever server row has
    // that id. A party's delete takes its entries, so the entry goes with it (here and
    // on the server, where an earlier push may have put it); an entry of a deleted
    // category goes on without that key, as a new version the others take.
    RowList kept;
    kept.reserve(rows.size());
    bool repaired = false;
    for (RowMap &row : rows) {
        const auto key = [&](const char *column) { return _parseRowId(row.value(QString::fromLatin1(column))); };
        // The maps may be older than the row (it was read after the run's other pushes):
        // a key the maps do not know is lost only when no local row holds it now.
        const auto partyKey = key("party_id");
        bool lostParty = partyKey && !maps.parties.contains(*partyKey) && !maps.localPartyIds.contains(*partyKey);
        if (lostParty)
            lostParty = !(co_await db().getRowById(kParties, *partyKey));
        const auto catKey = key("category_id");
        bool lostCat = catKey && !maps.cats.contains(*catKey) && !maps.localCatIds.contains(*catKey);
        if (lostCat)
            lostCat = !(co_await db().getRowById(kCategories, *catKey));
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (lostParty) {
            auto drop = dropEntryOfDeletedParty(uuid);
            co_await std::move(drop);
            repaired = true;
            continue;
        }
        if (lostCat) {
            // Only the key changes: the stamps and the status stay, so an older copy
            // dropping its key never outranks a later edit made on another device.
            TransactionModel entry = TransactionModel::fromMap(row);
            entry.categoryId = std::nullopt;
            // Only over the copy read for this push: an edit made since stays, and the
            // next run looks at it.
            const RowGuard read{statusOf(row), mapread::text(row, QStringLiteral("updated_at"))};
            const WriteOptions asRead{.keepServerStamps = true, .onlyIf = read};
            auto write = db().updateTransaction(entry, asRead);
            if (co_await std::move(write) == 0)
                continue;
            repaired = true;
            diag(QStringLiteral("[Sync] Entry ") + uuid +
                 QStringLiteral(" named a category that is gone; it goes on without it."));
            if (const auto fresh = co_await db().getRowByUuid(kTransactions, uuid))
                row = *fresh;
        }
        kept.append(row);
    }
    rows = std::move(kept);
    // The holders show the rows as they now are, so a screen never saves the old key back.
    if (repaired)
        callDataChanged();
}

QCoro::Task<void> SyncService::dropEntryOfDeletedParty(QString uuid)
{
    diag(QStringLiteral("[Sync] Entry ") + uuid +
         QStringLiteral(" belongs to a party deleted on another device; it goes with it."));
    const bool gone = co_await _deleteServerRowByUuid(kTransactions, uuid);
    if (gone)
        co_await db().hardDeleteByUuid(kTransactions, uuid);
}

ServerFormFn SyncService::serverFormFor(const QString &table, const ServerIdMaps &maps) const
{
    return [table, maps](const RowMap &row) -> std::optional<RowMap> {
        RowMap form = _modelToMap(table, row, maps.cats, maps.parties);
        if (table != kTransactions)
            return form;
        // A key whose row exists here but has no server id yet would reach the server as
        // a local id, which there names some other row: the entry waits for it instead.
        // A key the maps cannot translate never goes out as a local id.
        const auto waits = [&](const char *column, const QHash<qint64, qint64> &map) {
            const auto local = _parseRowId(row.value(QString::fromLatin1(column)));
            return local && !map.contains(*local);
        };
        const char *what = nullptr;
        if (waits("party_id", maps.parties))
            what = "party";
        else if (waits("category_id", maps.cats))
            what = "category";
        if (!what)
            return form;
        diag(QStringLiteral("[Sync] Holding transactions row ") + textOf(row, QStringLiteral("uuid")) +
             QStringLiteral(" until its ") + QString::fromLatin1(what) + QStringLiteral(" is on the server."));
        return std::nullopt;
    };
}

QCoro::Task<SyncService::BatchResult> SyncService::_syncUpsertBatch(QList<RowMap> rows, QString table,
                                                                    ServerFormFn form)
{
    BatchResult result;
    if (rows.isEmpty()) {
        result.complete = true;
        co_return result;
    }
    RowList batch;
    QList<SyncMark> marks;
    for (const RowMap &row : rows) {
        try {
            // The local uuid names the row; a record read from a row without one would
            // invent a fresh uuid on every push.
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (uuid.isEmpty()) {
                diag(QStringLiteral("[Sync] Skipping ") + table + QStringLiteral(" row without uuid."));
                continue;
            }
            std::optional<RowMap> serverRow = form(row);
            if (!serverRow)
                continue;
            serverRow->set(QStringLiteral("uuid"), uuid);
            batch.append(std::move(*serverRow));
            marks.append(SyncMark{uuid, textOf(row, QStringLiteral("updated_at"))});
            result.sentRows.append(row);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] Skipping malformed ") + table + QStringLiteral(" row: ") + errorText(e));
        }
    }
    if (batch.isEmpty()) {
        result.complete = true;
        co_return result;
    }
    // From here a copy may reach the server whatever the answer says (a request given
    // up on can still land). A row removed since it was read stays out of the batch.
    QStringList outgoing;
    outgoing.reserve(marks.size());
    for (const SyncMark &mark : std::as_const(marks))
        outgoing.append(mark.uuid);
    const QSet<QString> live = co_await db().markRowsAsSent(table, outgoing);
    if (live.size() < marks.size()) {
        RowList keptBatch;
        QList<SyncMark> keptMarks;
        RowList keptSent;
        for (qsizetype i = 0; i < marks.size(); ++i)
            if (live.contains(marks[i].uuid)) {
                keptBatch.append(batch[i]);
                keptMarks.append(marks[i]);
                keptSent.append(result.sentRows[i]);
            }
        batch = std::move(keptBatch);
        marks = std::move(keptMarks);
        result.sentRows = std::move(keptSent);
        if (batch.isEmpty()) {
            result.complete = true;
            co_return result;
        }
    }
    // Slices keep each request within what a form endpoint accepts. A slice answered
    // with fewer uuids than it carried marks nothing: a server that lists rows it did
    // not keep cannot be taken at its word for any of them, so each of its rows goes
    // again singly and is marked only by its own answer. A slice not answered at all
    // goes the same way.
    QList<SyncMark> listed;
    qsizetype listedCount = 0;
    bool answered = false;
    for (qsizetype start = 0; start < batch.size(); start += m_pushSliceRows) {
        const RowList slice = batch.mid(start, m_pushSliceRows);
        const std::optional<QSet<QString>> synced = co_await api().syncRows(slice, table);
        if (!synced)
            continue;
        answered = true;
        const QList<SyncMark> sliceMarks = marks.mid(start, m_pushSliceRows);
        qsizetype inSlice = 0;
        for (const SyncMark &mark : sliceMarks)
            inSlice += synced->contains(mark.uuid) ? 1 : 0;
        listedCount += inSlice;
        if (inSlice < sliceMarks.size())
            continue;
        listed.append(sliceMarks);
        for (const SyncMark &mark : sliceMarks)
            result.synced.insert(mark.uuid);
    }
    if (answered && listed.size() < marks.size())
        diag(QStringLiteral("[Sync] Batch partial for ") + table + QStringLiteral(" (") + num(listedCount) +
             QLatin1Char('/') + num(marks.size()) + QStringLiteral(") — falling back to per-row."));
    // Only rows not changed since they were read.
    if (!listed.isEmpty())
        co_await db().markRowsAsSyncedByUuid(table, listed);
    result.complete = listed.size() == marks.size();
    co_return result;
}

QCoro::Task<QSet<QString>> SyncService::_syncUpsertPerRow(QList<RowMap> rows, QString table, ServerFormFn form)
{
    QSet<QString> accepted;
    for (const RowMap &row : rows) {
        try {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (uuid.isEmpty())
                continue;
            std::optional<RowMap> serverRow = form(row);
            if (!serverRow)
                continue;
            serverRow->set(QStringLiteral("uuid"), uuid);
            const QStringList one{uuid};
            if (!(co_await db().markRowsAsSent(table, one)).contains(uuid))
                continue; // deleted here since the batch went out
            if (co_await api().insertOrUpdateRow(*serverRow, table)) {
                accepted.insert(uuid);
                co_await db().markRowsAsSyncedByUuid(table, oneMark(uuid, textOf(row, QStringLiteral("updated_at"))));
            }
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row failed, continuing with next: ") +
                 errorText(e));
        }
    }
    co_return accepted;
}

QCoro::Task<void> SyncService::dropServerOrphans(QString table, qint64 userId, QSet<QString> pushed)
{
    if (pushed.isEmpty())
        co_return;
    // A row removed here while its push was on the way (a never-synced row deleted by
    // the user) now exists only on the server: take it off again, or the next pull
    // brings the deleted row back.
    const LocalIndex local = co_await localIndex(table, userId);
    for (const QString &uuid : pushed) {
        if (local.byUuid.contains(uuid))
            continue;
        if (!co_await _deleteServerRowByUuid(table, uuid))
            diag(QStringLiteral("[Sync] Could not take deleted ") + table + QStringLiteral(" row ") + uuid +
                 QStringLiteral(" off the server."));
    }
}

QCoro::Task<SyncService::LocalIndex> SyncService::localIndex(QString table, qint64 userId)
{
    LocalIndex index;
    const RowList live = co_await db().getAllRowsForUser(table, userId);
    const RowList pending = co_await db().getPendingSyncRows(table, userId);
    const auto add = [&index](const RowMap &row) {
        const auto id = _parseRowId(row.value(QStringLiteral("id")));
        if (id)
            index.ids.insert(*id);
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (!uuid.isEmpty())
            index.byUuid.insert(uuid,
                                LocalRowInfo{id, statusOf(row), mapread::text(row, QStringLiteral("updated_at"))});
    };
    for (const RowMap &row : live)
        add(row);
    for (const RowMap &row : pending)
        if (statusOf(row) == kPendingDelete)
            add(row);
    co_return index;
}

QCoro::Task<ServerIdMaps> SyncService::_fetchServerIdMaps(qint64 userId)
{
    ServerIdMaps maps;
    try {
        for (const QString &table : kIdMapTables) {
            const RowList server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
            const LocalIndex local = co_await localIndex(table, userId);
            QHash<qint64, qint64> &map = table == kCategories ? maps.cats : maps.parties;
            (table == kCategories ? maps.localCatIds : maps.localPartyIds) = local.ids;
            for (const RowMap &row : server) {
                const QString uuid = textOf(row, QStringLiteral("uuid"));
                const auto serverId = _parseRowId(row.value(QStringLiteral("id")));
                if (uuid.isEmpty() || !serverId)
                    continue;
                const auto it = local.byUuid.constFind(uuid);
                if (it != local.byUuid.cend() && it->id)
                    map.insert(*it->id, *serverId);
            }
        }
        maps.complete = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Server-id map fetch failed: ") + errorText(e));
    }
    co_return maps;
}

RowMap SyncService::_modelToMap(const QString &table, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                const QHash<qint64, qint64> &partyMap)
{
    RowMap m;
    if (table == kCategories)
        m = CategoryModel::fromMap(localRow).toMap(true);
    else if (table == kParties)
        m = PartyModel::fromMap(localRow).toMap(true);
    else if (table == kTransactions)
        m = TransactionModel::fromMap(localRow).toMap(true);
    else if (table == kNotes)
        m = NoteModel::fromMap(localRow).toMap(true);
    else
        throw std::invalid_argument("not a ledger table: " + table.toStdString());
    m.remove(QStringLiteral("id"));
    if (table == kTransactions)
        m = _remapTransactionFks(std::move(m), localRow, catMap, partyMap);
    return m;
}

RowMap SyncService::_remapTransactionFks(RowMap serverRow, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                         const QHash<qint64, qint64> &partyMap)
{
    if (const auto party = _parseRowId(localRow.value(QStringLiteral("party_id"))); party && partyMap.contains(*party))
        serverRow.set(QStringLiteral("party_id"), partyMap.value(*party));
    if (const auto cat = _parseRowId(localRow.value(QStringLiteral("category_id"))); cat && catMap.contains(*cat))
        serverRow.set(QStringLiteral("category_id"), catMap.value(*cat));
    return serverRow;
}

std::optional<qint64> SyncService::_parseRowId(const RowValue &value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.isInt())
        return value.intValue();
    const auto real = parseFiniteReal(*value.textForm());
    if (!real || std::fabs(*real) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(*real));
}

// ---------------------------------------------------------------------------
// Pull

namespace {
// A server row as its record type writes it here: the local id and owner, this status,
// the server's stamps kept.
RowMap pulledRecord(const QString &table, const RowMap &serverRow, qint64 userId, std::optional<qint64> id,
                    const QString &status)
{
    const auto local = [&](auto record) {
        record.id = id;
        record.userId = userId;
        record.syncStatus = status;
        return record.toMap();
    };
    if (table == kCategories)
        return local(CategoryModel::fromMap(serverRow));
    if (table == kParties)
        return local(PartyModel::fromMap(serverRow));
    if (table == kTransactions)
        return local(TransactionModel::fromMap(serverRow));
    return local(NoteModel::fromMap(serverRow));
}
} // namespace

QCoro::Task<qint64> SyncService::writePulledRow(QString table, RowMap serverRow, qint64 userId,
                                                std::optional<qint64> id, QString status,
                                                std::optional<RowGuard> onlyIf)
{
    // Pulled rows keep the server's stamps, so a later edit elsewhere still wins here.
    QList<PulledWrite> one{PulledWrite{pulledRecord(table, serverRow, userId, id, status), std::move(onlyIf)}};
    const QList<PulledWriteResult> written = co_await db().writePulledRecords(table, userId, std::move(one));
    if (!written.first().error.isEmpty())
        throw std::runtime_error(written.first().error.toStdString());
    co_return written.first().id;
}

QCoro::Task<int> SyncService::_pullTable(QString table, qint64 userId, QHash<qint64, qint64> &partyMap,
                                         QHash<qint64, qint64> &catMap)
{
    const RowList server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
    if (server.isEmpty())
        co_return 0;
    // One read of the local rows; lookups by uuid stay in memory.
    LocalIndex local = co_await localIndex(table, userId);
    const int offset = localOffset();
    int inserts = 0;
    int updates = 0;
    QHash<qint64, qint64> *idMap = table == kCategories ? &catMap : (table == kParties ? &partyMap : nullptr);
    // The page's writes go in one transaction (one durable commit, not one per row),
    // after the rows are decided; a uuid seen twice writes what came before it first.
    struct Deferred {
        QString uuid;
        std::optional<qint64> serverId;
        bool insert = false;
    };
    QList<PulledWrite> writes;
    QList<Deferred> deferred;
    QSet<QString> deferredUuids;
    const auto writePage = [&]() -> QCoro::Task<void> {
        if (writes.isEmpty())
            co_return;
        const QList<PulledWriteResult> results =
            co_await db().writePulledRecords(table, userId, std::exchange(writes, {}));
        const QList<Deferred> done = std::exchange(deferred, {});
        deferredUuids.clear();
        for (qsizetype i = 0; i < results.size() && i < done.size(); ++i) {
            const PulledWriteResult &r = results[i];
            const Deferred &d = done[i];
            if (!r.error.isEmpty()) {
                local.byUuid.remove(d.uuid);
                diag(QStringLiteral("[Sync] Pull row failed for ") + table + QStringLiteral(": ") + r.error);
                continue;
            }
            if (!d.insert) {
                updates += r.id != 0 ? 1 : 0;
                continue;
            }
            if (idMap && d.serverId)
                idMap->insert(*d.serverId, r.id);
            local.byUuid[d.uuid].id = r.id;
            ++inserts;
        }
    };
    for (const RowMap &row : server) {
        try {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (uuid.isEmpty())
                continue;
            if (deferredUuids.contains(uuid)) {
                auto flush = writePage();
                co_await std::move(flush);
            }
            if (m_deletedOnServer.contains(table + QLatin1Char('/') + uuid) && !local.byUuid.contains(uuid)) {
                // Deleted from here, and a write of it that was still on its way (a
                // request given up on that landed after all) put it back: delete again.
                co_await _deleteServerRowByUuid(table, uuid);
                continue;
            }
            const auto serverId = _parseRowId(row.value(QStringLiteral("id")));
            RowMap incoming = row;
            if (table == kTransactions) {
                // A key not mapped yet waits for a later run, unless the server says the
                // row it names is gone (deleted on another device): then the entry comes
                // without it, or it would never reach this device.
                bool waits = false;
                bool partyGone = false;
                for (const QString &column : kKeyColumns) {
                    const bool party = column == QLatin1String("party_id");
                    const auto key = _parseRowId(row.value(column));
                    if (!key)
                        continue;
                    const QHash<qint64, qint64> &map = party ? partyMap : catMap;
                    if (map.contains(*key)) {
                        incoming.set(column, map.value(*key));
                    } else if (co_await serverRowGone(party ? kParties : kCategories, *key)) {
                        partyGone = partyGone || party;
                        incoming.set(column, RowValue());
                    } else {
                        waits = true;
                    }
                }
                if (partyGone) {
                    // Its party was deleted elsewhere, after the party's entries had been
                    // taken off the server: it goes the way of the others. A local edit
                    // still pending goes the same way when it is pushed.
                    const auto mine = local.byUuid.constFind(uuid);
                    if (mine == local.byUuid.cend() || mine->status == kSynced) {
                        auto drop = dropEntryOfDeletedParty(uuid);
                        co_await std::move(drop);
                    }
                    continue;
                }
                if (waits)
                    continue;
            }
            const auto found = local.byUuid.constFind(uuid);
            if (found == local.byUuid.cend()) {
                writes.append(PulledWrite{pulledRecord(table, incoming, userId, serverId, kSynced), std::nullopt});
                deferred.append(Deferred{uuid, serverId, true});
                deferredUuids.insert(uuid);
                local.byUuid.insert(
                    uuid, LocalRowInfo{serverId, kSynced, mapread::text(incoming, QStringLiteral("updated_at"))});
                continue;
            }
            const LocalRowInfo info = *found;
            if (!info.id)
                continue;
            if (idMap && serverId)
                idMap->insert(*serverId, *info.id);
            // No stamp is like an empty one: the local row stays, so the same server
            // version is not merged again on every run.
            const QString serverStamp = mapread::text(row, QStringLiteral("updated_at")).value_or(QString());
            if (!serverRowWins(info.status, info.updatedAt, serverStamp, offset)) {
                auto requeue = requeueIfNewer(table, uuid, info, serverStamp, userId);
                co_await std::move(requeue);
                continue;
            }
            // Only over the synced copy the index saw, checked in the write itself: the
            // user may edit or delete the row while this pull works on it.
            const RowGuard unchanged{kSynced, info.updatedAt};
            writes.append(PulledWrite{pulledRecord(table, incoming, userId, info.id, kSynced), unchanged});
            deferred.append(Deferred{uuid, serverId, false});
            deferredUuids.insert(uuid);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] Pull row failed for ") + table + QStringLiteral(": ") + errorText(e));
        }
    }
    auto lastPage = writePage();
    co_await std::move(lastPage);
    if (inserts + updates > 0)
        diag(QStringLiteral("[Sync] Pulled ") + table + QStringLiteral(": +") + num(inserts) + QStringLiteral(" ~") +
             num(updates) + QStringLiteral("."));
    co_return inserts + updates;
}

QCoro::Task<bool> SyncService::requeueIfNewer(QString table, QString uuid, LocalRowInfo local, QString serverStamp,
                                              qint64 userId)
{
    // The server holds an older copy than this synced row (another device pushed an
    // edit made before this one, or a push given up on landed late): the later edit
    // goes up again, if the row is still that synced copy.
    if (!local.id || local.status != kSynced || !localRowIsNewer(local.updatedAt, serverStamp, localOffset()))
        co_return false;
    const auto current = co_await db().getRowByUuid(table, uuid);
    if (!current)
        co_return false;
    const RowGuard unchanged{kSynced, local.updatedAt};
    auto write = writePulledRow(table, *current, userId, local.id, kPendingUpdate, unchanged);
    if (co_await std::move(write) == 0)
        co_return false;
    diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row ") + uuid +
         QStringLiteral(" is newer here than on the server; it goes up again."));
    co_return true;
}

QCoro::Task<int> SyncService::requeueRowsNewerThan(QString table, qint64 userId, RowList server)
{
    const LocalIndex local = co_await localIndex(table, userId);
    int requeued = 0;
    for (const RowMap &row : server) {
        const auto found = local.byUuid.constFind(textOf(row, QStringLiteral("uuid")));
        if (found == local.byUuid.cend())
            continue;
        const QString stamp = mapread::text(row, QStringLiteral("updated_at")).value_or(QString());
        auto requeue = requeueIfNewer(table, found.key(), *found, stamp, userId);
        if (co_await std::move(requeue))
            ++requeued;
    }
    co_return requeued;
}

QCoro::Task<bool> SyncService::serverRowGone(QString table, qint64 serverId)
{
    // Asked once per run and key; only a real empty answer counts as gone.
    const QString key = table + QLatin1Char('/') + num(serverId);
    if (const auto it = m_pull.gone.constFind(key); it != m_pull.gone.cend())
        co_return *it;
    if (!m_pull.active)
        co_return false;
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("id"), num(serverId)), table);
    const bool gone = reply.answered() && reply.rows->isEmpty();
    m_pull.gone.insert(key, gone);
    co_return gone;
}

QCoro::Task<void> SyncService::_reconcileDeletes(QString table, qint64 userId)
{
    // The local set is read before the server's answer, so a row pushed and marked in
    // between is never taken for one deleted elsewhere.
    const QSet<QString> localSynced = co_await db().getSyncedUuids(table, userId);
    if (localSynced.isEmpty())
        co_return;
    const RowList server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
    if (server.isEmpty()) {
        const RowsReply canary = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
        if (!canary.answered()) {
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table + QStringLiteral(": canary failed."));
            co_return;
        }
        if (canary.rows->isEmpty()) {
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table + QStringLiteral(": server unreachable."));
            co_return;
        }
    }
    QSet<QString> serverUuids;
    for (const RowMap &row : server) {
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (uuid.isEmpty()) {
            // A row the answer cannot name makes the whole answer unfit to delete by.
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table +
                 QStringLiteral(": server answer has rows without uuid."));
            co_return;
        }
        serverUuids.insert(uuid);
    }
    int removed = 0;
    for (const QString &uuid : localSynced) {
        if (serverUuids.contains(uuid))
            continue;
        co_await db().hardDeleteByUuid(table, uuid);
        ++removed;
    }
    if (removed > 0) {
        diag(QStringLiteral("[Sync] Reconciled ") + num(removed) + QStringLiteral(" deleted ") + table +
             QStringLiteral(" row(s) from other devices."));
        callDataChanged();
    }
}

QCoro::Task<bool> SyncService::_deleteServerRowByUuid(QString table, QString uuid)
{
    if (uuid.isEmpty())
        co_return false;
    if (table == kParties) {
        try {
            const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("uuid"), uuid), kParties);
            if (reply.answered() && !reply.rows->isEmpty())
                if (const auto serverId = _parseRowId(reply.rows->first().value(QStringLiteral("id"))))
                    co_await api().deleteRow(QStringLiteral("party_id"), num(*serverId), kTransactions);
        } catch (...) {
        }
        try {
            const auto local = co_await db().getRowByUuid(kParties, uuid);
            if (local)
                if (const auto localId = _parseRowId(local->value(QStringLiteral("id")))) {
                    const QStringList uuids = co_await db().getTransactionUuidsByPartyId(*localId);
                    for (const QString &t : uuids)
                        co_await api().deleteRow(QStringLiteral("uuid"), t, kTransactions);
                }
        } catch (...) {
        }
    }
    try {
        bool gone = co_await api().deleteRow(QStringLiteral("uuid"), uuid, table);
        if (!gone) {
            // Gone only when the server answers that no such row is left.
            const RowsReply check = co_await api().queryConditionRows(where(QStringLiteral("uuid"), uuid), table);
            gone = check.answered() && check.rows->isEmpty();
        }
        if (gone && m_deletedOnServer.size() < kDeletedMemory)
            m_deletedOnServer.insert(table + QLatin1Char('/') + uuid);
        co_return gone;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Server delete by uuid failed for ") + table + QStringLiteral(": ") + errorText(e));
        co_return false;
    }
}

// ---------------------------------------------------------------------------
// Profile

QCoro::Task<qint64> SyncService::pendingProfileUserId()
{
    try {
        co_return prefs().getInt(kPendingProfile).value_or(0);
    } catch (...) {
        co_return 0;
    }
}

QCoro::Task<void> SyncService::queueProfileSync(qint64 userId)
{
    if (userId <= 0)
        co_return;
    try {
        prefs().setInt(kPendingProfile, userId);
    } catch (...) {
    }
    co_await syncProfileNow(userId);
}

QCoro::Task<bool> SyncService::syncProfileNow(qint64 userId)
{
    const ActiveGuard active(this);
    if (userId <= 0)
        co_return false;
    const auto dropPending = [this] {
        try {
            prefs().remove(kPendingProfile);
        } catch (...) {
        }
    };
    try {
        if (!co_await isOnline())
            co_return false;
        if (isGuest()) {
            dropPending();
            co_return true;
        }
        const auto user = co_await db().getUserById(userId);
        if (!user || isGuestAddress(user->email)) {
            dropPending();
            co_return true;
        }
        co_await noteIfAccountLost(userId);
        if (m_accountLost.contains(userId)) {
            // The user row marks the account as whole on the server; a full run puts it
            // back after the rows.
            try {
                prefs().setInt(kPendingProfile, userId);
            } catch (...) {
            }
            diag(QStringLiteral("[Sync] Profile push waits until every row of userId=") + num(userId) +
                 QStringLiteral(" is on the server again."));
            co_return false;
        }
        if (co_await api().createOrUpdateUser(profileForServer(*user))) {
            dropPending();
            diag(QStringLiteral("[Sync] Profile synced for userId=") + num(userId) + QStringLiteral("."));
            co_return true;
        }
        diag(QStringLiteral("[Sync] Profile push failed — stays queued for userId=") + num(userId) +
             QStringLiteral("."));
        co_return false;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Profile sync failed (stays queued): ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> SyncService::pullProfile(qint64 userId)
{
    const ActiveGuard active(this);
    if (userId <= 0)
        co_return false;
    try {
        if (!co_await isOnline())
            co_return false;
        if ((co_await pendingProfileUserId()) != 0)
            co_return false; // a local change waiting to go up always wins
        if (!co_await servesAccount(userId))
            co_return false;
        const auto local = co_await db().getUserById(userId);
        if (!local)
            co_return false;
        const RowsReply byId = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
        std::optional<RowMap> row;
        if (byId.answered() && !byId.rows->isEmpty())
            row = byId.rows->first();
        if (!row && !local->email.isEmpty()) {
            try {
                row = co_await api().getUserByEmail(local->email);
            } catch (...) {
            }
        }
        if (!row)
            co_return false;
        // The record would read a missing stamp as now; the raw text decides.
        const QString serverStamp = mapread::text(*row, QStringLiteral("updated_at")).value_or(QString());
        const UserModel server = UserModel::fromMap(*row);
        if (!serverProfileWins(local->updatedAt, serverStamp, localOffset()))
            co_return false;
        co_await db().updateUser(server, WriteOptions{.keepServerStamps = true});
        diag(QStringLiteral("[Sync] Profile pulled from server (newer)."));
        co_return true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Profile pull failed: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<void> SyncService::noteIfAccountLost(qint64 userId)
{
    // Asked before this device sends the user row: a server that answers it holds no
    // such user has lost the account (an operator's restore of an older backup).
    if (m_accountLost.contains(userId))
        co_return;
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
    if (!reply.answered() || !reply.rows->isEmpty())
        co_return;
    // Only an account this device has synced rows of can have been lost there.
    bool synced = false;
    for (const QString &table : kLedgerTables)
        if (!synced)
            synced = !(co_await db().getSyncedUuids(table, userId)).isEmpty();
    if (!synced)
        co_return;
    m_accountLost.insert(userId);
    diag(QStringLiteral("[Sync] The server holds no account for userId=") + num(userId) +
         QStringLiteral("; nothing is reconciled and the user row waits until every row is on it again."));
}

QCoro::Task<qint64> SyncService::_ensureUserOnServer(qint64 userId)
{
    try {
        const auto local = co_await db().getUserById(userId);
        if (!local || local->email.isEmpty() || isGuestAddress(local->email))
            co_return userId;
        const auto found = co_await api().getUserByEmail(local->email);
        if (!found) {
            // A lost account's user row goes back last, once every row is there again
            // (see runBody): until then no device takes the server's tables for whole.
            co_await noteIfAccountLost(userId);
            if (!m_accountLost.contains(userId))
                co_await api().createOrUpdateUser(profileForServer(*local));
            co_return userId;
        }
        m_runSawAccount = true;
        const UserModel server = UserModel::fromMap(*found);
        // Only a real server id names the account; 0 or below is no id at all.
        if (!server.id || *server.id <= 0 || *server.id == userId)
            co_return userId;
        const qint64 newId = *server.id;
        co_await db().reassignLocalUserId(userId, newId);
        co_await db().insertUser(server, WriteOptions{.keepServerStamps = true});
        diag(QStringLiteral("[Sync] Local user id ") + num(userId) + QStringLiteral(" reassigned to server id ") +
             num(newId) + QStringLiteral("."));
        Q_EMIT userIdReassigned(userId, newId);
        co_return newId;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] User repair failed: ") + errorText(e));
        co_return userId;
    }
}

// ---------------------------------------------------------------------------
// Immediate push and delete

QCoro::Task<SyncService::PendingNow> SyncService::pendingNow(qint64 userId)
{
    // The worker may write a row after counting and before the count is read here (a
    // screen's edit, another coroutine's re-queue): a zero is trusted only when no row
    // was written since the count was asked for, so "backed up" never follows a write.
    PendingNow now;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint64 mark = db().changeMark();
        now.rows = co_await db().countPendingSyncRows(userId);
        now.settled = db().changeMark() == mark;
        if (now.rows > 0 || now.settled)
            break;
    }
    co_return now;
}

QCoro::Task<void> SyncService::writeSuccessTimes(qint64 userId)
{
    prefs().setInt(kLastSyncUserId, userId);
    const QString now = localIsoNow();
    prefs().setString(kLastSyncTime, now);
    const PendingNow after = co_await pendingNow(userId);
    if (after.clear()) {
        prefs().setString(kLastBackupTime, now);
        prefs().setString(kLastSyncError, QString());
    }
}

QCoro::Task<void> SyncService::immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId)
{
    const ActiveGuard active(this);
    const auto turn = co_await waitRowTurn(table, id);
    const QString label = table + QLatin1Char('#') + num(id);
    try {
        if (!co_await servesAccount(userId))
            co_return;
        if (!co_await isOnline()) {
            diag(QStringLiteral("[Sync] Offline — upsert of ") + label +
                 QStringLiteral(" stays pending for later sync."));
            co_return;
        }
        RowMap form = row;
        form.remove(QStringLiteral("id"));
        const QString uuid = textOf(form, QStringLiteral("uuid"));
        if (table == kTransactions) {
            const ServerIdMaps maps = co_await _fetchServerIdMaps(userId);
            const std::optional<RowMap> translated = serverFormFor(table, maps)(row);
            if (!translated) {
                diag(QStringLiteral("[Sync] Real-time upsert of ") + label +
                     QStringLiteral(" waits for the next sync."));
                co_return;
            }
            form = _remapTransactionFks(std::move(form), row, maps.cats, maps.parties);
        }
        // A row deleted here since it was saved is not sent: its delete follows in turn.
        const QStringList outgoing{uuid};
        if (!uuid.isEmpty() && !(co_await db().markRowsAsSent(table, outgoing)).contains(uuid)) {
            diag(QStringLiteral("[Sync] Real-time upsert of ") + label +
                 QStringLiteral(" not sent: the row is gone or being deleted."));
            co_return;
        }
        if (!co_await api().insertOrUpdateRow(form, table)) {
            diag(QStringLiteral("[Sync] Real-time upsert failed for ") + label +
                 QStringLiteral(" — will retry on next sync."));
            co_return;
        }
        // Marked only while the row is still the one that went up.
        const QString pushedAt = textOf(row, QStringLiteral("updated_at"));
        if (!uuid.isEmpty()) {
            co_await db().markRowsAsSyncedByUuid(table, oneMark(uuid, pushedAt));
            if (!(co_await db().getRowByUuid(table, uuid))) {
                // Deleted here while it was on the way: it must not live on at the server.
                if (!co_await _deleteServerRowByUuid(table, uuid))
                    diag(QStringLiteral("[Sync] Could not take deleted ") + table + QStringLiteral(" row ") + uuid +
                         QStringLiteral(" off the server."));
                co_return;
            }
        } else {
            co_await db().markRowAsSynced(table, id, pushedAt);
        }
        diag(QStringLiteral("[Sync] Real-time upsert: ") + label + QStringLiteral(" pushed to server."));
        co_await writeSuccessTimes(userId);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateUpsert error for ") + label + QStringLiteral(": ") + errorText(e));
    }
}

QCoro::Task<void> SyncService::immediateDelete(qint64 id, QString table, qint64 userId)
{
    const ActiveGuard active(this);
    QString uuid;
    try {
        if (const auto row = co_await db().getRowById(table, id))
            uuid = textOf(*row, QStringLiteral("uuid"));
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateDelete error for ") + table + QLatin1Char('#') + num(id) +
             QStringLiteral(": ") + errorText(e));
        co_return;
    }
    co_await immediateDeleteRow(id, uuid, table, userId);
}

QCoro::Task<void> SyncService::immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId)
{
    const ActiveGuard active(this);
    const auto turn = co_await waitRowTurn(table, id);
    const QString label = table + QLatin1Char('#') + num(id);
    try {
        if (!co_await servesAccount(userId))
            co_return;
        if (!co_await isOnline()) {
            diag(QStringLiteral("[Sync] Offline — delete of ") + label +
                 QStringLiteral(" kept as pending_delete for later sync."));
            co_return;
        }
        if (uuid.isEmpty()) {
            // Never on the server under a name it knows: nothing to send.
            const auto row = co_await db().getRowById(table, id);
            if (row && textOf(*row, QStringLiteral("uuid")).isEmpty())
                co_await db().hardDeleteRow(table, id);
            co_return;
        }
        // By uuid, never by id: the id may hold another row by now. A row already
        // removed here never got to the server, or its push on the way takes it off.
        if (!(co_await db().getRowByUuid(table, uuid)))
            co_return;
        if (!co_await _deleteServerRowByUuid(table, uuid)) {
            diag(QStringLiteral("[Sync] Server delete failed for ") + table + QStringLiteral(" uuid=") + uuid +
                 QStringLiteral(" — will retry on next sync."));
            co_return;
        }
        co_await db().hardDeleteByUuid(table, uuid);
        diag(QStringLiteral("[Sync] Real-time delete: ") + label + QStringLiteral(" removed from server & local DB."));
        co_await writeSuccessTimes(userId);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateDelete error for ") + label + QStringLiteral(": ") + errorText(e));
    }
}

// ---------------------------------------------------------------------------
// Backup and restore

QCoro::Task<void> SyncService::waitForIdle()
{
    // A gate of its own: several coroutines awaiting one signal of the engine is what
    // QCoro cannot take apart safely.
    while (m_syncRunning) {
        auto gate = std::make_unique<WaitGate>();
        m_idleGates.append(gate.get());
        co_await qCoro(gate.get(), &WaitGate::opened);
    }
}

QCoro::Task<SyncResult> SyncService::runAfterIdle(qint64 userId, SyncFlags flags)
{
    // A request made while a run goes would only be folded into its rerun.
    for (int attempt = 0; attempt < 5; ++attempt) {
        co_await waitForIdle();
        SyncResult result = co_await runSync(userId, flags);
        if (result.outcome != SyncOutcome::queued)
            co_return result;
    }
    SyncResult busy;
    busy.userId = userId;
    busy.reason = QStringLiteral("another run kept the engine busy");
    co_return busy;
}

QCoro::Task<bool> SyncService::backupToCloud(qint64 userId)
{
    const SyncResult result = co_await backupToCloudResult(userId);
    co_return result.outcome == SyncOutcome::done;
}

QCoro::Task<SyncResult> SyncService::backupToCloudResult(qint64 userId)
{
    const ActiveGuard active(this);
    SyncResult result;
    result.userId = userId;
    if (!co_await isOnline()) {
        diag(QStringLiteral("[Backup] No internet connection."));
        result.reason = QStringLiteral("offline");
        co_return result;
    }
    try {
        if (!co_await servesAccount(userId)) {
            diag(QStringLiteral("[Backup] No signed-in account; nothing is sent."));
            result.reason = QStringLiteral("no account");
            co_return result;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Backup] Exception during backup: ") + errorText(e) + QLatin1Char('\n') + kBackupTrace);
        result.reason = errorText(e);
        result.preferencesFailed = dynamic_cast<const PreferenceError *>(&e) != nullptr;
        co_return result;
    }
    diag(QStringLiteral("[Backup] Starting full cloud backup for userId=") + num(userId) + QStringLiteral("..."));
    try {
        const qint64 queued = co_await pendingProfileUserId();
        co_await syncProfileNow(queued);
        co_await syncProfileNow(userId);
        result = co_await runAfterIdle(userId, {.force = false, .forceFullBackup = true});
        if (result.outcome != SyncOutcome::done)
            co_return result;
        const QString now = localIsoNow();
        // "Backed up" only when nothing is left on this device, counted again: the run's
        // own count is older than whatever was written since.
        if (result.pendingAfter == 0) {
            const PendingNow after = co_await pendingNow(result.userId);
            if (after.clear())
                prefs().setString(kLastBackupTime, now);
        }
        prefs().setString(kLastSyncTime, now);
        diag(QStringLiteral("[Backup] Full cloud backup finished for userId=") + num(userId) + QStringLiteral("."));
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Backup] Exception during backup: ") + errorText(e) + QLatin1Char('\n') + kBackupTrace);
        result.outcome = SyncOutcome::failed;
        result.reason = errorText(e);
        result.preferencesFailed = dynamic_cast<const PreferenceError *>(&e) != nullptr;
    }
    co_return result;
}

QCoro::Task<bool> SyncService::restoreFromCloud(qint64 userId, std::optional<QString> email)
{
    const RestoreResult result = co_await restoreFromCloudResult(userId, std::move(email));
    co_return result.outcome == RestoreOutcome::restored;
}

QCoro::Task<RestoreResult> SyncService::restoreFromCloudResult(qint64 userId, std::optional<QString> email)
{
    const ActiveGuard active(this);
    const RestoreResult failed;
    const auto stopped = [](int pending) { return RestoreResult{RestoreOutcome::stoppedPending, pending}; };
    if (!co_await isOnline()) {
        diag(QStringLiteral("[Restore] No internet connection."));
        co_return failed;
    }
    try {
        if (!co_await servesAccount(userId)) {
            diag(QStringLiteral("[Restore] No signed-in account; nothing is asked of the server."));
            co_return failed;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Restore] Exception: ") + errorText(e) + QLatin1Char('\n') + kRestoreTrace);
        co_return failed;
    }
    qint64 restoreUser = userId;
    try {
        m_flushing = true;
        const SyncResult flush = co_await runAfterIdle(userId, {.force = true, .forceFullBackup = false});
        m_flushing = false;
        if (flush.outcome == SyncOutcome::done)
            restoreUser = flush.userId;
        else if (flush.outcome == SyncOutcome::failed)
            diag(QStringLiteral("[Restore] Pre-restore flush failed (continuing anyway): ") + flush.reason);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Restore] Pre-restore flush failed (continuing anyway): ") + errorText(e));
    }
    m_flushing = false;

    try {
        // Replacing rows that never reached the server would lose them.
        const int pending = co_await db().countPendingSyncRows(restoreUser);
        if (pending > 0) {
            diag(QStringLiteral("[Restore] ") + num(pending) +
                 QStringLiteral(" change(s) still pending after the flush. Restore stopped to keep them."));
            co_return stopped(pending);
        }

        std::optional<RowMap> userRow;
        const QString mail = email.value_or(QString());
        if (!mail.isEmpty())
            userRow = co_await api().getUserByEmail(mail);
        if (!userRow && restoreUser > 0) {
            const RowsReply byId = co_await queryByNumber(kUsers, QStringLiteral("id"), restoreUser, false);
            if (byId.answered() && !byId.rows->isEmpty())
                userRow = byId.rows->first();
        }
        if (userRow) {
            const UserModel user = UserModel::fromMap(*userRow);
            if (user.id && *user.id != restoreUser) {
                diag(QStringLiteral("[Restore] Server account ") + num(*user.id) + QStringLiteral(" is not userId=") +
                     num(restoreUser) + QStringLiteral(". Restore stopped."));
                co_return failed;
            }
            co_await db().insertUser(user, WriteOptions{.keepServerStamps = true});
            diag(QStringLiteral("[Restore] Restored user profile from server: primaryCurrency=") +
                 num(user.primaryCurrencyId) + QStringLiteral(", secendCurrency=") + num(user.secendCurrencyId));
        }

        const RowsReply currencies = co_await api().queryAllRows(QStringLiteral("currencies"));
        const RowList currencyRows = currencies.rows.value_or(RowList());
        diag(QStringLiteral("[Restore] Got ") + num(currencyRows.size()) + QStringLiteral(" currencies from server."));
        if (!currencyRows.isEmpty()) {
            QList<CurrencyModel> list;
            list.reserve(currencyRows.size());
            for (const RowMap &row : currencyRows)
                list.append(CurrencyModel::fromMap(row));
            co_await db().upsertCurrencies(list);
        }

        QList<RowList> tables;
        for (const QString &table : kLedgerTables) {
            const RowsReply reply =
                co_await queryByNumber(table, QStringLiteral("user_id"), restoreUser, true);
            if (!reply.answered()) {
                // A failed query is not an empty table.
                diag(QStringLiteral("[Restore] Server did not answer for ") + table + QStringLiteral(": ") +
                     serverText(reply.error) + QStringLiteral(". Local data kept."));
                co_return failed;
            }
            // A row deleted from here that a late write put back on the server stays
            // deleted, as the pull would have it; restored, it would live on.
            RowList rows;
            rows.reserve(reply.rows->size());
            QStringList again;
            for (const RowMap &row : *reply.rows) {
                const QString uuid = textOf(row, QStringLiteral("uuid"));
                if (!uuid.isEmpty() && m_deletedOnServer.contains(table + QLatin1Char('/') + uuid))
                    again.append(uuid);
                else
                    rows.append(row);
            }
            for (const QString &uuid : again)
                co_await _deleteServerRowByUuid(table, uuid);
            tables.append(rows);
        }
        diag(QStringLiteral("[Restore] Server returned: Cats=") + num(tables[0].size()) + QStringLiteral(", Parties=") +
             num(tables[1].size()) + QStringLiteral(", Trans=") + num(tables[2].size()) + QStringLiteral(", Notes=") +
             num(tables[3].size()));
        if (tables[0].isEmpty() && tables[1].isEmpty() && tables[2].isEmpty() && tables[3].isEmpty()) {
            diag(QStringLiteral("[Restore] No remote data found for userId=") + num(restoreUser) +
                 QStringLiteral(". Aborting clear to protect local data."));
            co_return failed;
        }
        // Whatever reached the server since it lost the account is only part of it.
        if (m_accountLost.contains(restoreUser)) {
            diag(QStringLiteral("[Restore] The server lost this account's rows for userId=") + num(restoreUser) +
                 QStringLiteral("; its copy is not whole. Aborting clear to protect local data."));
            co_return failed;
        }
        // An older copy may have landed on the server after the flush looked (another
        // device's edit made before this one): restoring it would undo the later edit
        // everywhere. Such rows go up again, and the restore stops as for any change
        // still pending.
        int newer = 0;
        for (qsizetype i = 0; i < kLedgerTables.size(); ++i) {
            auto requeue = requeueRowsNewerThan(kLedgerTables[i], restoreUser, tables[i]);
            newer += co_await std::move(requeue);
        }
        if (newer > 0) {
            diag(QStringLiteral("[Restore] ") + num(newer) +
                 QStringLiteral(" row(s) here are newer than the server's copy. Restore stopped to keep them."));
            co_return stopped(co_await db().countPendingSyncRows(restoreUser));
        }
        diag(QStringLiteral("[Restore] Bulk restoring data for userId=") + num(restoreUser) + QStringLiteral("..."));

        QList<CategoryModel> cats;
        for (const RowMap &row : tables[0]) {
            CategoryModel c = CategoryModel::fromMap(row);
            c.userId = restoreUser;
            c.syncStatus = kSynced;
            cats.append(c);
        }
        QList<PartyModel> parties;
        for (const RowMap &row : tables[1]) {
            PartyModel p = PartyModel::fromMap(row);
            p.userId = restoreUser;
            p.syncStatus = kSynced;
            parties.append(p);
        }
        QList<TransactionModel> trans;
        trans.reserve(tables[2].size());
        for (const RowMap &row : tables[2]) {
            TransactionModel t = TransactionModel::fromMap(row);
            t.userId = restoreUser;
            t.syncStatus = kSynced;
            trans.append(t);
        }
        QList<NoteModel> notes;
        for (const RowMap &row : tables[3]) {
            NoteModel n = NoteModel::fromMap(row);
            n.userId = restoreUser;
            n.syncStatus = kSynced;
            notes.append(n);
        }
        bool changedMeanwhile = false;
        try {
            co_await db().restoreUserData(cats, notes, parties, trans, restoreUser,
                                          RestoreOptions{.refuseWhenPending = true});
        } catch (const DatabaseError &e) {
            if (e.kind() != DatabaseError::Kind::pendingRows)
                throw;
            changedMeanwhile = true;
        }
        if (changedMeanwhile) {
            diag(QStringLiteral("[Restore] Local changes appeared during the restore. Restore stopped to keep them."));
            co_return stopped(co_await db().countPendingSyncRows(restoreUser));
        }
        diag(QStringLiteral("[Restore] Restore complete."));
        prefs().setString(kLastRestoreTime, localIsoNow());
        prefs().setString(kLastSyncTime, localIsoNow());
        co_return RestoreResult{RestoreOutcome::restored, 0};
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Restore] Exception: ") + errorText(e) + QLatin1Char('\n') + kRestoreTrace);
        co_return failed;
    }
}

} // namespace vk
