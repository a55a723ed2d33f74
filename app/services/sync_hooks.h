#pragma once

#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QString>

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
};

} // namespace vk
