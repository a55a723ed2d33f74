#include "app/services/sync/sync_pull.h"

#include "app/models/map_read.h"
#include "app/services/sync_merge.h"
#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vk {

using namespace syncutil;

namespace {
const QStringList kIdMapTables{QStringLiteral("categories"), QStringLiteral("parties")};
const QStringList kKeyColumns{QStringLiteral("party_id"), QStringLiteral("category_id")};
} // namespace

void SyncPull::beginRunPull(quint64 session)
{
    m_pull = {};
    m_pull.active = true;
    m_pull.session = session;
}

void SyncPull::endRunPull()
{
    m_pull = {};
}

namespace {
// A server row as its record type writes it here: the local id and owner, this status,
// the server's stamps kept.
RowMap pulledRecord(const QString &table, const RowMap &serverRow, qint64 userId, std::optional<qint64> id,
                    const QString &status)
{
    const auto local = [&](auto record) {
        record.id = id;
        record.userId = userId;
        record.syncStatus = status;
        return record.toMap();
    };
    if (table == kCategories)
        return local(CategoryModel::fromMap(serverRow));
    if (table == kParties)
        return local(PartyModel::fromMap(serverRow));
    if (table == kTransactions)
        return local(TransactionModel::fromMap(serverRow));
    return local(NoteModel::fromMap(serverRow));
}
} // namespace

QCoro::Task<qint64> SyncPull::writePulledRow(QString table, RowMap serverRow, qint64 userId, std::optional<qint64> id,
                                             QString status, std::optional<RowGuard> onlyIf)
{
    // Pulled rows keep the server's stamps, so a later edit elsewhere still wins here.
    QList<PulledWrite> one{PulledWrite{pulledRecord(table, serverRow, userId, id, status), std::move(onlyIf)}};
    const QList<PulledWriteResult> written = co_await db().writePulledRecords(table, userId, std::move(one));
    if (!written.first().error.isEmpty())
        throw std::runtime_error(written.first().error.toStdString());
    co_return written.first().id;
}

