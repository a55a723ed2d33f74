#pragma once

#include "app/services/sync/sync_context.h"

#include "app/utils/time_stamps.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

namespace vk {

// Deletes on the server by uuid, and the memory of the rows this engine deleted there
// (a late write that puts one back is deleted again, never pulled or restored).
class SyncDeletes {
public:
    explicit SyncDeletes(SyncContext &ctx) : m_ctx(ctx) {}

    // A delete of this device's own, or an older copy of a row it deleted before that a
    // late write put back: that goes again, and its delete keeps the time it had, so
    // copies written after the first delete stay newer however often old ones return.
    enum class DeleteKind { New, OlderCopyAgain };
    // True only when the server no longer holds the row. A party takes its entries (an
    // older copy only those by the uuids this device holds).
    QCoro::Task<bool> deleteServerRowByUuid(QString table, QString uuid, DeleteKind kind = DeleteKind::New);
    // An entry whose party was deleted on another device goes the same way.
    QCoro::Task<void> dropEntryOfDeletedParty(QString uuid);
    // Deleted from here, and the server's copy stamped `updatedAt` was written before
    // that delete (a late write of an older copy); a copy written after it is a newer
    // edit made elsewhere, which keeps the row.
    bool deletedHereSince(const QString &table, const QString &uuid, const QString &updatedAt) const;
    // This engine deleted the party with that server id, and an entry of it stamped
    // `updatedAt` was written before that delete.
    bool partyDeletedHereSince(qint64 serverPartyId, const QString &updatedAt) const;
    // A server row deleted from here that a late write put back in an older copy: it
    // goes again, never pulled or restored. A party stays while the server holds an
    // entry of it saved elsewhere (one this device never deleted, or wrote after it
    // did): that entry keeps its party, whatever the clocks say of the two stamps.
    QCoro::Task<bool> cameBackOlder(QString table, RowMap serverRow);
    // This device's delete of a party (its row marked, stamped at the delete), not yet on
    // the server, gives way when the server holds a copy written or kept after it: the
    // party, or an entry of it saved elsewhere. As a write after a delete elsewhere keeps the party, the
    // delete is taken back here and the pull brings the server's copy. No answer is no
    // proof. True when it gave way.
    QCoro::Task<bool> partyDeleteGivesWay(QString uuid, RowMap localParty);
    // A stamp later than every delete this engine has made so far.
    Micros stampAfterDeletes() const;

private:
    ApiClient &api() const { return m_ctx.api(); }
    void remember(const QString &table, const QString &uuid, DeleteKind kind);

    SyncContext &m_ctx;
    QHash<QString, Micros> m_deletedOnServer; // table/uuid -> a server time past the delete
    QHash<qint64, Micros> m_deletedParties;   // a deleted party's server id -> the same
};

} // namespace vk
