#pragma once

#include "app/database/row_guard.h"
#include "app/services/api_service.h"
#include "app/services/sync_hooks.h"
#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vk {

// One waiting coroutine of the engine (an immediate operation of a row, a backup
// waiting for a run); opened when its turn comes.
class WaitGate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

class ApiClient;
class ConnectivityMonitor;
class DBHelper;
class PreferenceStore;

// Timings of the engine's own triggers; tests scale them down.
struct SyncTimings {
    std::chrono::milliseconds debounce{1500};
    std::chrono::milliseconds period{30000};
};

struct SyncServiceOptions {
    DBHelper *db = nullptr;                              // null: DBHelper::instance()
    ApiClient *api = nullptr;                            // null: the process's client at each call
    std::shared_ptr<PreferenceStore> preferences{};      // null: the process store
    std::shared_ptr<ConnectivityMonitor> connectivity{}; // null: the registered one (none: online)
    SyncTimings timings{};
    int pushSliceRows = 500; // rows per batch request
};

// Named flags of a run request.
struct SyncFlags {
    bool force = false;           // run although automatic backup is off
    bool forceFullBackup = false; // the same, and push every row instead of the pending ones
};

// What became of a run request. `done` is a run that went to its end (rows may still be
// pending), `queued` a request folded into the rerun of a running run, `skipped` a request
// refused because automatic backup is off, `failed` everything else (no user, offline,
// guest, an error).
enum class SyncOutcome { done, queued, skipped, failed };

struct SyncResult {
    SyncOutcome outcome = SyncOutcome::failed;
    qint64 userId = 0;     // the id the run served (after a reassignment: the server's)
    int pendingAfter = -1; // done: rows still pending afterwards
    QString reason{};      // skipped or failed: why, for diagnostics and messages
    bool preferencesFailed = false; // failed because the preference store could not be used

    // The yes/no answer of the original contract: true for done, queued and skipped.
    bool accepted() const { return outcome != SyncOutcome::failed; }
    // Everything is on the server.
    bool clean() const { return outcome == SyncOutcome::done && pendingAfter == 0; }
};

// What became of a restore: `stoppedPending` kept the local rows because `pending` of
// them still wait to reach the server.
enum class RestoreOutcome { restored, stoppedPending, failed };

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::failed;
    int pending = 0;
};

// Local id -> server id of the user's categories and parties. `complete` tells that both
// server tables answered; `localCatIds`/`localPartyIds` are the user's local ids then.
struct ServerIdMaps {
    QHash<qint64, qint64> cats{};
    QHash<qint64, qint64> parties{};
    bool complete = false;
    QSet<qint64> localCatIds{};
    QSet<qint64> localPartyIds{};
};

// The server form of a local row, or none to hold the row back for a later push.
using ServerFormFn = std::function<std::optional<RowMap>(const RowMap &localRow)>;

// Mirrors a signed-in user's ledger and profile with the server: full runs (single
// flight with one remembered rerun), the integrity check, immediate pushes and deletes,
// profile push and pull, backup and restore. Never throws to callers; reports through
// results, diagnostic lines and the status preferences.
class SyncService : public QObject, public SyncHooks {
    Q_OBJECT
public:
    explicit SyncService(SyncServiceOptions options = {}, QObject *parent = nullptr);
    ~SyncService() override;

    // The process's engine, made on first use and never released.
    static SyncService &instance();

    // Called after a pull or a reconcile changed local data (reloads of the holders).
    std::function<void()> onDataChanged;
    // Whether the signed-in user is the guest, asked besides `is_guest_mode` (the
    // sign-in state installs it).
    std::function<bool()> isGuestSession;

    QCoro::Task<bool> isOnline();

    // Triggers.
    void scheduleAutoBackup(qint64 userId) override;
    void startPeriodicSync();
    void stopPeriodicSync() { m_periodicTimer.stop(); }
    QCoro::Task<void> checkIntegrityAndSync(qint64 userId) override;

