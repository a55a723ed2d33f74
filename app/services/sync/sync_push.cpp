#include "app/services/sync/sync_push.h"

#include "app/models/map_read.h"
#include "app/services/sync_merge.h"
#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vk {

using namespace syncutil;

SyncPush::SyncPush(SyncContext &ctx, SyncDeletes &deletes, int sliceRows)
    : m_ctx(ctx), m_deletes(deletes), m_pushSliceRows(std::max(1, sliceRows))
{
}

QCoro::Task<bool> SyncPush::syncTable(QString table, qint64 userId, bool full, ServerIdMaps maps)
{
    try {
        diag(QStringLiteral("[Sync] ") + (full ? QStringLiteral("FULL") : QStringLiteral("Incremental")) +
             QStringLiteral(" sync for ") + table + QStringLiteral(" (user=") + num(userId) + QStringLiteral(")..."));

        RowList pending = co_await db().getPendingSyncRows(table, userId);
        RowList deletes;
        for (const RowMap &row : pending)
            if (statusOf(row) == kPendingDelete)
                deletes.append(row);
        if (!deletes.isEmpty())
            diag(QStringLiteral("[Sync] Processing ") + num(deletes.size()) + QStringLiteral(" pending deletes for ") +
                 table + QStringLiteral("."));
        for (const RowMap &row : deletes) {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (table == kParties && co_await m_deletes.partyDeleteGivesWay(uuid, row))
                continue;
            if (!uuid.isEmpty()) {
                if (co_await m_deletes.deleteServerRowByUuid(table, uuid))
                    co_await db().hardDeleteByUuid(table, uuid);
                else
                    diag(QStringLiteral("[Sync] Server delete failed for ") + table + QStringLiteral(" uuid=") + uuid +
                         QStringLiteral(" — retry later."));
            } else if (const auto id = parseRowId(row.value(QStringLiteral("id")))) {
                co_await db().hardDeleteRow(table, *id);
            }
        }

        RowList rows;
        if (full) {
            pending = {};
            rows = co_await db().getAllRowsForUser(table, userId);
        } else {
            // Without deletes nothing has run since the read: it still holds.
            RowList fresh;
            if (deletes.isEmpty()) {
                fresh = std::exchange(pending, {});
            } else {
                pending = {};
                fresh = co_await db().getPendingSyncRows(table, userId);
            }
            rows.reserve(fresh.size());
            for (RowMap &row : fresh) {
                const QString status = statusOf(row);
                if (status == kPendingInsert || status == kPendingUpdate)
                    rows.append(std::move(row));
            }
        }
        if (rows.isEmpty()) {
            diag(QStringLiteral("[Sync] No rows to push for ") + table + QStringLiteral("."));
            co_return true;
        }
        if (full) {
            co_await leaveOutOutrankedRows(table, userId, rows);
            if (rows.isEmpty())
                co_return true;
        }
        diag(QStringLiteral("[Sync] Pushing ") + num(rows.size()) + QStringLiteral(" rows for ") + table +
             QStringLiteral("."));
        if (table == kTransactions && maps.complete)
            co_await dropLostKeys(rows, maps);

        const ServerFormFn form = serverFormFor(table, maps);
        const BatchResult batch = co_await upsertBatch(rows, table, form);
        QSet<QString> accepted = batch.synced;
        if (!batch.complete) {
            RowList rest;
            for (const qsizetype at : batch.sentAt)
                if (!batch.synced.contains(textOf(rows[at], QStringLiteral("uuid"))))
                    rest.append(rows[at]);
            accepted.unite(co_await upsertPerRow(rest, table, form, batch.answered));
        }
        if (accepted.size() < rows.size())
            m_pushLeftRows = true; // some rows are still not on the server
        co_await dropServerOrphans(table, userId, accepted);
        co_return true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Table ") + table + QStringLiteral(" failed: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<void> SyncPush::leaveOutOutrankedRows(QString table, qint64 userId, RowList &rows)
{
    // A full push sends synced rows too. One whose server copy carries a later edit
    // (made elsewhere, not pulled here yet) would overwrite that edit with an older one;
    // one the server no longer has, while it has others, was deleted elsewhere (the
    // reconcile takes it off here) and would come back. An empty table is a server that
    // lost its rows, and rows just moved to a new user id are not under it yet, nor are
    // the rows of an account the server lost: then everything goes up. Without an answer the push goes on as it was.
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("user_id"), num(userId)), table);
    if (!reply.answered())
        co_return;
    QHash<QString, QString> serverStamps;
    serverStamps.reserve(reply.rows->size());
    for (const RowMap &row : *reply.rows)
        serverStamps.insert(textOf(row, QStringLiteral("uuid")),
                            mapread::text(row, QStringLiteral("updated_at")).value_or(QString()));
    const bool missingWasDeleted = !serverStamps.isEmpty() && !m_pushEverything;
    const int offset = localOffset();
    RowList kept;
    kept.reserve(rows.size());
    for (RowMap &row : rows) {
        if (statusOf(row) == kSynced) {
            const auto server = serverStamps.constFind(textOf(row, QStringLiteral("uuid")));
            if (server == serverStamps.cend() ? missingWasDeleted
                                              : serverRowWins(kSynced, mapread::text(row, QStringLiteral("updated_at")),
                                                              *server, offset, api().serverClock().now()))
                continue;
        }
        kept.append(std::move(row));
    }
    if (kept.size() < rows.size())
        diag(QStringLiteral("[Sync] Full push for ") + table + QStringLiteral(" leaves out ") +
             num(rows.size() - kept.size()) + QStringLiteral(" synced row(s) the server holds in a later version or no longer has."));
    rows = std::move(kept);
}

