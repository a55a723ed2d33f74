#pragma once

#include "app/database/row_guard.h"
#include "app/services/api_service.h"
#include "app/services/sync/sync_types.h"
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

class SyncBackup;
class SyncContext;
class SyncDeletes;
class SyncImmediate;
class SyncProfile;
class SyncPull;
class SyncPush;
class SyncTriggers;

// Mirrors a signed-in user's ledger and profile with the server: full runs (single
// flight with one remembered rerun), the integrity check, immediate pushes and deletes,
// profile push and pull, backup and restore. Never throws to callers; reports through
// results, diagnostic lines and the status preferences. The parts live in their own
// classes (app/services/sync/); this one holds them and the order of a run.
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
    void stopPeriodicSync();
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

    bool isRunning() const;
    bool isRerunQueued() const;
    bool debouncePending() const;
    // Operations of this engine still under way (for an orderly shutdown).
    int activeOperations() const;
    const SyncTimings &timings() const;

    // The fixed local-only address of the offline guest.
    static QString guestEmail();

    // The signed-in account changed (a sign-out, a sign-in). Work under way for the one
    // before writes no row and no preference when its answers come, and its debounced
    // run is dropped. Waits for nothing.
    void beginAccountSession();

Q_SIGNALS:
    // A run finished (its flags are already cleared).
    void runFinished();
    // A run found the user under another id on the server and moved the local rows.
    void userIdReassigned(qint64 oldUserId, qint64 newUserId);
    // A party deleted on another device was kept, because an entry of it was written here.
    void partyKeptAfterDelete(QString partyName);

private:
    // The parts and the order of a run. Shared: each task of the engine holds it until
    // it ends, so a task still waiting when the service is freed resumes on live parts,
    // finds the engine closed and keeps nothing it brings.
    struct Engine;
    std::shared_ptr<Engine> m_engine;
};

} // namespace vk