QCoro::Task<int> SyncPull::pullTable(QString table, qint64 userId, QHash<qint64, qint64> &partyMap,
                                      QHash<qint64, qint64> &catMap)
{
    const quint64 markAsked = db().changeMark();
    RowList server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
    if (server.isEmpty())
        co_return 0;
    // One read of the local rows; lookups by uuid stay in memory.
    LocalIndex local = co_await localIndex(db(), table, userId);
    // Entries taken here without a category that was gone: one the server's copy names
    // again (it came back, an edit after its delete) takes it back, though the stamps
    // are the same (the key moved, not the entry).
    QSet<QString> withoutCategory;
    if (table == kTransactions)
        withoutCategory = co_await db().getSyncedEntryUuidsWithoutCategory(userId);
    // With nothing written here between asking and reading, every synced row the index
    // shows was synced before the server answered: the run's reconcile may judge by this
    // answer instead of downloading the table again.
    const bool keepAnswer = m_pull.active && db().changeMark() == markAsked;
    QSet<QString> listed;
    bool withoutUuid = false;
    const int offset = localOffset();
    int inserts = 0;
    int updates = 0;
    QHash<qint64, qint64> *idMap = table == kCategories ? &catMap : (table == kParties ? &partyMap : nullptr);
    // The page's writes go in one transaction (one durable commit, not one per row),
    // after the rows are decided; a uuid seen twice writes what came before it first.
    struct Deferred {
        QString uuid;
        std::optional<qint64> serverId;
        bool insert = false;
    };
    QList<PulledWrite> writes;
    QList<Deferred> deferred;
    QSet<QString> deferredUuids;
    // Every pulled row that is written goes this way, new or replacing a local one.
    const auto defer = [&](const QString &uuid, std::optional<qint64> serverId, const RowMap &incoming,
                           std::optional<qint64> id, std::optional<RowGuard> onlyIf) {
        const bool insert = !onlyIf;
        writes.append(PulledWrite{pulledRecord(table, incoming, userId, id, kSynced), std::move(onlyIf)});
        deferred.append(Deferred{uuid, serverId, insert});
        deferredUuids.insert(uuid);
    };
    const auto writePage = [&]() -> QCoro::Task<void> {
        if (writes.isEmpty())
            co_return;
        if (!accountKept()) {
            writes.clear();
            deferred.clear();
            deferredUuids.clear();
            co_return;
        }
        const QList<PulledWriteResult> results =
            co_await db().writePulledRecords(table, userId, std::exchange(writes, {}));
        const QList<Deferred> done = std::exchange(deferred, {});
        deferredUuids.clear();
        for (qsizetype i = 0; i < results.size() && i < done.size(); ++i) {
            const PulledWriteResult &r = results[i];
            const Deferred &d = done[i];
            if (!r.error.isEmpty()) {
                local.byUuid.remove(d.uuid);
                diag(QStringLiteral("[Sync] Pull row failed for ") + table + QStringLiteral(": ") + r.error);
                continue;
            }
            if (!d.insert) {
                updates += r.id != 0 ? 1 : 0;
                continue;
            }
            if (r.id == 0) { // held back: not here after all
                local.byUuid.remove(d.uuid);
                continue;
            }
            if (idMap && d.serverId)
                idMap->insert(*d.serverId, r.id);
            local.byUuid[d.uuid].id = r.id;
            ++inserts;
        }
    };
    // Each answer row is moved out as it is taken: the answer's memory is given back
    // while the page's writes are built, not held beside them.
    for (RowMap &row : server) {
        try {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (keepAnswer) {
                withoutUuid = withoutUuid || uuid.isEmpty();
                listed.insert(uuid);
            }
            if (uuid.isEmpty())
                continue;
            if (deferredUuids.contains(uuid)) {
                auto flush = writePage();
                co_await std::move(flush);
            }
            if (!local.byUuid.contains(uuid)) {
                // Deleted from here, and a write of it that was still on its way (a
                // request given up on that landed after all) put it back: delete again.
                // Entries saved elsewhere that reach the server after this stay for the
                // device that wrote them, which keeps the party.
                auto older = m_deletes.cameBackOlder(table, row);
                if (co_await std::move(older)) {
                    diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row ") + uuid +
                         QStringLiteral(" deleted here came back in an older copy; it goes again."));
                    co_await m_deletes.deleteServerRowByUuid(table, uuid, SyncDeletes::DeleteKind::OlderCopyAgain);
                    continue;
                }
            }
            RowMap incoming = std::exchange(row, {});
            const auto serverId = parseRowId(incoming.value(QStringLiteral("id")));
            if (table == kTransactions) {
                // A key not mapped yet waits for a later run, unless the server says the
                // row it names is gone (deleted on another device): then the entry comes
                // without it, or it would never reach this device.
                bool waits = false;
                bool partyGone = false;
                const auto serverParty = parseRowId(incoming.value(QStringLiteral("party_id")));
                for (const QString &column : kKeyColumns) {
                    const bool party = column == QLatin1String("party_id");
                    const auto key = parseRowId(incoming.value(column));
                    if (!key)
                        continue;
                    const QHash<qint64, qint64> &map = party ? partyMap : catMap;
                    if (map.contains(*key)) {
                        incoming.set(column, map.value(*key));
                    } else if (co_await serverRowGone(party ? kParties : kCategories, *key)) {
                        partyGone = partyGone || party;
                        incoming.set(column, RowValue());
                    } else {
                        waits = true;
                    }
                }
                if (partyGone) {
                    // Its party was deleted, and this entry reached the server after the
                    // party's entries had been taken off. Only the device that deleted
                    // the party can tell a late copy of an entry written before its
                    // delete (it goes with the party) from one written after it: that
                    // one keeps the party on the device that wrote it, whose reconcile
                    // finds it here, so no other device takes it off meanwhile.
                    const QString stamp = mapread::text(incoming, QStringLiteral("updated_at")).value_or(QString());
                    const auto mine = local.byUuid.constFind(uuid);
                    if (serverParty && m_deletes.partyDeletedHereSince(*serverParty, stamp)) {
                        auto drop = m_deletes.dropEntryOfDeletedParty(uuid);
                        co_await std::move(drop);
                    } else if (mine != local.byUuid.cend()) {
                        // A later copy here goes up again, with the keys it has here.
                        auto requeue = requeueIfNewer(table, uuid, *mine, stamp, userId);
                        co_await std::move(requeue);
                    }
                    continue;
                }
                if (waits)
                    continue;
            }
            const auto found = local.byUuid.constFind(uuid);
            if (found == local.byUuid.cend()) {
                defer(uuid, serverId, incoming, serverId, std::nullopt);
                local.byUuid.insert(
                    uuid, LocalRowInfo{serverId, kSynced, mapread::text(incoming, QStringLiteral("updated_at"))});
                continue;
            }
            const LocalRowInfo info = *found;
            if (!info.id)
                continue;
            if (idMap && serverId)
                idMap->insert(*serverId, *info.id);
            // No stamp is like an empty one: the local row stays, so the same server
            // version is not merged again on every run.
            const QString serverStamp = mapread::text(incoming, QStringLiteral("updated_at")).value_or(QString());
            const Micros serverNow = api().serverClock().now();
            if (info.status == kSynced && serverRowWins(kSynced, info.updatedAt, serverStamp, offset, serverNow) &&
                !serverRowWins(kSynced, info.updatedAt, serverStamp, offset))
                diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row ") + uuid +
                     QStringLiteral(" is stamped ahead of the server's clock; the server's copy is taken."));
            if (info.status == kSynced && withoutCategory.contains(uuid) &&
                incoming.value(QStringLiteral("category_id")).isInt() &&
                parseIsoInstant(serverStamp, offset) == parseIsoInstant(info.updatedAt.value_or(QString()), offset)) {
                defer(uuid, serverId, incoming, info.id, RowGuard{kSynced, info.updatedAt});
                continue;
            }
            if (!serverRowWins(info.status, info.updatedAt, serverStamp, offset, serverNow)) {
                auto requeue = requeueIfNewer(table, uuid, info, serverStamp, userId);
                co_await std::move(requeue);
                continue;
            }
            // Only over the synced copy the index saw, checked in the write itself: the
            // user may edit or delete the row while this pull works on it.
            const RowGuard unchanged{kSynced, info.updatedAt};
            defer(uuid, serverId, incoming, info.id, unchanged);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] Pull row failed for ") + table + QStringLiteral(": ") + errorText(e));
        }
    }
    auto lastPage = writePage();
    co_await std::move(lastPage);
    if (keepAnswer) {
        KeptAnswer kept{.withoutUuid = withoutUuid};
        for (auto it = local.byUuid.cbegin(); it != local.byUuid.cend(); ++it) {
            if (it->status != kSynced)
                continue;
            kept.anySynced = true;
            if (!listed.contains(it.key()))
                kept.gone.append(it.key());
        }
        m_pull.answers.insert(table, std::move(kept));
    }
    if (inserts + updates > 0)
        diag(QStringLiteral("[Sync] Pulled ") + table + QStringLiteral(": +") + num(inserts) + QStringLiteral(" ~") +
             num(updates) + QStringLiteral("."));
    co_return inserts + updates;
}

