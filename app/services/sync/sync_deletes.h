#pragma once

#include "app/services/sync/sync_context.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

namespace vk {

// Deletes on the server by uuid, and the memory of the rows this engine deleted there
// (a late write that puts one back is deleted again, never pulled or restored).
class SyncDeletes {
public:
    explicit SyncDeletes(SyncContext &ctx) : m_ctx(ctx) {}

    // True only when the server no longer holds the row. A party takes its entries.
    QCoro::Task<bool> deleteServerRowByUuid(QString table, QString uuid);
    // An entry whose party was deleted on another device goes the same way.
    QCoro::Task<void> dropEntryOfDeletedParty(QString uuid);
    bool deletedHere(const QString &table, const QString &uuid) const;

private:
    ApiClient &api() const { return m_ctx.api(); }

    SyncContext &m_ctx;
    QSet<QString> m_deletedOnServer; // table/uuid
};

} // namespace vk