QCoro::Task<void> SyncPush::dropLostKeys(RowList &rows, const ServerIdMaps &maps)
{
    // A key that names no row here and none on the server names a party or category
    // deleted on another device: sent as it is, it would name whatever server row has
    // that id. A party's delete takes its entries, so the entry goes with it (here and
    // on the server, where an earlier push may have put it); an entry of a deleted
    // category goes on without that key, as a new version the others take.
    RowList kept;
    kept.reserve(rows.size());
    bool repaired = false;
    for (RowMap &row : rows) {
        const auto key = [&](const char *column) { return parseRowId(row.value(QString::fromLatin1(column))); };
        // The maps may be older than the row (it was read after the run's other pushes):
        // a key the maps do not know is lost only when no local row holds it now.
        const auto partyKey = key("party_id");
        bool lostParty = partyKey && !maps.parties.contains(*partyKey) && !maps.localPartyIds.contains(*partyKey);
        if (lostParty)
            lostParty = !(co_await db().getRowById(kParties, *partyKey));
        const auto catKey = key("category_id");
        bool lostCat = catKey && !maps.cats.contains(*catKey) && !maps.localCatIds.contains(*catKey);
        if (lostCat)
            lostCat = !(co_await db().getRowById(kCategories, *catKey));
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (lostParty) {
            auto drop = m_deletes.dropEntryOfDeletedParty(uuid);
            co_await std::move(drop);
            repaired = true;
            continue;
        }
        if (lostCat) {
            // Only the key changes: the stamps and the status stay, so an older copy
            // dropping its key never outranks a later edit made on another device.
            TransactionModel entry = TransactionModel::fromMap(row);
            entry.categoryId = std::nullopt;
            // Only over the copy read for this push: an edit made since stays, and the
            // next run looks at it.
            const RowGuard read{statusOf(row), mapread::text(row, QStringLiteral("updated_at"))};
            const WriteOptions asRead{.keepServerStamps = true, .onlyIf = read};
            auto write = db().updateTransaction(entry, asRead);
            if (co_await std::move(write) == 0)
                continue;
            repaired = true;
            diag(QStringLiteral("[Sync] Entry ") + uuid +
                 QStringLiteral(" named a category that is gone; it goes on without it."));
            if (const auto fresh = co_await db().getRowByUuid(kTransactions, uuid))
                row = *fresh;
        }
        kept.append(row);
    }
    rows = std::move(kept);
    // The holders show the rows as they now are, so a screen never saves the old key back.
    if (repaired)
        m_ctx.callDataChanged();
}

