#pragma once

#include "app/database/database_error.h"
#include "app/database/row_guard.h"
#include "app/models/category_model.h"
#include "app/models/currency_model.h"
#include "app/models/note_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"
#include "app/models/user_model.h"
#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vk {

class Clock;
class DeviceIdentity;
class PreferenceStore;
class ServerClock;

// What a helper instance uses of the outside world; every member left empty takes
// the process-wide one. Tests build their own (two devices in one process).
struct DBHelperOptions {
    // Folders tried in order for "varno_kelto.db". Unset: ledger::systemCandidateDirs,
    // after a ledger of an earlier build's working-folder "databases" came along.
    std::function<QStringList()> candidateDirs{};
    std::shared_ptr<DeviceIdentity> deviceIdentity{};
    std::shared_ptr<Clock> clock{};
    // The server's time that stamps follow (null: ServerClock::process()).
    std::shared_ptr<ServerClock> serverClock{};
    // The store that the sign-out wipe removes its keys from.
    std::shared_ptr<PreferenceStore> preferences{};
};

// How a record write treats the synchronisation stamps.
struct WriteOptions {
    // False: `updated_at` is now and `device_id` this installation (screens' writes).
    // True: both are kept as the record carries them (rows from a pull or restore).
    bool keepServerStamps = false;
    // Set: the row of the record's uuid is written only while it is still in this
    // state, checked inside the write's own transaction; otherwise nothing is written
    // and the write returns 0. A merge decided on an earlier read never overwrites a
    // change made since.
    std::optional<RowGuard> onlyIf{};
};

// One pushed row for a conditional mark: the row becomes "synced" only while it
// still has this `updated_at` and is not "pending_delete".
struct SyncMark {
    QString uuid{};
    QString updatedAt{};
};

// One record of a pulled page for writePulledRecords: its map as the record type
// writes it (`toMap()`, stamps as the server gave them), and the state its row must
// still be in, if any (see WriteOptions::onlyIf).
struct PulledWrite {
    RowMap record{};
    std::optional<RowGuard> onlyIf{};
};

// What became of one: the id written, 0 when its guard held it back; `error` when the
// record could not be written (then nothing of it was).
struct PulledWriteResult {
    qint64 id = 0;
    QString error{};
};

// What an entry's joined read takes from its party row (with the party's currency).
struct JoinedParty {
    std::optional<QString> name;
    std::optional<qint64> currencyId;
    std::optional<QString> currencyCode;
    std::optional<QString> currencySymbol;
    bool operator==(const JoinedParty &) const = default;
};

// The user's ledger as one read sees it, with what a later read of its changes needs.
struct LedgerSnapshot {
    // The change mark the lists hold for.
    quint64 mark = 0;
    QList<CategoryModel> categories;
    // By name; the totals are left at 0 for the caller to fill.
    QList<PartyModel> parties;
    QList<TransactionModel> transactions;
    // Every party and category row by id, as the entries' join reads them.
    QHash<qint64, JoinedParty> joinedParties;
    QHash<qint64, std::optional<QString>> joinedCategories;
    // Entries whose order or join keys the in-memory fields do not settle exactly
    // (a date that is not text, a key that is not a plain integer). While there are
    // any, changes are read as a whole ledger again.
    qsizetype irregularEntries = 0;
};

// The rows written since a change mark, read in one job with the ledger as it is now.
struct LedgerChanges {
    quint64 mark = 0;
    // False: the helper no longer knows every row written since the mark (or so many
    // were that reading them one by one costs more); read the whole ledger instead.
    bool complete = false;
    // Set when any row of their table was written.
    std::optional<QList<CategoryModel>> categories;
    std::optional<QList<PartyModel>> parties;
    // Set when any party, category or currency row was written: the joins' new tables.
    std::optional<QHash<qint64, JoinedParty>> joinedParties;
    std::optional<QHash<qint64, std::optional<QString>>> joinedCategories;
    // Ids of the entry rows written; `entries` holds those the list shows now, each
    // joined as the ledger read joins it (in no particular order).
    QSet<qint64> writtenEntryIds;
    QList<TransactionModel> entries;
    qsizetype irregularEntries = 0;
    // Ids of the note rows written.
    QSet<qint64> writtenNoteIds;
};

struct RestoreOptions {
    // Refuse (DatabaseError::Kind::pendingRows) while any of the user's rows is still
    // pending, checked inside the restore's own transaction.
    bool refuseWhenPending = false;
};

// The only way to the local database. One connection, owned by one worker thread;
// every operation is one job on it (one SQL transaction when it writes more than one
// statement), so operations never interleave. Results arrive on the caller's thread;
// failures raise DatabaseError at the co_await.
//
// Table arguments must be "categories", "parties", "transactions" or "notes";
// anything else raises DatabaseError (Kind::badArgument), except hardDeleteRow,
// which answers 0.
class DBHelper {
public:
    static constexpr int kSchemaVersion = 9;
    static constexpr int kRestoreSliceSize = 500;

    // The process-wide helper, made on first use and never released.
    static DBHelper &instance();