QCoro::Task<bool> SyncPull::requeueIfNewer(QString table, QString uuid, LocalRowInfo local, QString serverStamp,
                                           qint64 userId)
{
    // The server holds an older copy than this synced row (another device pushed an
    // edit made before this one, or a push given up on landed late): the later edit
    // goes up again, if the row is still that synced copy.
    if (!local.id || local.status != kSynced || !localRowIsNewer(local.updatedAt, serverStamp, localOffset(),
                                                                      api().serverClock().now()))
        co_return false;
    const auto current = co_await db().getRowByUuid(table, uuid);
    if (!current || !accountKept())
        co_return false;
    const RowGuard unchanged{kSynced, local.updatedAt};
    auto write = writePulledRow(table, *current, userId, local.id, kPendingUpdate, unchanged);
    if (co_await std::move(write) == 0)
        co_return false;
    diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row ") + uuid +
         QStringLiteral(" is newer here than on the server; it goes up again."));
    co_return true;
}

QCoro::Task<int> SyncPull::requeueRowsNewerThan(QString table, qint64 userId, RowList server)
{
    const LocalIndex local = co_await localIndex(db(), table, userId);
    int requeued = 0;
    for (const RowMap &row : server) {
        const auto found = local.byUuid.constFind(textOf(row, QStringLiteral("uuid")));
        if (found == local.byUuid.cend())
            continue;
        const QString stamp = mapread::text(row, QStringLiteral("updated_at")).value_or(QString());
        auto requeue = requeueIfNewer(table, found.key(), *found, stamp, userId);
        if (co_await std::move(requeue))
            ++requeued;
    }
    co_return requeued;
}

