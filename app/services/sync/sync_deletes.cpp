#include "app/services/sync/sync_deletes.h"

#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"

#include <QSet>

#include <algorithm>

namespace vk {

using namespace syncutil;

namespace {
// Rows this engine deleted on the server, remembered for the process's life.
constexpr qsizetype kDeletedMemory = 100000;
} // namespace

bool SyncDeletes::deletedHereSince(const QString &table, const QString &uuid, const QString &updatedAt) const
{
    const auto it = m_deletedOnServer.constFind(table + QLatin1Char('/') + uuid);
    if (it == m_deletedOnServer.cend())
        return false;
    const auto stamp = parseIsoInstant(updatedAt, localOffset());
    return !stamp || *stamp <= *it;
}

QCoro::Task<bool> SyncDeletes::cameBackOlder(QString table, RowMap serverRow)
{
    const QString uuid = textOf(serverRow, QStringLiteral("uuid"));
    if (uuid.isEmpty() || !deletedHereSince(table, uuid, textOf(serverRow, QStringLiteral("updated_at"))))
        co_return false;
    const auto serverParty = parseRowId(serverRow.value(QStringLiteral("id")));
    if (table != kParties || !serverParty)
        co_return true;
    const RowsReply reply =
        co_await api().queryConditionRows(where(QStringLiteral("party_id"), num(*serverParty)), kTransactions);
    if (!reply.answered())
        co_return true;
    for (const RowMap &entry : *reply.rows)
        if (!deletedHereSince(kTransactions, textOf(entry, QStringLiteral("uuid")),
                              textOf(entry, QStringLiteral("updated_at"))))
            co_return false;
    co_return true;
}

bool SyncDeletes::partyDeletedHereSince(qint64 serverPartyId, const QString &updatedAt) const
{
    const auto it = m_deletedParties.constFind(serverPartyId);
    if (it == m_deletedParties.cend())
        return false;
    const auto stamp = parseIsoInstant(updatedAt, localOffset());
    return !stamp || *stamp <= *it;
}

QCoro::Task<bool> SyncDeletes::partyDeleteGivesWay(QString uuid, RowMap localParty)
{
    const QString deletedAt = textOf(localParty, QStringLiteral("updated_at"));
    const auto deleted = parseIsoInstant(deletedAt, localOffset());
    if (!deleted || uuid.isEmpty() || statusOf(localParty) != kPendingDelete)
        co_return false;
    const quint64 session = m_ctx.session;
    const auto laterThanDelete = [&](const RowMap &row) {
        const auto at = parseIsoInstant(textOf(row, QStringLiteral("updated_at")), localOffset());
        return at && *at > *deleted;
    };
    const RowsReply party = co_await api().queryConditionRows(where(QStringLiteral("uuid"), uuid), kParties);
    if (!party.answered() || party.rows->isEmpty())
        co_return false;
    bool written = laterThanDelete(party.rows->first());
    // An entry saved elsewhere, one this device never had: a later stamp on one it has
    // may be the engine's own (a key dropped), not a write.
    if (!written)
        if (const auto serverId = parseRowId(party.rows->first().value(QStringLiteral("id")))) {
            const RowsReply entries =
                co_await api().queryConditionRows(where(QStringLiteral("party_id"), num(*serverId)), kTransactions);
            QStringList mine;
            if (const auto localId = parseRowId(localParty.value(QStringLiteral("id"))))
                mine = co_await m_ctx.db().getTransactionUuidsByPartyId(*localId);
            const QSet<QString> had(mine.cbegin(), mine.cend());
            const auto savedElsewhere = [&](const RowMap &e) {
                return !had.contains(textOf(e, QStringLiteral("uuid"))) && laterThanDelete(e);
            };
            written = entries.answered() && std::any_of(entries.rows->cbegin(), entries.rows->cend(), savedElsewhere);
        }
    if (!written || !m_ctx.current(session) || co_await m_ctx.db().undoPendingDelete(kParties, uuid, deletedAt) == 0)
        co_return false;
    diag(QStringLiteral("[Sync] Party ") + uuid +
         QStringLiteral(" was written to on another device after it was deleted here; the delete gives way."));
    co_return true;
}

Micros SyncDeletes::stampAfterDeletes() const
{
    // The server had carried out every delete answered so far before the end of the
    // latest reply's second; the device that deleted remembers its own clock's now, which
    // may run up to a second ahead of the server's. Past both, then: whole seconds are
    // added to now, so two devices that keep the same party still stamp it apart.
    constexpr Micros kSecond = 1000000;
    const ServerClock &server = api().serverClock();
    Micros at = server.now();
    if (const auto latest = server.latestServerSecond(); latest && at <= *latest + 2 * kSecond)
        at += ((*latest + 2 * kSecond - at) / kSecond + 1) * kSecond;
    return at;
}

QCoro::Task<void> SyncDeletes::dropEntryOfDeletedParty(QString uuid)
{
    diag(QStringLiteral("[Sync] Entry ") + uuid +
         QStringLiteral(" belongs to a party deleted on another device; it goes with it."));
    const bool gone = co_await deleteServerRowByUuid(kTransactions, uuid);
    if (gone)
        co_await m_ctx.db().hardDeleteByUuid(kTransactions, uuid);
}

void SyncDeletes::remember(const QString &table, const QString &uuid, DeleteKind kind)
{
    const QString key = table + QLatin1Char('/') + uuid;
    if (kind == DeleteKind::OlderCopyAgain && m_deletedOnServer.contains(key))
        return;
    if (m_deletedOnServer.size() >= kDeletedMemory)
        return;
    // Now on the server's clock: a copy written before the delete is stamped earlier, one
    // written after it later.
    m_deletedOnServer.insert(key, api().serverClock().now());
}

QCoro::Task<bool> SyncDeletes::deleteServerRowByUuid(QString table, QString uuid, DeleteKind kind)
{
    if (uuid.isEmpty())
        co_return false;
    std::optional<qint64> serverParty;
    if (table == kParties && kind == DeleteKind::New) {
        try {
            const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("uuid"), uuid), kParties);
            if (reply.answered() && !reply.rows->isEmpty())
                serverParty = parseRowId(reply.rows->first().value(QStringLiteral("id")));
            if (serverParty)
                co_await api().deleteRow(QStringLiteral("party_id"), num(*serverParty), kTransactions);
        } catch (const std::exception &e) {
            // The party's own delete below still goes; its entries follow by their uuids.
            diag(QStringLiteral("[Sync] Server entries of party ") + uuid + QStringLiteral(" not deleted: ") +
                 errorText(e));
        }
    }
    if (table == kParties) {
        try {
            const auto local = co_await m_ctx.db().getRowByUuid(kParties, uuid);
            if (local)
                if (const auto localId = parseRowId(local->value(QStringLiteral("id")))) {
                    const QStringList uuids = co_await m_ctx.db().getTransactionUuidsByPartyId(*localId);
                    for (const QString &t : uuids)
                        if (co_await api().deleteRow(QStringLiteral("uuid"), t, kTransactions))
                            remember(kTransactions, t, kind);
                }
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] Local entries of party ") + uuid + QStringLiteral(" not read for the delete: ") +
                 errorText(e));
        }
    }
    try {
        bool gone = co_await api().deleteRow(QStringLiteral("uuid"), uuid, table);
        if (!gone) {
            // Gone only when the server answers that no such row is left.
            const RowsReply check = co_await api().queryConditionRows(where(QStringLiteral("uuid"), uuid), table);
            gone = check.answered() && check.rows->isEmpty();
        }
        if (gone) {
            remember(table, uuid, kind);
            // Entries of it that reach the server later name it by this id.
            if (serverParty && m_deletedParties.size() < kDeletedMemory)
                m_deletedParties.insert(*serverParty, api().serverClock().now());
        }
        co_return gone;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Server delete by uuid failed for ") + table + QStringLiteral(": ") + errorText(e));
        co_return false;
    }
}

} // namespace vk
