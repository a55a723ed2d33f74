#pragma once

#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QString>

#include <utility>

namespace vk {

// What the ledger and notes holders ask of the synchronisation engine after each change
// and reload. None of these raises; the holders start them without waiting.
class SyncHooks {
public:
    virtual ~SyncHooks() = default;

    virtual void scheduleAutoBackup(qint64 userId) = 0;
    virtual QCoro::Task<void> checkIntegrityAndSync(qint64 userId) = 0;
    virtual QCoro::Task<void> immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId) = 0;
    virtual QCoro::Task<void> immediateDelete(qint64 id, QString table, qint64 userId) = 0;
    // The delete of the row the user removed, named by its uuid: by the time it goes
    // out, a never-pushed row is gone and its id may hold a row pulled since.
    virtual QCoro::Task<void> immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId)
    {
        (void)uuid;
        return immediateDelete(id, std::move(table), userId);
    }
};

} // namespace vk