QCoro::Task<bool> SyncPull::serverRowGone(QString table, qint64 serverId)
{
    // Asked once per run and key; only a real empty answer counts as gone.
    const QString key = table + QLatin1Char('/') + num(serverId);
    if (const auto it = m_pull.gone.constFind(key); it != m_pull.gone.cend())
        co_return *it;
    if (!m_pull.active)
        co_return false;
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("id"), num(serverId)), table);
    const bool gone = reply.answered() && reply.rows->isEmpty();
    m_pull.gone.insert(key, gone);
    co_return gone;
}

std::optional<SyncPull::KeptAnswer> SyncPull::takeKeptAnswer(const QString &table)
{
    const auto it = m_pull.answers.find(table);
    if (it == m_pull.answers.end())
        return std::nullopt;
    KeptAnswer kept = std::move(*it);
    m_pull.answers.erase(it);
    return kept;
}

QCoro::Task<void> SyncPull::reconcileDeletes(QString table, qint64 userId)
{
    // The run's pull of the table judged its answer already (a table with rows).
    const std::optional<KeptAnswer> kept = takeKeptAnswer(table);
    if (kept && kept->anySynced && kept->withoutUuid) {
        diag(QStringLiteral("[Sync] Reconcile aborted for ") + table +
             QStringLiteral(": server answer has rows without uuid."));
        co_return;
    }
    // The local set is read before the server's answer, so a row pushed and marked in
    // between is never taken for one deleted elsewhere.
    QSet<QString> localSynced;
    if (kept)
        localSynced = QSet<QString>(kept->gone.cbegin(), kept->gone.cend());
    else
        localSynced = co_await db().getSyncedUuids(table, userId);
    if (localSynced.isEmpty())
        co_return;
    RowList server;
    if (!kept)
        server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
    if (!kept && server.isEmpty()) {
        const RowsReply canary = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
        if (!canary.answered()) {
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table + QStringLiteral(": canary failed."));
            co_return;
        }
        if (canary.rows->isEmpty()) {
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table + QStringLiteral(": server unreachable."));
            co_return;
        }
    }
    QSet<QString> serverUuids;
    for (const RowMap &row : server) {
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (uuid.isEmpty()) {
            // A row the answer cannot name makes the whole answer unfit to delete by.
            diag(QStringLiteral("[Sync] Reconcile aborted for ") + table +
                 QStringLiteral(": server answer has rows without uuid."));
            co_return;
        }
        serverUuids.insert(uuid);
    }
    int removed = 0;
    bool partyKept = false;
    std::optional<QSet<QString>> serverEntries; // read once, when a party is missing
    for (const QString &uuid : localSynced) {
        if (serverUuids.contains(uuid))
            continue;
        if (table == kParties) {
            if (!serverEntries) {
                serverEntries.emplace();
                const RowsReply entries =
                    co_await api().queryConditionRows(where(QStringLiteral("user_id"), num(userId)), kTransactions);
                if (entries.answered())
                    for (const RowMap &entry : *entries.rows)
                        serverEntries->insert(textOf(entry, QStringLiteral("uuid")));
            }
            auto keep = keepPartyWrittenTo(uuid, userId, *serverEntries);
            if (co_await std::move(keep)) {
                partyKept = true;
                continue;
            }
        }
        co_await db().hardDeleteByUuid(table, uuid);
        ++removed;
    }
    if (partyKept)
        m_ctx.callDataChanged();
    if (removed > 0) {
        diag(QStringLiteral("[Sync] Reconciled ") + num(removed) + QStringLiteral(" deleted ") + table +
             QStringLiteral(" row(s) from other devices."));
        m_ctx.callDataChanged();
    }
}

