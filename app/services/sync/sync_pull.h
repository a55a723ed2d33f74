#pragma once

#include "app/database/row_guard.h"
#include "app/services/sync/sync_context.h"
#include "app/services/sync/sync_deletes.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vk {

// Brings the server's rows here and settles them with the local ones: the merge rule
// (a later server copy replaces a synced row; a newer local one goes up again), the
// server-to-local key maps, and the deletes made on other devices.
class SyncPull {
public:
    SyncPull(SyncContext &ctx, SyncDeletes &deletes) : m_ctx(ctx), m_deletes(deletes) {}

    // A run's pull phase: answers about gone server rows are kept until it ends. Rows
    // are written only while the account session it began in lasts.
    void beginRunPull(quint64 session);
    void endRunPull();

    // Merges the server's rows of a table; partyMap/catMap (server id -> local id)
    // grow with every row matched. Throws when the server did not answer.
    QCoro::Task<int> pullTable(QString table, qint64 userId, QHash<qint64, qint64> &partyMap,
                               QHash<qint64, qint64> &catMap);
    // Deletes synced local rows the server no longer holds.
    QCoro::Task<void> reconcileDeletes(QString table, qint64 userId);
    // Local id -> server id of the user's categories and parties.
    QCoro::Task<ServerIdMaps> fetchServerIdMaps(qint64 userId);
    // Puts synced rows back in the queue whose server copy is older; how many went.
    QCoro::Task<int> requeueRowsNewerThan(QString table, qint64 userId, RowList server);

    // Told the name of a party deleted on another device that this one kept, because
    // an entry of it was written here.
    std::function<void(QString)> onPartyKept;

private:
    QCoro::Task<qint64> writePulledRow(QString table, RowMap serverRow, qint64 userId, std::optional<qint64> id,
                                       QString status, std::optional<RowGuard> onlyIf = {});
    QCoro::Task<bool> requeueIfNewer(QString table, QString uuid, syncutil::LocalRowInfo local, QString serverStamp,
                                     qint64 userId);
    QCoro::Task<bool> serverRowGone(QString table, qint64 serverId);
    QCoro::Task<bool> keepPartyWrittenTo(QString uuid, qint64 userId, QSet<QString> serverEntries);

    DBHelper &db() const { return m_ctx.db(); }
    ApiClient &api() const { return m_ctx.api(); }

    SyncContext &m_ctx;
    SyncDeletes &m_deletes;
    // What a run's pull of a table leaves for its reconcile: the answer judged once.
    struct KeptAnswer {
        QStringList gone{};        // local synced rows the answer does not list
        bool anySynced = false;    // the user had synced rows in the table
        bool withoutUuid = false;  // the answer held a row without uuid
    };
    std::optional<KeptAnswer> takeKeptAnswer(const QString &table);

    struct PullState {
        bool active = false;          // a run's pull phase is under way
        quint64 session = 0;          // the account session of that run
        QHash<QString, bool> gone{};  // "table/server id" -> the server answered no such row
        QHash<QString, KeptAnswer> answers{}; // by table
    };
    PullState m_pull; // of the run under way; empty outside a run
    // Whether the run's account is still the one signed in (always outside a run).
    bool accountKept() const { return !m_pull.active || m_ctx.current(m_pull.session); }
};

} // namespace vk
