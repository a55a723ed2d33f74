#include "app/database/record_writes.h"

#include "app/database/db_schema.h"
#include "app/models/category_model.h"
#include "app/models/note_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"
#include "app/utils/diagnostics.h"
#include "app/utils/number_format.h"

#include <sqlite3.h>

#include <algorithm>

namespace vk::records {

const char *sqlName(LedgerTable t)
{
    switch (t) {
    case LedgerTable::categories: return "categories";
    case LedgerTable::parties: return "parties";
    case LedgerTable::transactions: return "transactions";
    case LedgerTable::notes: return "notes";
    }
    return "";
}

std::optional<LedgerTable> findTable(const QString &name)
{
    for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                          LedgerTable::transactions, LedgerTable::notes})
        if (name == QLatin1String(sqlName(t)))
            return t;
    return std::nullopt;
}

LedgerTable requireTable(const QString &name)
{
    if (auto t = findTable(name))
        return *t;
    throw DatabaseError(QStringLiteral("Unknown table: ") + name, DatabaseError::Kind::badArgument);
}

QByteArray sql(LedgerTable t, const char *before, const char *after)
{
    return QByteArray(before) + sqlName(t) + after;
}

namespace {

qint64 blockBase(qint64 userId)
{
    return userId >= 1 ? userId * 100000 : 100000;
}

bool idHeld(SqliteConnection &c, LedgerTable t, qint64 id)
{
    Statement s(c, sql(t, "SELECT 1 FROM ", " WHERE id = ?"));
    return s.bind(1, id).step();
}

// The first id at or after `from` that no row of the table holds, whoever owns it.
qint64 firstFreeId(SqliteConnection &c, LedgerTable t, qint64 from)
{
    if (!idHeld(c, t, from))
        return from;
    // `from` is held: the id after the end of the run of held ids that starts there.
    const QByteArray name(sqlName(t));
    Statement gap(c, "SELECT a.id + 1 FROM " + name + " a WHERE a.id >= ? AND NOT EXISTS (SELECT 1 FROM "
                         + name + " b WHERE b.id = a.id + 1) ORDER BY a.id LIMIT 1");
    gap.bind(1, from);
    if (!gap.step())
        throw DatabaseError(QStringLiteral("No free id in ") + QLatin1String(sqlName(t)));
    return gap.value(0).intValue();
}

std::optional<qint64> integerOf(const RowValue &v)
{
    if (v.isInt())
        return v.intValue();
    if (auto text = v.textForm())
        return parseTruncatedInt(*text);
    return std::nullopt;
}

// The block rule looks at the user's own rows only; the index on user_id keeps it one
// lookup however many rows the table holds.
qint64 blockNextId(SqliteConnection &c, LedgerTable t, qint64 userId)
{
    const qint64 base = blockBase(userId);
    Statement s(c, sql(t, "SELECT MAX(id) as max_id FROM ", " WHERE user_id = ? AND id >= ?"));
    s.bindAll({userId, base});
    std::optional<qint64> max;
    if (s.step())
        max = integerOf(s.value(0));
    if (t == LedgerTable::categories) {
        // Entries keep the key of a category deleted here (or on another device): a new
        // category under that id would silently become theirs.
        Statement named(c, "SELECT MAX(CAST(category_id AS INTEGER)) FROM transactions "
                           "WHERE user_id = ? AND CAST(category_id AS INTEGER) >= ?");
        named.bindAll({userId, base});
        if (named.step())
            if (const auto key = integerOf(named.value(0)); key && (!max || *key > *max))
                max = key;
    }
    return max && *max >= base ? *max + 1 : base + 1;
}

} // namespace

qint64 nextId(SqliteConnection &c, LedgerTable t, qint64 userId)
{
    return firstFreeId(c, t, blockNextId(c, t, userId));
}