QCoro::Task<bool> SyncPull::keepPartyWrittenTo(QString uuid, qint64 userId, QSet<QString> serverEntries)
{
    // Deleted on another device, while an entry of it was written here (still waiting
    // to go up, or gone up after the delete had taken the party's entries off the
    // server): what the user saved is kept. The party and all its entries go up again,
    // stamped after the delete, so every device takes them back (the deleting one too).
    const auto party = co_await db().getRowByUuid(kParties, uuid);
    const auto partyId = party ? parseRowId(party->value(QStringLiteral("id"))) : std::nullopt;
    if (!partyId)
        co_return false;
    RowList entries;
    bool written = false;
    const QStringList entryUuids = co_await db().getTransactionUuidsByPartyId(*partyId);
    for (const QString &entryUuid : entryUuids) {
        const auto entry = co_await db().getRowByUuid(kTransactions, entryUuid);
        if (!entry || statusOf(*entry) == kPendingDelete)
            continue;
        written = written || statusOf(*entry) != kSynced || serverEntries.contains(entryUuid);
        entries.append(*entry);
    }
    if (!written)
        co_return false;
    // Later than the delete, and than every copy here (a clock put right since may have
    // stamped them ahead).
    Micros after = m_deletes.stampAfterDeletes();
    const auto laterThan = [&after](const RowMap &row) {
        const auto at = parseIsoInstant(textOf(row, QStringLiteral("updated_at")), localOffset());
        if (at && after <= *at)
            after += ((*at - after) / 1000000 + 1) * 1000000;
    };
    laterThan(*party);
    for (const RowMap &entry : std::as_const(entries))
        laterThan(entry);
    const QString stamp = formatUtcStamp(after);
    const auto again = [&](const QString &table, RowMap row, qint64 id) -> QCoro::Task<qint64> {
        const QString status = statusOf(row);
        const RowGuard unchanged{status, mapread::text(row, QStringLiteral("updated_at"))};
        row.set(QStringLiteral("updated_at"), stamp);
        return writePulledRow(table, std::move(row), userId, id, status == kSynced ? kPendingUpdate : status,
                              unchanged);
    };
    // An edit of the party made meanwhile is pending already: it goes up as it is.
    auto writeParty = again(kParties, *party, *partyId);
    co_await std::move(writeParty);
    for (const RowMap &entry : std::as_const(entries))
        if (const auto id = parseRowId(entry.value(QStringLiteral("id")))) {
            auto writeEntry = again(kTransactions, entry, *id);
            co_await std::move(writeEntry);
        }
    const QString name = textOf(*party, QStringLiteral("name"));
    diag(QStringLiteral("[Sync] Party ") + uuid +
         QStringLiteral(" was deleted on another device after an entry of it was written here; it is kept with its ") +
         num(entries.size()) + QStringLiteral(" entries."));
    if (onPartyKept)
        onPartyKept(name);
    co_return true;
}

QCoro::Task<ServerIdMaps> SyncPull::fetchServerIdMaps(qint64 userId)
{
    ServerIdMaps maps;
    try {
        for (const QString &table : kIdMapTables) {
            const RowList server = co_await queryOrThrow(api(), table, where(QStringLiteral("user_id"), num(userId)));
            const LocalIndex local = co_await localIndex(db(), table, userId);
            QHash<qint64, qint64> &map = table == kCategories ? maps.cats : maps.parties;
            (table == kCategories ? maps.localCatIds : maps.localPartyIds) = local.ids;
            for (const RowMap &row : server) {
                const QString uuid = textOf(row, QStringLiteral("uuid"));
                const auto serverId = parseRowId(row.value(QStringLiteral("id")));
                if (uuid.isEmpty() || !serverId)
                    continue;
                const auto it = local.byUuid.constFind(uuid);
                if (it != local.byUuid.cend() && it->id)
                    map.insert(*it->id, *serverId);
            }
        }
        maps.complete = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Server-id map fetch failed: ") + errorText(e));
    }
    co_return maps;
}

} // namespace vk