    explicit DBHelper(DBHelperOptions options = {});
    ~DBHelper();
    DBHelper(const DBHelper &) = delete;
    DBHelper &operator=(const DBHelper &) = delete;

    // Opens the database on first use (and again after a failed open); completes
    // with the path of the open file.
    QCoro::Task<QString> database();
    // Path of the open file, "" before the first successful open.
    QString databasePath() const;

    // Users.
    QCoro::Task<std::optional<UserModel>> getUserById(qint64 id);
    // ASCII letters compare without case; other letters must match exactly.
    QCoro::Task<std::optional<UserModel>> getUserByEmail(QString email);
    // Insert or replace (conflicts on id, email or uuid); completes with the row id.
    QCoro::Task<qint64> insertUser(UserModel user, WriteOptions options = {});
    // Updates the row with the user's id; 0 when the user has no id or no row.
    QCoro::Task<int> updateUser(UserModel user, WriteOptions options = {});
    // Moves the four ledger tables' rows from one user id to another, atomically.
    QCoro::Task<void> reassignLocalUserId(qint64 oldUserId, qint64 newUserId);

    // Ledger record writes; each completes with the id of the row written. Insert and
    // update follow one rule: a record without id takes the next id of its user's
    // block; an id held by the same row (same uuid; for a row without uuid, same owner)
    // updates it; an id held by another row gives the record a fresh id of the block
    // instead of overwriting that row; a free id is used as it is.
    QCoro::Task<qint64> insertParty(PartyModel party, WriteOptions options = {});
    QCoro::Task<qint64> insertCategory(CategoryModel category, WriteOptions options = {});
    QCoro::Task<qint64> insertTransaction(TransactionModel transaction, WriteOptions options = {});
    QCoro::Task<qint64> insertNote(NoteModel note, WriteOptions options = {});
    QCoro::Task<qint64> updateParty(PartyModel party, WriteOptions options = {});
    QCoro::Task<qint64> updateCategory(CategoryModel category, WriteOptions options = {});
    QCoro::Task<qint64> updateTransaction(TransactionModel transaction, WriteOptions options = {});
    QCoro::Task<qint64> updateNote(NoteModel note, WriteOptions options = {});
    // The records of one pulled page of a table, in one transaction: each is written as
    // the table's insert and update write it with the stamps kept; one that fails is left
    // out without undoing the others. Durable when it completes.
    QCoro::Task<QList<PulledWriteResult>> writePulledRecords(QString table, qint64 userId, QList<PulledWrite> writes);

    // The next id of the user's block: above userId * 100000 (100000 for ids below 1).
    QCoro::Task<qint64> getNextId(QString table, qint64 userId);

    // Ledger reads; rows marked "pending_delete" are left out.
    QCoro::Task<QList<PartyModel>> getParties(qint64 userId, bool includeArchived = false);
    // An empty list first gets the eight default categories (once, however many
    // reads overlap), unless the user's defaults are held (below).
    QCoro::Task<QList<CategoryModel>> getCategories(qint64 userId);
    // An account signed in from the server may have categories there: until a pull
    // has asked the server, no read makes defaults for it (kept across starts; the
    // sign-out wipe drops it).
    void holdDefaultCategories(qint64 userId);
    // The server was asked: the hold ends, and a user who still has no category gets
    // the defaults now, atomically. True when they were made.
    QCoro::Task<bool> releaseDefaultCategories(qint64 userId);
    // Newest trans_datetime first, with party name, party currency id, currency code
    // and symbol, and category name.
    QCoro::Task<QList<TransactionModel>> getTransactions(qint64 userId);
    QCoro::Task<QList<NoteModel>> getNotes(qint64 userId);

    // Deletes: a row never pushed ("pending_insert") is removed, any other is marked
    // "pending_delete" (categories are always marked). Complete with 0 or 1.
    // A party delete handles its transactions first, all in one transaction; a marked
    // party is stamped with the time of its delete.
    QCoro::Task<int> deleteParty(qint64 id);
    QCoro::Task<int> deleteCategory(qint64 id);
    QCoro::Task<int> deleteTransaction(qint64 id);
    QCoro::Task<int> deleteNote(qint64 id);
    // Removes the party's "pending_insert" transactions and marks the others;
    // completes with the number marked.
    QCoro::Task<int> deleteTransactionsByPartyId(qint64 partyId);

    // Currencies and settings.
    QCoro::Task<QList<CurrencyModel>> getAllCurrencies();
    // Insert or replace each one, in one transaction.
    QCoro::Task<void> upsertCurrencies(QList<CurrencyModel> currencies);
    // The local value of `email_smtp`, or none.
    QCoro::Task<std::optional<QString>> getSetting();