ServerFormFn SyncPush::serverFormFor(const QString &table, const ServerIdMaps &maps)
{
    return [table, maps](const RowMap &row) -> std::optional<RowMap> {
        RowMap form = modelToMap(table, row, maps.cats, maps.parties);
        if (table != kTransactions)
            return form;
        // A key whose row exists here but has no server id yet would reach the server as
        // a local id, which there names some other row: the entry waits for it instead.
        // A key the maps cannot translate never goes out as a local id.
        const auto waits = [&](const char *column, const QHash<qint64, qint64> &map) {
            const auto local = parseRowId(row.value(QString::fromLatin1(column)));
            return local && !map.contains(*local);
        };
        const char *what = nullptr;
        if (waits("party_id", maps.parties))
            what = "party";
        else if (waits("category_id", maps.cats))
            what = "category";
        if (!what)
            return form;
        diag(QStringLiteral("[Sync] Holding transactions row ") + textOf(row, QStringLiteral("uuid")) +
             QStringLiteral(" until its ") + QString::fromLatin1(what) + QStringLiteral(" is on the server."));
        return std::nullopt;
    };
}

QCoro::Task<SyncPush::BatchResult> SyncPush::upsertBatch(QList<RowMap> rows, QString table, ServerFormFn form)
{
    BatchResult result;
    if (rows.isEmpty()) {
        result.complete = true;
        co_return result;
    }
    RowList batch;
    QList<SyncMark> marks;
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const RowMap &row = rows[at];
        try {
            // The local uuid names the row; a record read from a row without one would
            // invent a fresh uuid on every push.
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (uuid.isEmpty()) {
                diag(QStringLiteral("[Sync] Skipping ") + table + QStringLiteral(" row without uuid."));
                continue;
            }
            std::optional<RowMap> serverRow = form(row);
            if (!serverRow)
                continue;
            serverRow->set(QStringLiteral("uuid"), uuid);
            batch.append(std::move(*serverRow));
            marks.append(SyncMark{uuid, textOf(row, QStringLiteral("updated_at"))});
            result.sentAt.append(at);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] Skipping malformed ") + table + QStringLiteral(" row: ") + errorText(e));
        }
    }
    if (batch.isEmpty()) {
        result.complete = true;
        co_return result;
    }
    // From here a copy may reach the server whatever the answer says (a request given
    // up on can still land). A row removed since it was read stays out of the batch.
    QStringList outgoing;
    outgoing.reserve(marks.size());
    for (const SyncMark &mark : std::as_const(marks))
        outgoing.append(mark.uuid);
    const QSet<QString> live = co_await db().markRowsAsSent(table, outgoing);
    if (live.size() < marks.size()) {
        RowList keptBatch;
        QList<SyncMark> keptMarks;
        QList<qsizetype> keptSent;
        for (qsizetype i = 0; i < marks.size(); ++i)
            if (live.contains(marks[i].uuid)) {
                keptBatch.append(std::move(batch[i]));
                keptMarks.append(marks[i]);
                keptSent.append(result.sentAt[i]);
            }
        batch = std::move(keptBatch);
        marks = std::move(keptMarks);
        result.sentAt = std::move(keptSent);
        if (batch.isEmpty()) {
            result.complete = true;
            co_return result;
        }
    }
    // Slices keep each request within what a form endpoint accepts. A slice answered
    // with fewer uuids than it carried marks nothing: a server that lists rows it did
    // not keep cannot be taken at its word for any of them, so each of its rows goes
    // again singly and is marked only by its own answer. A slice not answered at all
    // goes the same way.
    QList<SyncMark> listed;
    qsizetype listedCount = 0;
    bool answered = false;
    for (qsizetype start = 0; start < batch.size(); start += m_pushSliceRows) {
        // Each form goes out once: moved into its slice, not copied.
        RowList slice;
        slice.reserve(std::min<qsizetype>(m_pushSliceRows, batch.size() - start));
        for (qsizetype i = start; i < batch.size() && i < start + m_pushSliceRows; ++i)
            slice.append(std::move(batch[i]));
        const std::optional<QSet<QString>> synced = co_await api().syncRows(std::move(slice), table);
        if (!synced)
            continue;
        answered = true;
        const QList<SyncMark> sliceMarks = marks.mid(start, m_pushSliceRows);
        qsizetype inSlice = 0;
        for (const SyncMark &mark : sliceMarks)
            inSlice += synced->contains(mark.uuid) ? 1 : 0;
        listedCount += inSlice;
        if (inSlice < sliceMarks.size())
            continue;
        listed.append(sliceMarks);
        for (const SyncMark &mark : sliceMarks)
            result.synced.insert(mark.uuid);
    }
    result.answered = answered;
    if (answered && listed.size() < marks.size())
        diag(QStringLiteral("[Sync] Batch partial for ") + table + QStringLiteral(" (") + num(listedCount) +
             QLatin1Char('/') + num(marks.size()) + QStringLiteral(") — falling back to per-row."));
    // Only rows not changed since they were read.
    if (!listed.isEmpty())
        co_await db().markRowsAsSyncedByUuid(table, listed);
    result.complete = listed.size() == marks.size();
    co_return result;
}