    // One run. The boolean form answers as the screens expect (true for done, queued
    // and skipped); runSync tells them apart.
    QCoro::Task<bool> syncPendingChanges(qint64 userId, SyncFlags flags = {});
    QCoro::Task<SyncResult> runSync(qint64 userId, SyncFlags flags = {});

    // Right after a local change.
    QCoro::Task<void> immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId) override;
    // By id alone: the row is the one the id holds when called.
    QCoro::Task<void> immediateDelete(qint64 id, QString table, qint64 userId) override;
    QCoro::Task<void> immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId) override;

    // Backup waits for a running run and then does its own full push.
    QCoro::Task<bool> backupToCloud(qint64 userId);
    QCoro::Task<SyncResult> backupToCloudResult(qint64 userId);
    QCoro::Task<bool> restoreFromCloud(qint64 userId, std::optional<QString> email);
    QCoro::Task<RestoreResult> restoreFromCloudResult(qint64 userId, std::optional<QString> email);

    // Profile.
    QCoro::Task<qint64> pendingProfileUserId();
    QCoro::Task<void> queueProfileSync(qint64 userId);
    QCoro::Task<bool> syncProfileNow(qint64 userId);
    QCoro::Task<bool> pullProfile(qint64 userId);
    QCoro::Task<qint64> _ensureUserOnServer(qint64 userId);

    // Steps of a run, callable on their own.
    QCoro::Task<bool> _syncTable(QString table, qint64 userId, bool full, QHash<qint64, qint64> catServerIds = {},
                                 QHash<qint64, qint64> partyServerIds = {});
    QCoro::Task<ServerIdMaps> _fetchServerIdMaps(qint64 userId);
    QCoro::Task<int> _pullTable(QString table, qint64 userId, QHash<qint64, qint64> &partyMap,
                                QHash<qint64, qint64> &catMap);
    QCoro::Task<void> _reconcileDeletes(QString table, qint64 userId);
    QCoro::Task<bool> _deleteServerRowByUuid(QString table, QString uuid);

    // The server form of a local row (no `id`, no `sync_status`; a transaction's keys
    // translated where the maps know them).
    static RowMap _modelToMap(const QString &table, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                              const QHash<qint64, qint64> &partyMap);
    static RowMap _remapTransactionFks(RowMap serverRow, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                       const QHash<qint64, qint64> &partyMap);
    static std::optional<qint64> _parseRowId(const RowValue &value);

    bool isRunning() const { return m_syncRunning; }
    bool isRerunQueued() const { return m_rerunQueued; }
    bool debouncePending() const { return m_debounceTimer.isActive(); }
    // Operations of this engine still under way (for an orderly shutdown).
    int activeOperations() const { return m_active; }
    const SyncTimings &timings() const { return m_timings; }

    // The fixed local-only address of the offline guest.
    static QString guestEmail();

Q_SIGNALS:
    // A run finished (its flags are already cleared).
    void runFinished();
    // A run found the user under another id on the server and moved the local rows.
    void userIdReassigned(qint64 oldUserId, qint64 newUserId);