    // Synchronisation reads on raw rows.
    QCoro::Task<QList<RowMap>> getPendingSyncRows(QString table, qint64 userId);
    QCoro::Task<int> countPendingSyncRows(qint64 userId);
    // How many row writes the database has made so far; any thread may ask. A count
    // read while this stayed put still holds when its answer arrives.
    quint64 changeMark() const;
    QCoro::Task<QList<RowMap>> getAllRowsForUser(QString table, qint64 userId);
    QCoro::Task<QSet<QString>> getSyncedUuids(QString table, qint64 userId);
    // Uuids of the user's synced entries that name no category.
    QCoro::Task<QSet<QString>> getSyncedEntryUuidsWithoutCategory(qint64 userId);
    // id, uuid, sync_status and updated_at of the user's rows that have a status, the
    // ones waiting to be deleted included; with `uuids`, of those rows only.
    QCoro::Task<QList<RowMap>> getSyncIndexRows(QString table, qint64 userId,
                                                std::optional<QStringList> uuids = std::nullopt);
    // Non-empty uuids of the party's transactions, of any status and any user.
    QCoro::Task<QStringList> getTransactionUuidsByPartyId(qint64 partyId);
    // Any status; an empty uuid answers none without touching the database.
    QCoro::Task<std::optional<RowMap>> getRowByUuid(QString table, QString uuid);
    QCoro::Task<std::optional<RowMap>> getRowById(QString table, qint64 id);

    // Marks. Complete with the number of rows set to "synced".
    // With `pushedUpdatedAt`, only while the row still has that `updated_at` and is
    // not "pending_delete"; without, unconditionally.
    QCoro::Task<int> markRowAsSynced(QString table, qint64 id,
                                     std::optional<QString> pushedUpdatedAt = std::nullopt);
    // Unconditional; empty texts and repeats are dropped; one transaction.
    QCoro::Task<int> markRowsAsSyncedByUuid(QString table, QStringList uuids);
    // Conditional, as markRowAsSynced with `pushedUpdatedAt`; one transaction.
    QCoro::Task<int> markRowsAsSyncedByUuid(QString table, QList<SyncMark> pushed);
    // Called right before a write of these rows leaves for the server. Such a row is
    // no longer "never pushed": a write given up on may still land, so its
    // "pending_insert" becomes "pending_update" and a delete then marks it for the
    // server instead of removing it here alone. Completes with the uuids that are
    // still stored and not "pending_delete" (the rows that may go); one transaction.
    QCoro::Task<QSet<QString>> markRowsAsSent(QString table, QStringList uuids);

    // Hard deletes. A party takes all its transactions with it (any status, any
    // user), atomically. hardDeleteRow answers 0 for any other table name.
    QCoro::Task<int> hardDeleteRow(QString table, qint64 id);
    QCoro::Task<int> hardDeleteParty(qint64 id);
    QCoro::Task<int> hardDeleteCategory(qint64 id);
    QCoro::Task<int> hardDeleteTransaction(qint64 id);
    QCoro::Task<int> hardDeleteNote(qint64 id);
    // One row at most; an empty uuid deletes nothing. A party's transactions stay.
    QCoro::Task<int> hardDeleteByUuid(QString table, QString uuid);
    // Takes back this device's delete of the row while it is still the one marked at
    // `deletedAt`: the row is "synced" again, so a later copy from the server replaces it.
    QCoro::Task<int> undoPendingDelete(QString table, QString uuid, QString deletedAt);

    // Replaces the user's four tables by the given rows in one transaction, written
    // as the records carry them (nothing stamped), in slices of 500. A row whose id
    // another row holds under another uuid takes a fresh id of the user's block, and
    // the entries naming that party or category follow it. On failure the old rows
    // are all still there.
    QCoro::Task<void> restoreUserData(QList<CategoryModel> categories, QList<NoteModel> notes,
                                      QList<PartyModel> parties,
                                      QList<TransactionModel> transactions, qint64 userId,
                                      RestoreOptions options = {});

    // The sign-out wipe: every ledger and user row of the device, the built-in
    // currencies written again, then the saved sign-in and sync-time keys removed.
    QCoro::Task<void> clearDeviceCache();

    // The user's categories (defaults first inserted as getCategories does), parties
    // with archived ones, and joined entries, read in one job. `finish`, when given,
    // runs on the worker with the result before it is handed back.
    QCoro::Task<LedgerSnapshot> getLedger(qint64 userId,
                                          std::function<void(LedgerSnapshot &)> finish = {});
    // What was written since `mark` (a mark of an earlier getLedger or of this call),
    // read in one job: the changed lists of categories and parties, the joins when
    // they may have changed, the written entries as the ledger read gives them.
    // `joinedParties` and `joinedCategories` are the joins the caller holds.
    QCoro::Task<LedgerChanges> getLedgerChanges(qint64 userId, quint64 mark,
                                                QHash<qint64, JoinedParty> joinedParties,
                                                QHash<qint64, std::optional<QString>> joinedCategories,
                                                std::function<void(LedgerChanges &)> finish = {});
    // The note rows written since `mark` (`complete` and `writtenNoteIds` only).
    QCoro::Task<LedgerChanges> getNoteChanges(quint64 mark);

    // The connection's value of one of "synchronous", "temp_store", "user_version",
    // "journal_mode" (for checks and benchmarks); other names raise badArgument.
    QCoro::Task<QString> readPragma(QString name);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vk