QCoro::Task<QSet<QString>> SyncPush::upsertPerRow(QList<RowMap> rows, QString table, ServerFormFn form,
                                                  bool batchAnswered)
{
    QSet<QString> accepted;
    // The batch and its first row sent alone got no answer, in the same way: the other
    // rows would fare no better (a broken server, not a row it refuses).
    const ApiClient::ExchangeRecord batchMark = api().exchangeRecord();
    const auto serverAnswersNothing = [&] {
        if (batchAnswered)
            return false;
        const ApiClient::ExchangeRecord now = api().exchangeRecord();
        return now.exchanges > batchMark.exchanges && now.sameFailures > now.exchanges - batchMark.exchanges &&
               now.failure == batchMark.failure;
    };
    for (const RowMap &row : rows) {
        try {
            const QString uuid = textOf(row, QStringLiteral("uuid"));
            if (uuid.isEmpty())
                continue;
            std::optional<RowMap> serverRow = form(row);
            if (!serverRow)
                continue;
            serverRow->set(QStringLiteral("uuid"), uuid);
            const QStringList one{uuid};
            if (!(co_await db().markRowsAsSent(table, one)).contains(uuid))
                continue; // deleted here since the batch went out
            if (co_await api().insertOrUpdateRow(*serverRow, table)) {
                accepted.insert(uuid);
                co_await db().markRowsAsSyncedByUuid(table, oneMark(uuid, textOf(row, QStringLiteral("updated_at"))));
            } else if (serverAnswersNothing()) {
                break;
            }
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Sync] ") + table + QStringLiteral(" row failed, continuing with next: ") +
                 errorText(e));
        }
    }
    co_return accepted;
}

QCoro::Task<void> SyncPush::dropServerOrphans(QString table, qint64 userId, QSet<QString> pushed)
{
    if (pushed.isEmpty())
        co_return;
    // A row removed here while its push was on the way (a never-synced row deleted by
    // the user) now exists only on the server: take it off again, or the next pull
    // brings the deleted row back.
    const LocalIndex local = co_await localIndex(db(), table, userId, QStringList(pushed.cbegin(), pushed.cend()));
    for (const QString &uuid : pushed) {
        if (local.byUuid.contains(uuid))
            continue;
        if (!co_await m_deletes.deleteServerRowByUuid(table, uuid))
            diag(QStringLiteral("[Sync] Could not take deleted ") + table + QStringLiteral(" row ") + uuid +
                 QStringLiteral(" off the server."));
    }
}

RowMap SyncPush::modelToMap(const QString &table, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                const QHash<qint64, qint64> &partyMap)
{
    RowMap m;
    if (table == kCategories)
        m = CategoryModel::fromMap(localRow).toMap(true);
    else if (table == kParties)
        m = PartyModel::fromMap(localRow).toMap(true);
    else if (table == kTransactions)
        m = TransactionModel::fromMap(localRow).toMap(true);
    else if (table == kNotes)
        m = NoteModel::fromMap(localRow).toMap(true);
    else
        throw std::invalid_argument("not a ledger table: " + table.toStdString());
    m.remove(QStringLiteral("id"));
    if (table == kTransactions)
        m = remapTransactionFks(std::move(m), localRow, catMap, partyMap);
    return m;
}

RowMap SyncPush::remapTransactionFks(RowMap serverRow, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                         const QHash<qint64, qint64> &partyMap)
{
    if (const auto party = parseRowId(localRow.value(QStringLiteral("party_id"))); party && partyMap.contains(*party))
        serverRow.set(QStringLiteral("party_id"), partyMap.value(*party));
    if (const auto cat = parseRowId(localRow.value(QStringLiteral("category_id"))); cat && catMap.contains(*cat))
        serverRow.set(QStringLiteral("category_id"), catMap.value(*cat));
    return serverRow;
}

} // namespace vk