namespace {

// The map without keys that are not columns of the table; unchanged when the columns
// cannot be read.
RowMap onlyColumns(SqliteConnection &c, const QString &table, const RowMap &map)
{
    QStringList cols;
    try {
        cols = c.columns(table);
    } catch (const DatabaseError &e) {
        diag(QStringLiteral("[DB] Could not read the columns of ") + table + QStringLiteral(": ") + e.message());
        return map;
    }
    if (cols.isEmpty())
        return map;
    RowMap out;
    for (const auto &[key, value] : map)
        if (cols.contains(key))
            out.set(key, value);
    return out;
}

} // namespace

int insertRow(SqliteConnection &c, const QString &table, const RowMap &map, OnConflict onConflict)
{
    const RowMap row = onlyColumns(c, table, map);
    if (row.isEmpty())
        throw DatabaseError(QStringLiteral("Nothing to write to ") + table,
                            DatabaseError::Kind::badArgument);
    QByteArray text = (onConflict == OnConflict::replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ")
                      + quoteIdentifier(table) + " (";
    QByteArray marks;
    bool first = true;
    for (const auto &entry : row) {
        if (!first) {
            text += ',';
            marks += ',';
        }
        first = false;
        text += quoteIdentifier(entry.first);
        marks += '?';
    }
    text += ") VALUES (" + marks + ')';
    Statement s(c, text);
    int i = 1;
    for (const auto &entry : row)
        s.bind(i++, entry.second);
    return s.exec();
}

int updateById(SqliteConnection &c, const QString &table, const RowMap &map, qint64 id)
{
    const RowMap row = onlyColumns(c, table, map);
    QByteArray text = "UPDATE " + quoteIdentifier(table) + " SET ";
    bool first = true;
    for (const auto &entry : row) {
        if (entry.first == QLatin1String("id"))
            continue;
        if (!first)
            text += ',';
        first = false;
        text += quoteIdentifier(entry.first) + " = ?";
    }
    if (first)
        return 0;
    text += " WHERE id = ?";
    Statement s(c, text);
    int i = 1;
    for (const auto &entry : row)
        if (entry.first != QLatin1String("id"))
            s.bind(i++, entry.second);
    s.bind(i, id);
    return s.exec();
}

namespace {

// Whether the stored row of `uuid` is in the guarded state (inside the caller's transaction).
bool rowStillAs(SqliteConnection &c, LedgerTable t, const QString &uuid, const RowGuard &guard)
{
    Statement s(c, sql(t, "SELECT IFNULL(sync_status, 'synced'), updated_at FROM ", " WHERE uuid = ? LIMIT 1"));
    s.bind(1, uuid);
    if (uuid.isEmpty() || !s.step())
        return false;
    return s.value(0).textForm() == guard.syncStatus && s.value(1).textForm() == guard.updatedAt;
}

} // namespace

qint64 writeRecordIn(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                     const std::optional<RowGuard> &onlyIf)
{
    const QString table = QString::fromLatin1(sqlName(t));
    qint64 id = 0;
    RowValue given = map.value(QStringLiteral("id"));
    const QString uuid = map.value(QStringLiteral("uuid")).textForm().value_or(QString());
    if (onlyIf && !rowStillAs(c, t, uuid, *onlyIf))
        return 0;
    if (followUuid && given.isInt() && !uuid.isEmpty()) {
        Statement held(c, sql(t, "SELECT id FROM ", " WHERE uuid = ? LIMIT 1"));
        held.bind(1, uuid);
        if (held.step() && held.value(0).isInt() && held.value(0).intValue() != given.intValue()) {
            given = held.value(0);
            map.set(QStringLiteral("id"), given);
        }
        held.reset();
    }
    if (!given.isInt()) {
        id = nextId(c, t, userId);
        map.set(QStringLiteral("id"), id);
        insertRow(c, table, map, OnConflict::fail);
    } else {
        id = given.intValue();
        Statement existing(c, sql(t, "SELECT uuid, user_id FROM ", " WHERE id = ? LIMIT 1"));
        existing.bind(1, id);
        if (existing.step()) {
            const QString rowUuid = existing.value(0).textForm().value_or(QString());
            const RowValue rowUser = existing.value(1);
            const bool sameOwner = rowUser.isInt() ? rowUser.intValue() == userId
                                                   : rowUser.textForm() == QString::number(userId);
            // The uuid is the row's identity; a row without one is the same row only
            // for the same owner.
            const bool sameRow = rowUuid.isEmpty()
                                     ? sameOwner
                                     : rowUuid == map.value(QStringLiteral("uuid")).textForm();
            existing.reset();
            if (sameRow) {
                updateById(c, table, map, id);
            } else {
                id = nextId(c, t, userId);
                map.set(QStringLiteral("id"), id);
                insertRow(c, table, map, OnConflict::fail);
            }
        } else {
            existing.reset();
            insertRow(c, table, map, OnConflict::fail);
        }
    }
    return id;
}

qint64 writeRecord(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                   const std::optional<RowGuard> &onlyIf)
{
    SqlTransaction tx(c);
    const qint64 id = writeRecordIn(c, t, std::move(map), userId, followUuid, onlyIf);
    tx.commit();
    return id;
}

namespace {

void followRemap(RowMap &map, const char *key, const QHash<qint64, qint64> &remap)
{
    const RowValue v = map.value(QString::fromLatin1(key));
    if (v.isInt())
        if (auto it = remap.constFind(v.intValue()); it != remap.constEnd())
            map.set(QString::fromLatin1(key), *it);
}

// Local ids that restored rows had to change, so the entries that name them follow.
struct IdRemap {
    QHash<qint64, qint64> parties;
    QHash<qint64, qint64> categories;
};

// Writes restored rows as they come, except that a row whose id another row (of
// another user, or an earlier row of the list) holds under another uuid takes a fresh
// id of the user's block instead of replacing that row.
template <class Model>
void restoreRows(SqliteConnection &c, LedgerTable t, const QList<Model> &records, qint64 userId,
                 IdRemap &remap)
{
    const QString table = QString::fromLatin1(sqlName(t));
    for (qsizetype start = 0; start < records.size(); start += DBHelper::kRestoreSliceSize) {
        const qsizetype end = std::min(records.size(), start + DBHelper::kRestoreSliceSize);
        for (qsizetype i = start; i < end; ++i) {
            RowMap map = records[i].toMap();
            if (t == LedgerTable::transactions) {
                followRemap(map, "party_id", remap.parties);
                followRemap(map, "category_id", remap.categories);
            }
            const RowValue id = map.value(QStringLiteral("id"));
            if (id.isInt()) {
                Statement held(c, sql(t, "SELECT uuid, user_id FROM ", " WHERE id = ? LIMIT 1"));
                held.bind(1, id);
                if (held.step()) {
                    const bool sameUuid =
                        held.value(0).textForm() == map.value(QStringLiteral("uuid")).textForm();
                    const RowValue owner = held.value(1);
                    held.reset();
                    if (sameUuid && owner.isInt() && owner.intValue() == userId) {
                        // The same row twice in the answer: the later one wins.
                        updateById(c, table, map, id.intValue());
                        continue;
                    }
                    if (!sameUuid) {
                        const qint64 fresh = nextId(c, t, userId);
                        if (t == LedgerTable::parties)
                            remap.parties.insert(id.intValue(), fresh);
                        else if (t == LedgerTable::categories)
                            remap.categories.insert(id.intValue(), fresh);
                        map.set(QStringLiteral("id"), fresh);
                    }
                }
            }
            // Plain INSERT: a row of another account with this uuid fails the restore
            // (rolled back) instead of being deleted.
            insertRow(c, table, map, OnConflict::fail);
        }
    }
}

} // namespace

int pendingCount(SqliteConnection &c, qint64 userId)
{
    int total = 0;
    for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                          LedgerTable::transactions, LedgerTable::notes}) {
        Statement s(c, sql(t, "SELECT COUNT(*) FROM ", DbSchema::kPendingRowsWhere));
        s.bind(1, userId);
        if (s.step())
            total += static_cast<int>(s.value(0).intValue());
    }
    return total;
}

