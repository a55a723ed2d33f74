#pragma once

#include "app/utils/row_map.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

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
// them still wait to reach the server; `serverEmpty` and `serverIncomplete` kept them
// because the server's copy holds nothing of the account, or only part of it.
enum class RestoreOutcome { restored, stoppedPending, failed, serverEmpty, serverIncomplete };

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

} // namespace vk
