#pragma once

#include "app/services/sync/sync_context.h"
#include "app/services/sync/sync_deletes.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace vk {

// Sends a table's local changes: pending deletes, then the rows in batches, each batch
// marked only when the server listed every row of it, the rest one by one; entries
// whose party or category has no server id yet are held back.
class SyncPush {
public:
    SyncPush(SyncContext &ctx, SyncDeletes &deletes, int sliceRows = 500);

    QCoro::Task<bool> syncTable(QString table, qint64 userId, bool full, ServerIdMaps maps);

    struct BatchResult {
        bool complete = false;    // every sent row was listed by the server
        QSet<QString> synced{};   // uuids the server listed
        QList<qsizetype> sentAt{}; // positions, in the rows given, of those that went into the batch
        bool answered = false;    // some slice got an answer
    };
    QCoro::Task<BatchResult> upsertBatch(QList<RowMap> rows, QString table, ServerFormFn form);
    // After a batch that got no answer, the rows stop at the first that fails the same way.
    QCoro::Task<QSet<QString>> upsertPerRow(QList<RowMap> rows, QString table, ServerFormFn form,
                                            bool batchAnswered = true);

    // The server form of a local row, or none while a key of it has no server id.
    static ServerFormFn serverFormFor(const QString &table, const ServerIdMaps &maps);
    static RowMap modelToMap(const QString &table, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                             const QHash<qint64, qint64> &partyMap);
    static RowMap remapTransactionFks(RowMap serverRow, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                      const QHash<qint64, qint64> &partyMap);

    // A full push sends rows the server lacks too (new user id, lost account).
    void setPushEverything(bool on) { m_pushEverything = on; }
    // Whether a push since the last reset left rows off the server.
    bool leftRows() const { return m_pushLeftRows; }
    void resetLeftRows() { m_pushLeftRows = false; }

private:
    QCoro::Task<void> leaveOutOutrankedRows(QString table, qint64 userId, RowList &rows);
    QCoro::Task<void> dropLostKeys(RowList &rows, const ServerIdMaps &maps);
    QCoro::Task<void> dropServerOrphans(QString table, qint64 userId, QSet<QString> pushed);

    DBHelper &db() const { return m_ctx.db(); }
    ApiClient &api() const { return m_ctx.api(); }

    SyncContext &m_ctx;
    SyncDeletes &m_deletes;
    qsizetype m_pushSliceRows = 500;
    bool m_pushEverything = false;
    bool m_pushLeftRows = false;
};

} // namespace vk