// The rows the uuids name, as (row id, position in uuids), in row order. The uuid index
// is small and stays cached; visiting the table in uuid order would read a page from the
// file for nearly every row once the table outgrows the page cache.
std::vector<std::pair<qint64, qsizetype>> rowsInFileOrder(SqliteConnection &c, LedgerTable t,
                                                          const QStringList &uuids)
{
    std::vector<std::pair<qint64, qsizetype>> rows;
    rows.reserve(static_cast<std::size_t>(uuids.size()));
    Statement find(c, sql(t, "SELECT id FROM ", " WHERE uuid = ?"));
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        find.bind(1, uuids[i]);
        if (find.step())
            rows.emplace_back(sqlite3_column_int64(find.handle(), 0), i);
        find.reset();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<PulledWriteResult> writePulledPage(SqliteConnection &c, LedgerTable t, qint64 userId,
                                         const QList<PulledWrite> &writes)
{
    QList<PulledWriteResult> out;
    out.reserve(writes.size());
    // One commit for the page. A record makes one write statement at most (its
    // lookups only read), and SQLite undoes a failed statement by itself, so a
    // record that fails takes only itself back. A savepoint per record would copy
    // every page the record touches into the statement journal, and once the page
    // of rows outgrows the page cache each spilled page would cost that again: the
    // write grew faster than the rows.
    SqlTransaction page(c);
    // An entry whose party went from here while the page was being decided (the user
    // deleted it meanwhile) is held back: written, it would name no row and show
    // nowhere. The next run decides it again.
    std::optional<Statement> partyHere;
    if (t == LedgerTable::transactions)
        partyHere.emplace(c, "SELECT 1 FROM parties WHERE id = ? LIMIT 1");
    for (const PulledWrite &w : writes) {
        PulledWriteResult r;
        if (partyHere) {
            const RowValue party = w.record.value(QStringLiteral("party_id"));
            if (party.isInt()) {
                partyHere->bind(1, party);
                const bool here = partyHere->step();
                partyHere->reset();
                if (!here) {
                    out.append(r);
                    continue;
                }
            }
        }
        try {
            r.id = writeRecordIn(c, t, w.record, userId, false, w.onlyIf);
        } catch (const std::exception &e) {
            // An error that ended the whole transaction (disk full, I/O) must not
            // let the rest of the page go in one commit each.
            if (sqlite3_get_autocommit(c.handle()))
                throw;
            r.error = QString::fromUtf8(e.what());
            if (r.error.isEmpty())
                r.error = QStringLiteral("write failed");
        }
        out.append(r);
    }
    page.commit();
    return out;
}

void restoreLedger(SqliteConnection &c, qint64 userId, const RestoreOptions &options,
                   const QList<CategoryModel> &categories, const QList<NoteModel> &notes,
                   const QList<PartyModel> &parties, const QList<TransactionModel> &transactions)
{
    // Synchronous writes stay on: with them off, a power cut soon after a restore
    // can leave the file malformed.
    c.exec("PRAGMA temp_store = MEMORY;");
    {
        SqlTransaction tx(c);
        if (options.refuseWhenPending) {
            if (const int pending = pendingCount(c, userId); pending > 0)
                throw DatabaseError(QStringLiteral("Restore stopped: ")
                                        + QString::number(pending)
                                        + QStringLiteral(" change(s) still waiting on this device."),
                                    DatabaseError::Kind::pendingRows);
        }
        for (LedgerTable t : {LedgerTable::transactions, LedgerTable::parties,
                              LedgerTable::categories, LedgerTable::notes}) {
            Statement del(c, sql(t, "DELETE FROM ", " WHERE user_id = ?"));
            del.bind(1, userId).exec();
        }
        IdRemap remap;
        restoreRows(c, LedgerTable::categories, categories, userId, remap);
        restoreRows(c, LedgerTable::parties, parties, userId, remap);
        restoreRows(c, LedgerTable::transactions, transactions, userId, remap);
        restoreRows(c, LedgerTable::notes, notes, userId, remap);
        tx.commit();
    }
}

} // namespace vk::records
