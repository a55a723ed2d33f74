#pragma once

#include "app/services/sync/sync_context.h"
#include "app/services/sync/sync_deletes.h"
#include "app/services/sync/sync_pull.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

namespace vk {

// The pushes and deletes made right after a local change, one row's operations one
// after another so a delete never overtakes its own upsert.
class SyncImmediate {
public:
    SyncImmediate(SyncContext &ctx, SyncDeletes &deletes, SyncPull &pull)
        : m_ctx(ctx), m_deletes(deletes), m_pull(pull)
    {
    }

    QCoro::Task<void> immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId);
    QCoro::Task<void> immediateDelete(qint64 id, QString table, qint64 userId);
    QCoro::Task<void> immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId);

private:
    struct RowTurn;
    QCoro::Task<std::unique_ptr<RowTurn>> waitRowTurn(QString table, qint64 id);
    QCoro::Task<void> writeSuccessTimes(qint64 userId, quint64 session);

    DBHelper &db() const { return m_ctx.db(); }
    ApiClient &api() const { return m_ctx.api(); }
    PreferenceStore &prefs() const { return m_ctx.prefs(); }

    SyncContext &m_ctx;
    SyncDeletes &m_deletes;
    SyncPull &m_pull;
    // table#id of rows with an immediate operation under way -> the operations waiting
    QHash<QString, QList<QPointer<WaitGate>>> m_rowQueues;
};

} // namespace vk