private:
    struct BatchResult {
        bool complete = false;    // every sent row was listed by the server
        QSet<QString> synced{};   // uuids the server listed
        QList<RowMap> sentRows{}; // local rows that went into the batch
    };
    struct LocalRowInfo {
        std::optional<qint64> id{};
        QString status{};
        std::optional<QString> updatedAt{};
    };
    struct LocalIndex {
        QHash<QString, LocalRowInfo> byUuid{};
        QSet<qint64> ids{};
    };

    QCoro::Task<BatchResult> _syncUpsertBatch(QList<RowMap> rows, QString table, ServerFormFn form);
    QCoro::Task<QSet<QString>> _syncUpsertPerRow(QList<RowMap> rows, QString table, ServerFormFn form);
    QCoro::Task<void> dropServerOrphans(QString table, qint64 userId, QSet<QString> pushed);
    QCoro::Task<bool> syncTableWith(QString table, qint64 userId, bool full, ServerIdMaps maps);
    ServerFormFn serverFormFor(const QString &table, const ServerIdMaps &maps) const;
    QCoro::Task<void> dropLostKeys(RowList &rows, const ServerIdMaps &maps);
    QCoro::Task<void> leaveOutOutrankedRows(QString table, qint64 userId, RowList &rows);
    QCoro::Task<void> dropEntryOfDeletedParty(QString uuid);
    QCoro::Task<bool> serverRowGone(QString table, qint64 serverId);
    QCoro::Task<SyncResult> runBody(qint64 userId, SyncFlags flags);
    QCoro::Task<LocalIndex> localIndex(QString table, qint64 userId);
    QCoro::Task<qint64> writePulledRow(QString table, RowMap serverRow, qint64 userId, std::optional<qint64> id,
                                       QString status, std::optional<RowGuard> onlyIf = {});
    QCoro::Task<bool> requeueIfNewer(QString table, QString uuid, LocalRowInfo local, QString serverStamp,
                                     qint64 userId);
    QCoro::Task<int> requeueRowsNewerThan(QString table, qint64 userId, RowList server);
    QCoro::Task<bool> recoveryNeeded(QString table, qint64 userId);
    QCoro::Task<void> waitForIdle();
    QCoro::Task<SyncResult> runAfterIdle(qint64 userId, SyncFlags flags);
    QCoro::Task<void> writeSuccessTimes(qint64 userId);
    struct PendingNow {
        int rows = 0;
        bool settled = true; // false: rows kept changing while they were counted
        // Nothing pending, and no row written since that was counted: "backed up" holds.
        bool clear() const { return rows == 0 && settled; }
    };
    QCoro::Task<PendingNow> pendingNow(qint64 userId);
    struct RowTurn;
    QCoro::Task<std::unique_ptr<RowTurn>> waitRowTurn(QString table, qint64 id);
    QCoro::Task<RowsReply> queryByNumber(QString table, QString column, qint64 value, bool orderById);
    QString serverText(const QString &text) const;
    QCoro::Task<void> periodicTick();
    QCoro::Task<void> onConnectivityRestored();
    void callDataChanged();

    DBHelper &db() const;
    ApiClient &api() const;
    PreferenceStore &prefs() const;
    bool isGuest();
    static bool isGuestAddress(const QString &email);
    QCoro::Task<bool> servesAccount(qint64 userId);
    QCoro::Task<void> noteIfAccountLost(qint64 userId);

    DBHelper *m_db = nullptr;
    ApiClient *m_api = nullptr;
    std::shared_ptr<PreferenceStore> m_prefs;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    SyncTimings m_timings;
    qsizetype m_pushSliceRows = 500;

    QTimer m_debounceTimer;
    QTimer m_periodicTimer;
    qint64 m_debounceUserId = 0;
    bool m_syncRunning = false;
    bool m_rerunQueued = false;
    bool m_pushEverything = false; // a full push sends rows the server lacks too (new user id, lost account)
    bool m_runSawAccount = false;  // this run found the user row on the server before pushing
    bool m_pushLeftRows = false;   // this run's pushes left rows off the server
    QSet<qint64> m_accountLost;    // users whose server account was found gone, until a full push
    bool m_flushing = false;       // a restore's flush is under way: it pushes only what is pending
    int m_active = 0;
    // table#id of rows with an immediate operation under way -> the operations waiting
    QHash<QString, QList<QPointer<WaitGate>>> m_rowQueues;
    QList<QPointer<WaitGate>> m_idleGates; // waiting for the running run to end
    QSet<QString> m_deletedOnServer; // table/uuid of rows this engine deleted on the server
    struct PullState {
        bool active = false;          // a run's pull phase is under way
        QHash<QString, bool> gone{};  // "table/server id" -> the server answered no such row
    };
    PullState m_pull; // of the run under way; empty outside a run

    friend struct ActiveGuard;
};

} // namespace vk
