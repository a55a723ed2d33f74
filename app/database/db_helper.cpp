/*
 * Turns database calls into jobs: a method checks its arguments and takes any stamps first, then
 * hands a lambda to d->run, which gives it the connection, and awaits the result. Jobs run later
 * on the database worker, so they own copies of what they need. Ledger rows carry a sync_status,
 * and the deletes and marks here move it between 'pending_insert', 'pending_update',
 * 'pending_delete' and 'synced' to record what the server still has to hear about. Statements that
 * must succeed or fail together share one job and one SqlTransaction.
 */
#include "app/database/db_helper.h"

#include "app/database/db_helper_impl.h"
#include "app/database/ledger_reader.h"
#include "app/database/record_writes.h"
#include "app/database/sqlite_connection.h"
#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"
#include "app/utils/time_stamps.h"
#include "platform/services.h"

#include <QCoroFuture>
#include <QMutex>

#include <sqlite3.h>

#include <utility>

namespace vk {

using namespace records;
using namespace ledger;

namespace {

// A row still 'pending_insert' has not been sent, so it can vanish at once; any other row stays as
// 'pending_delete' until the server has been told. An id with no row falls through to the update,
// which matches nothing. Status is read first and acted on second, so callers wrap the call in a
// transaction.
int deleteOrMark(SqliteConnection &c, LedgerTable t, qint64 id, const QString &deletedAt = QString())
{
    Statement read(c, sql(t, "SELECT sync_status FROM ", " WHERE id = ? LIMIT 1"));
    read.bind(1, id);
    const bool neverPushed = read.step()
                             && read.value(0).textForm() == QStringLiteral("pending_insert");
    // The answer is already held in neverPushed, so the read can be ended before the same row is
    // written.
    read.reset();
    if (neverPushed) {
        Statement del(c, sql(t, "DELETE FROM ", " WHERE id = ?"));
        return del.bind(1, id).exec();
    }
    // With a time given, the mark also moves updated_at, which undoPendingDelete can later
    // compare. Without one, updated_at keeps the time of the last edit, and only the status tells
    // that the row was deleted.
    if (!deletedAt.isEmpty()) {
        Statement mark(c, sql(t, "UPDATE ", " SET sync_status = 'pending_delete', updated_at = ? WHERE id = ?"));
        return mark.bindAll({deletedAt, id}).exec();
    }
    Statement mark(c, sql(t, "UPDATE ", " SET sync_status = 'pending_delete' WHERE id = ?"));
    return mark.bind(1, id).exec();
}

// The order matters: unsent rows are deleted before the rest are marked, because marking first
// would turn them into 'pending_delete' and the delete would no longer find them. The result
// counts only the newly marked rows: a party with two unsent and three synced entries gives 3.
int handlePartyTransactions(SqliteConnection &c, qint64 partyId)
{
    // The cast lets a party_id stored as the text '7' match the integer 7.
    Statement del(c, "DELETE FROM transactions WHERE CAST(party_id AS INTEGER) = ? "
                     "AND sync_status = 'pending_insert'");
    del.bind(1, partyId).exec();
    Statement mark(c, "UPDATE transactions SET sync_status = 'pending_delete' "
                      "WHERE CAST(party_id AS INTEGER) = ? AND sync_status != 'pending_delete'");
    return mark.bind(1, partyId).exec();
}

// Entries and party go in one transaction, so a failure part way cannot leave a party stripped of
// its entries. The result counts the party rows only, not the entries removed with them.
int hardDeletePartyRows(SqliteConnection &c, qint64 id)
{
    SqlTransaction tx(c);
    Statement tr(c, "DELETE FROM transactions WHERE CAST(party_id AS INTEGER) = ?");
    tr.bind(1, id).exec();
    Statement p(c, "DELETE FROM parties WHERE CAST(id AS INTEGER) = ?");
    const int n = p.bind(1, id).exec();
    tx.commit();
    return n;
}

// A party cannot go through the plain delete below, since its entries have to be removed with it.
int hardDeleteById(SqliteConnection &c, LedgerTable t, qint64 id)
{
    if (t == LedgerTable::parties)
        return hardDeletePartyRows(c, id);
    Statement s(c, sql(t, "DELETE FROM ", " WHERE id = ?"));
    return s.bind(1, id).exec();
}

} // namespace

// Made on the first call and never deleted, so code that runs while the process shuts down can
// still reach it. The destructor below therefore runs only for helpers constructed separately.
DBHelper &DBHelper::instance()
{
    static DBHelper *helper = new DBHelper();
    return *helper;
}

DBHelper::DBHelper(DBHelperOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

// The connection is released on the worker, the thread that uses it. The wait is needed because
// the job captures this: without it, the members could be destroyed while the job still reads
// them.
DBHelper::~DBHelper()
{
    // Jobs still queued finish first; the connection goes with the last of them.
    d->worker.submit<void>([this] { d->conn.reset(); }).waitForFinished();
}

// The job needs the connection, so awaiting the path also shows whether the database can be
// opened. Methods with nothing to do await it for that reason alone.
QCoro::Task<QString> DBHelper::database()
{
    auto job = [](SqliteConnection &c) { return c.path(); };
    co_return co_await d->run(std::move(job));
}

// Copies the path out under the lock without queuing a job, so the caller does not wait behind
// work already on the worker.
QString DBHelper::databasePath() const
{
    QMutexLocker lock(&d->pathMutex);
    return d->path;
}

// Users.

QCoro::Task<std::optional<UserModel>> DBHelper::getUserById(qint64 id)
{
    auto job = [id](SqliteConnection &c) -> std::optional<UserModel> {
        Statement s(c, "SELECT * FROM users WHERE id = ? LIMIT 1");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return UserModel::fromMap(s.row());
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<std::optional<UserModel>> DBHelper::getUserByEmail(QString email)
{
    auto job = [email](SqliteConnection &c) -> std::optional<UserModel> {
        // Lowering both sides makes the match ignore case; SQLite's built-in LOWER folds ASCII
        // letters only, so other letters must match exactly.
        Statement s(c, "SELECT * FROM users WHERE LOWER(email) = LOWER(?) LIMIT 1");
        s.bind(1, email);
        if (!s.step())
            return std::nullopt;
        return UserModel::fromMap(s.row());
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<qint64> DBHelper::insertUser(UserModel user, WriteOptions options)
{
    // The stamp has to be applied before toMap, or the stored row would carry the old values. When
    // the options yield no stamp, the user keeps the updatedAt and deviceId it came with.
    if (auto s = co_await d->stamp(options))
        user = user.copyWith({.updatedAt = s->updatedAt, .deviceId = s->deviceId});
    RowMap map = user.toMap(true);
    auto job = [map = std::move(map)](SqliteConnection &c) {
        insertRow(c, QStringLiteral("users"), map, OnConflict::replace);
        // Read in the same job as the insert, because a later insert on this connection would
        // change the answer.
        return c.lastInsertRowId();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::updateUser(UserModel user, WriteOptions options)
{
    if (!user.id) {
        // Nothing to change, but a database that cannot open still fails the call.
        co_await database();
        co_return 0;
    }
    if (auto s = co_await d->stamp(options))
        user = user.copyWith({.updatedAt = s->updatedAt, .deviceId = s->deviceId});
    RowMap map = user.toMap(true);
    const qint64 id = *user.id;
    auto job = [map = std::move(map), id](SqliteConnection &c) {
        return updateById(c, QStringLiteral("users"), map, id);
    };
    co_return co_await d->run(std::move(job));
}

// Hands the four ledger tables' rows from one user id to another, leaving their sync_status and
// updated_at alone. The users table is not touched, so its row has to be dealt with separately.
QCoro::Task<void> DBHelper::reassignLocalUserId(qint64 oldUserId, qint64 newUserId)
{
    if (oldUserId == newUserId) {
        co_await database();
        co_return;
    }
    auto job = [oldUserId, newUserId](SqliteConnection &c) {
        // One transaction over the four tables: a failure on the third must not leave the ledger
        // split between two users.
        SqlTransaction tx(c);
        for (LedgerTable t : {LedgerTable::categories, LedgerTable::parties,
                              LedgerTable::transactions, LedgerTable::notes}) {
            Statement s(c, sql(t, "UPDATE ", " SET user_id = ? WHERE user_id = ?"));
            s.bindAll({newUserId, oldUserId}).exec();
        }
        tx.commit();
    };
    co_await d->run(std::move(job));
}

// Ledger record writes. An update and an insert follow the same rule of the id.

QCoro::Task<qint64> DBHelper::insertParty(PartyModel party, WriteOptions options)
{
    return d->writeLedger<PartyModel, PartyChanges>(LedgerTable::parties, std::move(party), options);
}

// The insert methods share one path, writeLedger, and differ only in the table and in the model
// and changes types, so a rule about ids or stamps belongs there and not in one of these wrappers.
QCoro::Task<qint64> DBHelper::insertCategory(CategoryModel category, WriteOptions options)
{
    return d->writeLedger<CategoryModel, CategoryChanges>(LedgerTable::categories,
                                                          std::move(category), options);
}

QCoro::Task<qint64> DBHelper::insertTransaction(TransactionModel transaction, WriteOptions options)
{
    return d->writeLedger<TransactionModel, TransactionChanges>(LedgerTable::transactions,
                                                                std::move(transaction), options);
}

QCoro::Task<qint64> DBHelper::insertNote(NoteModel note, WriteOptions options)
{
    return d->writeLedger<NoteModel, NoteChanges>(LedgerTable::notes, std::move(note), options);
}

// Goes through the insert path, so the result is what the insert returns and not a count of
// changed rows, as it is for updateUser. The other ledger updates do the same.
QCoro::Task<qint64> DBHelper::updateParty(PartyModel party, WriteOptions options)
{
    return insertParty(std::move(party), options);
}

QCoro::Task<qint64> DBHelper::updateCategory(CategoryModel category, WriteOptions options)
{
    return insertCategory(std::move(category), options);
}

QCoro::Task<qint64> DBHelper::updateTransaction(TransactionModel transaction, WriteOptions options)
{
    return insertTransaction(std::move(transaction), options);
}

QCoro::Task<qint64> DBHelper::updateNote(NoteModel note, WriteOptions options)
{
    return insertNote(std::move(note), options);
}

// The table name is checked before a job is queued, so a name outside the fixed list fails without
// reaching the connection. The page is written in one job, so no other job can run between two of
// its rows.
QCoro::Task<QList<PulledWriteResult>> DBHelper::writePulledRecords(QString table, qint64 userId,
                                                                  QList<PulledWrite> writes)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId, writes = std::move(writes)](SqliteConnection &c) {
        return writePulledPage(c, t, userId, writes);
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<qint64> DBHelper::getNextId(QString table, qint64 userId)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId](SqliteConnection &c) { return nextId(c, t, userId); };
    co_return co_await d->run(std::move(job));
}

// Ledger reads.

QCoro::Task<QList<PartyModel>> DBHelper::getParties(qint64 userId, bool includeArchived)
{
    auto job = [userId, includeArchived](SqliteConnection &c) { return readLedgerParties(c, userId, includeArchived); };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<CategoryModel>> DBHelper::getCategories(qint64 userId)
{
    // The stamps are taken here; the defaults are written, if at all, inside the
    // same job as the read that found the list empty.
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [userId, stamps](SqliteConnection &c) { return readCategoriesOrDefaults(c, userId, stamps); };
    co_return co_await d->run(std::move(job));
}

// There is a single key, so holding for a second user replaces the hold of the first. A preference
// failure is only logged, since the method has no result to report it through.
void DBHelper::holdDefaultCategories(qint64 userId)
{
    try {
        d->prefs().setInt(kDefaultsHeld, userId);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[DB] Could not hold the default categories: ") + QString::fromUtf8(e.what()));
    }
}

// Gives true only when the hold belonged to this user, could be removed, and the user had no live
// category, in which case the defaults are asked for in the same job as that check.
QCoro::Task<bool> DBHelper::releaseDefaultCategories(qint64 userId)
{
    try {
        // A missing key reads as 0. With a hold for user 7, a call for user 9 returns false here
        // and leaves the hold in place for 7.
        if (d->prefs().getInt(kDefaultsHeld).value_or(0) != userId)
            co_return false;
        d->prefs().remove(kDefaultsHeld);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[DB] Could not release the default categories: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // From here on the hold is gone whatever the job finds: a user who already has a category gets
    // false, but is no longer held.
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [userId, stamps](SqliteConnection &c) {
        // Categories waiting for deletion do not count, so a user who has deleted every one of
        // them is treated as having none.
        Statement any(c, "SELECT 1 FROM categories WHERE user_id = ? AND sync_status != 'pending_delete' LIMIT 1");
        any.bind(1, userId);
        if (any.step())
            return false;
        any.reset();
        // Called for the defaults it may write; the list it returns is not needed.
        readCategoriesOrDefaults(c, userId, stamps);
        return true;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<TransactionModel>> DBHelper::getTransactions(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) { return readTransactions(c, userId); };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QList<NoteModel>> DBHelper::getNotes(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) {
        Statement s(c, "SELECT * FROM notes WHERE user_id = ? AND sync_status != "
                       "'pending_delete' ORDER BY pined DESC, created_at DESC");
        s.bind(1, userId);
        return readModels<NoteModel>(s);
    };
    co_return co_await d->run(std::move(job));
}

// Deletes.

QCoro::Task<int> DBHelper::deleteParty(qint64 id)
{
    // Stamped: a copy of the party written or kept after the delete tells by its stamp.
    auto job = [id, deletedAt = d->nowUtc()](SqliteConnection &c) {
        SqlTransaction tx(c);
        // Entries are handled in the same transaction as their party, so neither can be seen
        // deleted without the other. Only a party that is marked receives deletedAt; its entries
        // keep their own updated_at. The count returned is the party's alone.
        handlePartyTransactions(c, id);
        const int n = deleteOrMark(c, LedgerTable::parties, id, deletedAt);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteCategory(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        // A single statement is atomic by itself in SQLite, so no SqlTransaction is needed here.
        Statement s(c, "UPDATE categories SET sync_status = 'pending_delete' WHERE id = ?");
        return s.bind(1, id).exec();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteTransaction(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        // deleteOrMark reads the status and then writes by it; the transaction makes the two one
        // unit.
        SqlTransaction tx(c);
        const int n = deleteOrMark(c, LedgerTable::transactions, id);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteNote(qint64 id)
{
    auto job = [id](SqliteConnection &c) {
        SqlTransaction tx(c);
        const int n = deleteOrMark(c, LedgerTable::notes, id);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::deleteTransactionsByPartyId(qint64 partyId)
{
    auto job = [partyId](SqliteConnection &c) {
        SqlTransaction tx(c);
        const int n = handlePartyTransactions(c, partyId);
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

// Currencies and settings.

QCoro::Task<QList<CurrencyModel>> DBHelper::getAllCurrencies()
{
    auto job = [](SqliteConnection &c) {
        Statement s(c, "SELECT * FROM currencies ORDER BY country_name ASC");
        return readModels<CurrencyModel>(s);
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<void> DBHelper::upsertCurrencies(QList<CurrencyModel> currencies)
{
    // An empty list writes nothing, but the call still fails if the database cannot be opened, as
    // a real write would.
    if (currencies.isEmpty()) {
        co_await database();
        co_return;
    }
    auto job = [currencies = std::move(currencies)](SqliteConnection &c) {
        SqlTransaction tx(c);
        DbSchema::writeCurrencies(c, currencies, true);
        tx.commit();
    };
    co_await d->run(std::move(job));
}

QCoro::Task<std::optional<QString>> DBHelper::getSetting()
{
    auto job = [](SqliteConnection &c) -> std::optional<QString> {
        // Reads one fixed key. The caller gets nullopt both when there is no such row and when the
        // stored value has no text form, and cannot tell the two apart.
        Statement s(c, "SELECT setting_value FROM app_settings WHERE setting_key = ? LIMIT 1");
        s.bind(1, QStringLiteral("email_smtp"));
        if (!s.step())
            return std::nullopt;
        return s.value(0).textForm();
    };
    co_return co_await d->run(std::move(job));
}

// Synchronisation reads.

namespace {
// A job that reads the user's rows of a table: `select` comes before its name, `where`
// (with the user id as its one parameter) after.
auto userRowsJob(LedgerTable t, qint64 userId, const char *select, const char *where)
{
    // The lambda copies the two pointers, not the text behind them, and runs after this function
    // has returned. Pass only string literals or other text that lives as long as the program.
    return [t, userId, select, where](SqliteConnection &c) {
        Statement s(c, sql(t, select, where));
        s.bind(1, userId);
        return readRows(s);
    };
}
} // namespace

QCoro::Task<QList<RowMap>> DBHelper::getPendingSyncRows(QString table, qint64 userId)
{
    auto job = userRowsJob(requireTable(table), userId, "SELECT * FROM ", DbSchema::kPendingRowsWhere);
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::countPendingSyncRows(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) { return pendingCount(c, userId); };
    co_return co_await d->run(std::move(job));
}

// Reads the atomic counter directly, without a job. Comparing it with the mark of a snapshot tells
// cheaply whether rows were written since, though not which ones.
quint64 DBHelper::changeMark() const
{
    return d->changes.mark();
}

QCoro::Task<QList<RowMap>> DBHelper::getAllRowsForUser(QString table, qint64 userId)
{
    // Unlike getSyncIndexRows, this leaves out rows that wait for deletion.
    auto job = userRowsJob(requireTable(table), userId, "SELECT * FROM ",
                           " WHERE user_id = ? AND sync_status != 'pending_delete'");
    co_return co_await d->run(std::move(job));
}

// Rows waiting for deletion are included, so a sync can see that a record was deleted here and not
// take it for one the device lacks.
QCoro::Task<QList<RowMap>> DBHelper::getSyncIndexRows(QString table, qint64 userId, std::optional<QStringList> uuids)
{
    const LedgerTable t = requireTable(table);
    // No list means the whole table for this user; an empty list means no rows, since the loop
    // below then does not run.
    if (!uuids) {
        auto job = userRowsJob(t, userId, "SELECT id, uuid, sync_status, updated_at FROM ",
                               " WHERE user_id = ? AND sync_status IS NOT NULL");
        co_return co_await d->run(std::move(job));
    }
    // One lookup by the uuid index per row asked for, not a walk over the user's rows.
    auto job = [t, userId, uuids = std::move(*uuids)](SqliteConnection &c) {
        Statement s(c, sql(t, "SELECT id, uuid, sync_status, updated_at FROM ",
                           " WHERE uuid = ? AND user_id = ? AND sync_status IS NOT NULL"));
        QList<RowMap> out;
        for (const QString &uuid : uuids) {
            s.bindAll({uuid, userId});
            out.append(readRows(s));
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next uuid could not be bound without this.
            s.reset();
        }
        return out;
    };
    co_return co_await d->run(std::move(job));
}

namespace {
// The non-empty uuids in the first column of a statement's rows.
QSet<QString> nonEmptyUuids(Statement &s)
{
    QSet<QString> out;
    while (s.step()) {
        // A NULL uuid becomes an empty string here, so the one test below drops both kinds.
        const QString uuid = s.value(0).textForm().value_or(QString());
        if (!uuid.isEmpty())
            out.insert(uuid);
    }
    return out;
}
} // namespace

// Takes only rows whose status is exactly 'synced': a row edited since its last push is
// 'pending_update' and is left out, although the server may know its uuid.
QCoro::Task<QSet<QString>> DBHelper::getSyncedUuids(QString table, qint64 userId)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, userId](SqliteConnection &c) {
        Statement s(c, sql(t, "SELECT uuid FROM ", " WHERE user_id = ? AND sync_status = 'synced'"));
        s.bind(1, userId);
        return nonEmptyUuids(s);
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QSet<QString>> DBHelper::getSyncedEntryUuidsWithoutCategory(qint64 userId)
{
    auto job = [userId](SqliteConnection &c) {
        Statement s(c, "SELECT uuid FROM transactions WHERE user_id = ? AND sync_status = 'synced' "
                       "AND category_id IS NULL");
        s.bind(1, userId);
        return nonEmptyUuids(s);
    };
    co_return co_await d->run(std::move(job));
}

// Filters by party alone, so entries of any status are listed, those waiting for deletion among
// them. Collect the uuids before hardDeleteParty, which removes the rows they are read from.
QCoro::Task<QStringList> DBHelper::getTransactionUuidsByPartyId(qint64 partyId)
{
    auto job = [partyId](SqliteConnection &c) {
        Statement s(c, "SELECT uuid FROM transactions WHERE CAST(party_id AS INTEGER) = ?");
        s.bind(1, partyId);
        QStringList out;
        while (s.step()) {
            const QString uuid = s.value(0).textForm().value_or(QString());
            if (!uuid.isEmpty())
                out.append(uuid);
        }
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<std::optional<RowMap>> DBHelper::getRowByUuid(QString table, QString uuid)
{
    const LedgerTable t = requireTable(table);
    // An empty uuid identifies no record, and a query with it could pick up some row whose uuid is
    // blank. The table name was checked first, so a wrong one fails even with an empty uuid.
    if (uuid.isEmpty())
        co_return std::nullopt;
    auto job = [t, uuid](SqliteConnection &c) -> std::optional<RowMap> {
        Statement s(c, sql(t, "SELECT * FROM ", " WHERE uuid = ? LIMIT 1"));
        s.bind(1, uuid);
        if (!s.step())
            return std::nullopt;
        return s.row();
    };
    co_return co_await d->run(std::move(job));
}

// Looks at the id only, so a row waiting for deletion is returned too; callers who care must check
// its sync_status.
QCoro::Task<std::optional<RowMap>> DBHelper::getRowById(QString table, qint64 id)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, id](SqliteConnection &c) -> std::optional<RowMap> {
        Statement s(c, sql(t, "SELECT * FROM ", " WHERE id = ? LIMIT 1"));
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return s.row();
    };
    co_return co_await d->run(std::move(job));
}

// Marks.

QCoro::Task<int> DBHelper::markRowAsSynced(QString table, qint64 id,
                                           std::optional<QString> pushedUpdatedAt)
{
    const LedgerTable t = requireTable(table);
    auto job = [t, id, pushedUpdatedAt](SqliteConnection &c) {
        // Without a pushed time the row is marked whatever has happened to it since, even if it
        // now waits for deletion. Pass the time whenever the row may have changed during the push.
        if (!pushedUpdatedAt) {
            Statement s(c, sql(t, "UPDATE ", " SET sync_status = 'synced' WHERE id = ?"));
            return s.bind(1, id).exec();
        }
        // Matches only the version that was pushed. If it went out stamped 10:00 and was edited at
        // 10:05, nothing matches, the result is 0 and the edit stays pending. The status test is
        // needed as well, because deleting an entry or note leaves updated_at unchanged and would
        // pass the time test. IFNULL lets a row without a time match an empty pushed one.
        Statement s(c, sql(t, "UPDATE ",
                           " SET sync_status = 'synced' WHERE id = ? AND IFNULL(updated_at, '') = ?"
                           " AND IFNULL(sync_status, '') != 'pending_delete'"));
        return s.bindAll({id, *pushedUpdatedAt}).exec();
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<int> DBHelper::markRowsAsSyncedByUuid(QString table, QStringList uuids)
{
    const LedgerTable t = requireTable(table);
    QStringList unique;
    QSet<QString> seen;
    // Drops empty and repeated uuids but keeps the order of first appearance, so no row is updated
    // or counted twice because its uuid was listed twice.
    for (const QString &u : std::as_const(uuids))
        if (!u.isEmpty() && !seen.contains(u)) {
            seen.insert(u);
            unique.append(u);
        }
    if (unique.isEmpty())
        co_return 0;
    auto job = [t, unique](SqliteConnection &c) {
        SqlTransaction tx(c);
        Statement s(c, sql(t, "UPDATE ", " SET sync_status = 'synced' WHERE id = ?"));
        int n = 0;
        for (const auto &[id, at] : rowsInFileOrder(c, t, unique)) {
            n += s.bind(1, id).exec();
            s.reset();
        }
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

// Does in bulk what markRowAsSynced does with a pushed time: a row edited or deleted since the
// push keeps its status and is not counted. When a uuid appears twice, the first mark is kept and
// only its updatedAt is compared.
QCoro::Task<int> DBHelper::markRowsAsSyncedByUuid(QString table, QList<SyncMark> pushed)
{
    const LedgerTable t = requireTable(table);
    QList<SyncMark> unique;
    QSet<QString> seen;
    for (const SyncMark &m : std::as_const(pushed))
        if (!m.uuid.isEmpty() && !seen.contains(m.uuid)) {
            seen.insert(m.uuid);
            unique.append(m);
        }
    if (unique.isEmpty())
        co_return 0;
    auto job = [t, unique](SqliteConnection &c) {
        SqlTransaction tx(c);
        QStringList uuids;
        uuids.reserve(unique.size());
        // Built from unique in the same order, so a position in uuids is also a position in
        // unique. The loop below relies on it: filtering one list and not the other would compare
        // rows with another row's time.
        for (const SyncMark &m : unique)
            uuids.append(m.uuid);
        Statement s(c, sql(t, "UPDATE ",
                           " SET sync_status = 'synced' WHERE id = ? AND IFNULL(updated_at, '') = ?"
                           " AND IFNULL(sync_status, '') != 'pending_delete'"));
        int n = 0;
        for (const auto &[id, at] : rowsInFileOrder(c, t, uuids)) {
            n += s.bindAll({id, unique[at].updatedAt}).exec();
            s.reset();
        }
        tx.commit();
        return n;
    };
    co_return co_await d->run(std::move(job));
}

// Moves rows off 'pending_insert' so that a later delete marks them and does not simply drop them,
// which would leave the server's copy behind. Returns the uuids that exist and do not wait for
// deletion. Given A 'pending_insert', B 'synced', C 'pending_delete' and D unknown, it changes A
// alone and returns A and B.
QCoro::Task<QSet<QString>> DBHelper::markRowsAsSent(QString table, QStringList uuids)
{
    const LedgerTable t = requireTable(table);
    // An empty and a null QString compare equal, so this removes both.
    uuids.removeAll(QString());
    uuids.removeDuplicates();
    if (uuids.isEmpty())
        co_return QSet<QString>{};
    auto job = [t, uuids](SqliteConnection &c) {
        SqlTransaction tx(c);
        Statement status(c, sql(t, "SELECT IFNULL(sync_status, '') FROM ", " WHERE id = ?"));
        Statement sent(c, sql(t, "UPDATE ", " SET sync_status = 'pending_update' WHERE id = ?"));
        QSet<QString> out;
        out.reserve(uuids.size());
        for (const auto &[id, at] : rowsInFileOrder(c, t, uuids)) {
            status.bind(1, id);
            const bool found = status.step();
            // Copied out before the reset, after which the statement's column value can no longer
            // be read. It keeps the status from before the update, which the test at the end of
            // the loop uses.
            const QString now = found ? status.value(0).textForm().value_or(QString()) : QString();
            status.reset();
            if (now == QLatin1String("pending_insert")) {
                sent.bind(1, id).exec();
                sent.reset();
            }
            if (found && now != QLatin1String("pending_delete"))
                out.insert(uuids[at]);
        }
        tx.commit();
        return out;
    };
    co_return co_await d->run(std::move(job));
}

// Hard deletes.

QCoro::Task<int> DBHelper::hardDeleteRow(QString table, qint64 id)
{
    // An unknown table name gives 0 here and does not raise, unlike in the methods that use
    // requireTable.
    const auto t = findTable(table);
    if (!t)
        co_return 0;
    const LedgerTable which = *t;
    auto job = [which, id](SqliteConnection &c) { return hardDeleteById(c, which, id); };
    co_return co_await d->run(std::move(job));
}

// Goes by table name to hardDeleteById, so the party's entries are removed with it.
QCoro::Task<int> DBHelper::hardDeleteParty(qint64 id)
{
    return hardDeleteRow(QStringLiteral("parties"), id);
}

QCoro::Task<int> DBHelper::hardDeleteCategory(qint64 id)
{
    return hardDeleteRow(QStringLiteral("categories"), id);
}

QCoro::Task<int> DBHelper::hardDeleteTransaction(qint64 id)
{
    return hardDeleteRow(QStringLiteral("transactions"), id);
}

QCoro::Task<int> DBHelper::hardDeleteNote(qint64 id)
{
    return hardDeleteRow(QStringLiteral("notes"), id);
}

QCoro::Task<int> DBHelper::hardDeleteByUuid(QString table, QString uuid)
{
    const LedgerTable t = requireTable(table);
    // Without this check an empty uuid would delete every row in the table whose uuid is blank.
    if (uuid.isEmpty())
        co_return 0;
    auto job = [t, uuid](SqliteConnection &c) {
        Statement s(c, sql(t, "DELETE FROM ", " WHERE uuid = ?"));
        return s.bind(1, uuid).exec();
    };
    co_return co_await d->run(std::move(job));
}

// Takes back one particular delete: the row must still be 'pending_delete' and carry the time that
// delete gave it. If the record was deleted again later, the times differ, nothing changes and the
// result is 0. IS compares like = but also treats two NULLs as equal.
QCoro::Task<int> DBHelper::undoPendingDelete(QString table, QString uuid, QString deletedAt)
{
    const LedgerTable t = requireTable(table);
    if (uuid.isEmpty())
        co_return 0;
    auto job = [t, uuid, deletedAt](SqliteConnection &c) {
        Statement s(c, sql(t, "UPDATE ", " SET sync_status = 'synced' WHERE uuid = ? AND sync_status = "
                                         "'pending_delete' AND updated_at IS ?"));
        return s.bindAll({uuid, deletedAt}).exec();
    };
    co_return co_await d->run(std::move(job));
}

// Restore and wipe.

QCoro::Task<void> DBHelper::restoreUserData(QList<CategoryModel> categories, QList<NoteModel> notes,
                                            QList<PartyModel> parties,
                                            QList<TransactionModel> transactions, qint64 userId,
                                            RestoreOptions options)
{
    // The lists are moved into the job, which may run after the caller's own copies are gone. The
    // restore is a single job, so no other job can read the ledger half replaced.
    auto job = [categories = std::move(categories), notes = std::move(notes),
                     parties = std::move(parties), transactions = std::move(transactions), userId,
                     options](SqliteConnection &c) {
        restoreLedger(c, userId, options, categories, notes, parties, transactions);
    };
    co_await d->run(std::move(job));
}

QCoro::Task<void> DBHelper::clearDeviceCache()
{
    // Rows and the reseed go together: a failure leaves the device as it was.
    auto job = [this](SqliteConnection &c) {
        // The mark moves before the rows go and does not move back if the transaction fails. That
        // costs holders of an older mark one full read, whereas moving it late could let them keep
        // rows that no longer exist.
        SqlTransaction tx(c);
        // Emptied whole, the tables report no row to the change log.
        d->changes.forgetWrites();
        // Transactions go first because their party_id and category_id refer to the tables emptied
        // after them. The app_settings table is not in the list, so its values survive.
        for (const char *table : {"transactions", "parties", "categories", "notes", "users"})
            c.exec(QByteArray(QByteArray("DELETE FROM ") + table).constData());
        DbSchema::seedCurrencies(c);
        tx.commit();
    };
    co_await d->run(std::move(job));
    // Reached only when the job has succeeded; if it throws, the preferences stay as they were
    // along with the rows. From here on failures are only logged, because the rows are already
    // gone and the call has done its main work.
    PreferenceStore *store = nullptr;
    try {
        store = &d->prefs();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[DB] Could not reach the preferences to clear: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    for (const char *key : {"saved_user_id", "is_guest_mode", "last_sync_user_id",
                            "last_sync_time", "last_backup_time", "last_restore_time",
                            "default_categories_held_for"}) {
        try {
            store->remove(QString::fromLatin1(key));
        } catch (const std::exception &e) {
            diag(QStringLiteral("[DB] Could not remove the preference ") + QString::fromLatin1(key)
                 + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            // The first failure ends the loop, so keys later in the list keep their values.
            break;
        }
    }
}

// The ledger in one job.

QCoro::Task<LedgerSnapshot> DBHelper::getLedger(qint64 userId, std::function<void(LedgerSnapshot &)> finish)
{
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    // The finish callback runs inside the job, on the worker, and can change the snapshot before
    // the caller gets it. It must not block on another call to this helper: that job would wait
    // for the worker, which is busy with this one.
    auto job = [this, userId, stamps, finish = std::move(finish)](SqliteConnection &c) {
        LedgerSnapshot out = readLedger(c, userId, stamps);
        // Taken after the reads: nothing else runs on the connection meanwhile, and the
        // defaults this job may have written are in the lists.
        out.mark = d->changes.mark();
        // Calling an empty std::function throws, so callers may leave finish out only because of
        // this test.
        if (finish)
            finish(out);
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<LedgerChanges> DBHelper::getLedgerChanges(qint64 userId, quint64 mark,
                                                      QHash<qint64, JoinedParty> parties,
                                                      QHash<qint64, std::optional<QString>> categories,
                                                      std::function<void(LedgerChanges &)> finish)
{
    const CategoryStamps stamps = co_await d->categoryStamps(userId);
    auto job = [this, userId, mark, stamps, parties = std::move(parties), categories = std::move(categories),
                finish = std::move(finish)](SqliteConnection &c) {
        // The span points into the log itself, so it is read here on the thread that writes the
        // log and must not be kept beyond this job.
        const auto written = d->changes.writtenSince(mark);
        // The log no longer reaches back to the mark, so the caller gets a default LedgerChanges,
        // finish is not called, and a fresh getLedger is needed to obtain a usable mark.
        if (!written)
            return LedgerChanges{};
        LedgerChanges out = readLedgerChanges(c, userId, *written, stamps, parties, categories);
        // An incomplete result goes back without a new mark and without finish, so it must not be
        // applied as if it covered all the writes.
        if (!out.complete)
            return out;
        // The new mark is where the next call continues. Starting from mark 10 with three rows
        // written since, the job covers those three and returns 13, provided it writes nothing
        // itself.
        out.mark = d->changes.mark();
        if (finish)
            finish(out);
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<LedgerChanges> DBHelper::getNoteChanges(quint64 mark)
{
    // The connection is not used, but the work still has to be a job, because the log may be read
    // only on the worker.
    auto job = [this, mark](SqliteConnection &) {
        const auto written = d->changes.writtenSince(mark);
        if (!written)
            return LedgerChanges{};
        LedgerChanges out = noteChanges(*written);
        out.mark = d->changes.mark();
        return out;
    };
    co_return co_await d->run(std::move(job));
}

QCoro::Task<QString> DBHelper::readPragma(QString name)
{
    static const QStringList allowed{QStringLiteral("synchronous"), QStringLiteral("temp_store"),
                                     QStringLiteral("user_version"), QStringLiteral("journal_mode")};
    if (!allowed.contains(name))
        throw DatabaseError(QStringLiteral("Unknown pragma: ") + name,
                            DatabaseError::Kind::badArgument);
    auto job = [name](SqliteConnection &c) {
        Statement s(c, "PRAGMA " + name.toLatin1(), false);
        return s.step() ? s.value(0).textForm().value_or(QString()) : QString();
    };
    co_return co_await d->run(std::move(job));
}

} // namespace vk
