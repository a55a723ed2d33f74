/*
 * Drives the sync side of the database helper against a real file: most tests put rows in with raw
 * SQL, call the helper, and read what is left over the raw connection. A row is synced,
 * pending_insert, pending_update or pending_delete, and the tests pin which calls see, mark,
 * overwrite or remove it in those states. put stamps a row with T and its id, and later marks and
 * guards quote that stamp as the version that was pushed or read. Restores, the wipe and a failing
 * preference store come last.
 */
#include "tests/database/db_fixture.h"
#include "tests/support/log_capture.h"

#include <QSet>

using namespace vk;
using namespace vk::test;

namespace {

// Rows put in directly: (table, id, user, uuid, status).
void put(RawDb &r, const char *table, qint64 id, qint64 user, const char *uuid, const char *status)
{
    // A null pointer becomes SQL NULL and an empty string becomes '', two kinds of missing uuid
    // that the reads have to cope with.
    const QString uuidText = uuid ? QStringLiteral("'%1'").arg(QLatin1String(uuid)) : QStringLiteral("NULL");
    // parties and categories need a name because it is NOT NULL there. Transactions get party 1,
    // which some tests do not create, and notes need nothing more.
    const QString extra = qstrcmp(table, "transactions") == 0 ? QStringLiteral(", party_id")
                          : qstrcmp(table, "notes") == 0      ? QString()
                                                              : QStringLiteral(", name");
    const QString extraValue = qstrcmp(table, "transactions") == 0 ? QStringLiteral(", 1")
                               : qstrcmp(table, "notes") == 0      ? QString()
                                                                   : QStringLiteral(", 'n'");
    // arg fills the lowest remaining numbers first, so the order of the calls matters. %3 appears
    // twice: row 4 gets id 4 and updated_at T4.
    r.exec(QStringLiteral("INSERT INTO %1 (id, user_id, uuid, sync_status, updated_at%2) "
                          "VALUES (%3, %4, %5, '%6', 'T%3'%7)")
               .arg(QLatin1String(table), extra)
               .arg(id)
               .arg(user)
               .arg(uuidText, QLatin1String(status), extraValue));
}

QStringList uuidsOf(const QList<RowMap> &rows)
{
    // Sorted, so that the expected lists do not depend on the order of the read. A NULL uuid shows
    // as the word NULL, an empty one as empty text.
    QStringList out;
    for (const auto &row : rows)
        out.append(row.value(QStringLiteral("uuid")).textForm().value_or(QStringLiteral("NULL")));
    out.sort();
    return out;
}

TransactionModel restored(qint64 user, int i)
{
    // The numbers make a row traceable: i = 1233 gives id 901233, uuid r-1233 and credit 1233.0.
    // Stamp and device are set too, so a restore that replaced them with local values would show.
    return TransactionModel{.id = 900000 + i, .uuid = QStringLiteral("r-%1").arg(i), .userId = user,
                            .partyId = 1, .transDatetime = QStringLiteral("2026-01-01 10:00:00"),
                            .credit = static_cast<double>(i), .note = QStringLiteral("n%1").arg(i),
                            .updatedAt = QStringLiteral("2025-01-01T00:00:00.000Z"),
                            .deviceId = QStringLiteral("server"), .syncStatus = QStringLiteral("synced")};
}

} // namespace

TEST_F(DbTest, PendingAndSyncedReadsSplitRowsByStatus)
{
    auto r = raw();
    put(r, "parties", 1, 3, "p-synced", "synced");
    put(r, "parties", 2, 3, "p-ins", "pending_insert");
    put(r, "parties", 3, 3, "p-upd", "pending_update");
    put(r, "parties", 4, 3, "p-del", "pending_delete");
    put(r, "parties", 5, 4, "p-other", "pending_insert");
    put(r, "parties", 6, 3, nullptr, "synced");
    put(r, "parties", 7, 3, "", "synced");
    put(r, "notes", 1, 3, "n-del", "pending_delete");
    put(r, "transactions", 1, 3, "t-upd", "pending_update");
    put(r, "categories", 1, 3, "c-synced", "synced");

    EXPECT_EQ(uuidsOf(runTask(db().getPendingSyncRows(QStringLiteral("parties"), 3))),
              (QStringList{"p-del", "p-ins", "p-upd"}));
    // A row waiting for deletion is hidden here, while rows without a uuid still belong to the
    // list.
    EXPECT_EQ(uuidsOf(runTask(db().getAllRowsForUser(QStringLiteral("parties"), 3))),
              (QStringList{"", "NULL", "p-ins", "p-synced", "p-upd"}));
    EXPECT_EQ(runTask(db().getSyncedUuids(QStringLiteral("parties"), 3)), (QSet<QString>{"p-synced"}));
    // Summed over the tables: three parties, one note and one transaction of user 3. The synced
    // category does not count.
    EXPECT_EQ(runTask(db().countPendingSyncRows(3)), 5);
    EXPECT_EQ(runTask(db().countPendingSyncRows(4)), 1);
    // The sync index of the user's rows, whole or of the uuids asked for alone.
    EXPECT_EQ(uuidsOf(runTask(db().getSyncIndexRows(QStringLiteral("parties"), 3))),
              (QStringList{"", "NULL", "p-del", "p-ins", "p-synced", "p-upd"}));
    // p-other belongs to user 4 and missing to no row, so asking by uuid does not reach beyond the
    // user.
    EXPECT_EQ(uuidsOf(runTask(db().getSyncIndexRows(QStringLiteral("parties"), 3,
                                                    QStringList{"p-del", "p-other", "p-synced", "missing"}))),
              (QStringList{"p-del", "p-synced"}));
    // An empty list asks for nothing, unlike a call without a list, which returns the whole index.
    EXPECT_TRUE(runTask(db().getSyncIndexRows(QStringLiteral("parties"), 3, QStringList{})).isEmpty());

    // Raw rows keep SQLite's types.
    const auto row = runTask(db().getRowById(QStringLiteral("parties"), 2));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->value(QStringLiteral("id")).isInt());
    EXPECT_EQ(row->value(QStringLiteral("sync_status")), RowValue(QStringLiteral("pending_insert")));
    EXPECT_EQ(runTask(db().getRowByUuid(QStringLiteral("parties"), QStringLiteral("p-del")))
                  ->value(QStringLiteral("id")),
              RowValue(qint64{4}));
    EXPECT_EQ(runTask(db().getRowByUuid(QStringLiteral("parties"), QStringLiteral("none"))), std::nullopt);
    EXPECT_EQ(runTask(db().getRowById(QStringLiteral("notes"), 99)), std::nullopt);
}

TEST_F(DbTest, LookupsWithNothingToDoNeverTouchTheDatabase)
{
    // No folder can hold the file, yet these answer without an error.
    Device nowhere(QStringList{});
    EXPECT_EQ(runTask(nowhere.db->getRowByUuid(QStringLiteral("parties"), QString())), std::nullopt);
    EXPECT_EQ(runTask(nowhere.db->hardDeleteByUuid(QStringLiteral("notes"), QString())), 0);
    EXPECT_EQ(runTask(nowhere.db->markRowsAsSyncedByUuid(QStringLiteral("notes"), QStringList{QString()})), 0);
    // users is not a table this call deletes from, so it answers 0 without opening anything.
    EXPECT_EQ(runTask(nowhere.db->hardDeleteRow(QStringLiteral("users"), 1)), 0);
    // The counter-check: a call that does need the file fails here, so the answers above came
    // without one.
    EXPECT_EQ(expectDatabaseError(nowhere.db->getParties(1)).kind(), DatabaseError::Kind::open);
}

TEST_F(DbTest, TransactionUuidsOfAPartyIncludeEveryStatusAndUser)
{
    auto r = raw();
    // The column's INTEGER affinity turns the text '7' into the number 7, so rows 1 and 2 both
    // match. Rows 3 and 4 have no uuid to return, and row 5 names party 8.
    r.exec(QStringLiteral("INSERT INTO transactions (id, user_id, party_id, uuid, sync_status) VALUES "
                          "(1, 3, 7, 'a', 'synced'), (2, 4, '7', 'b', 'pending_delete'), "
                          "(3, 3, 7, '', 'synced'), (4, 3, 7, NULL, 'synced'), (5, 3, 8, 'c', 'synced')"));
    QStringList uuids = runTask(db().getTransactionUuidsByPartyId(7));
    uuids.sort();
    EXPECT_EQ(uuids, (QStringList{"a", "b"}));
}

TEST_F(DbTest, MarksSetSyncedUnconditionallyOrOnlyForTheVersionPushed)
{
    auto r = raw();
    put(r, "notes", 1, 3, "a", "pending_insert");
    put(r, "notes", 2, 3, "b", "pending_update");
    put(r, "notes", 3, 3, "c", "pending_delete");
    put(r, "notes", 4, 3, "d", "pending_update");

    // Unconditional: repeats and empty texts are dropped; a pending delete is marked too.
    EXPECT_EQ(runTask(db().markRowsAsSyncedByUuid(QStringLiteral("notes"),
                                                  QStringList{"a", "", "a", "c"})), 2);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT uuid, sync_status FROM notes ORDER BY id")),
              (QStringList{"a|synced", "b|pending_update", "c|synced", "d|pending_update"}));

    // Conditional: only rows still at the pushed version and not waiting for deletion.
    r.exec(QStringLiteral("UPDATE notes SET sync_status = 'pending_delete' WHERE uuid = 'c'"));
    // Stands for an edit made after the push: the row leaves stamp T4, and the mark that still
    // quotes T4 must miss it.
    r.exec(QStringLiteral("UPDATE notes SET updated_at = 'edited later' WHERE uuid = 'd'"));
    // The one row marked is b. c has the right stamp but waits for deletion, d was edited, and
    // missing names no row.
    EXPECT_EQ(runTask(db().markRowsAsSyncedByUuid(
                  QStringLiteral("notes"),
                  QList<SyncMark>{{"b", "T2"}, {"c", "T3"}, {"d", "T4"}, {"missing", "T9"}})),
              1);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT uuid, sync_status FROM notes ORDER BY id")),
              (QStringList{"a|synced", "b|synced", "c|pending_delete", "d|pending_update"}));

    r.exec(QStringLiteral("UPDATE notes SET sync_status = 'pending_update' WHERE id IN (1, 2)"));
    EXPECT_EQ(runTask(db().markRowAsSynced(QStringLiteral("notes"), 1, QStringLiteral("stale"))), 0);
    EXPECT_EQ(runTask(db().markRowAsSynced(QStringLiteral("notes"), 1, QStringLiteral("T1"))), 1);
    // Without a stamp the mark is unconditional. The next call is refused despite the right stamp,
    // because row 3 waits for deletion.
    EXPECT_EQ(runTask(db().markRowAsSynced(QStringLiteral("notes"), 2)), 1);
    EXPECT_EQ(runTask(db().markRowAsSynced(QStringLiteral("notes"), 3, QStringLiteral("T3"))), 0);
}

TEST_F(DbTest, AGuardedWriteHappensOnlyWhileTheRowIsAsItWasRead)
{
    auto r = raw();
    put(r, "notes", 1, 3, "a", "synced");
    put(r, "notes", 2, 3, "b", "synced");
    put(r, "notes", 3, 3, "c", "synced");
    // put writes the status as quoted text, so a NULL status has to be set afterwards.
    r.exec(QStringLiteral("UPDATE notes SET sync_status = NULL WHERE uuid = 'c'"));
    const auto pulled = [](qint64 id, const char *uuid) {
        return NoteModel{.id = id, .uuid = QString::fromLatin1(uuid), .userId = 3, .title = QStringLiteral("pulled"),
                         .updatedAt = QStringLiteral("S9"), .syncStatus = QStringLiteral("synced")};
    };
    // The guard holds the status and stamp seen when the row was read, and a difference in either
    // stops the write. keepServerStamps lets the pulled S9 reach the file instead of a local time.
    const auto guarded = [](const char *status, std::optional<QString> at) {
        return WriteOptions{.keepServerStamps = true, .onlyIf = RowGuard{QString::fromLatin1(status), std::move(at)}};
    };

    // Changed since it was read: edited (a new stamp), deleted, or made pending again.
    r.exec(QStringLiteral("UPDATE notes SET updated_at = 'edited', sync_status = 'pending_update' WHERE uuid = 'a'"));
    r.exec(QStringLiteral("UPDATE notes SET sync_status = 'pending_delete' WHERE uuid = 'b'"));
    EXPECT_EQ(runTask(db().updateNote(pulled(1, "a"), guarded("synced", QStringLiteral("T1")))), 0);
    // Here the stamp still matches, and the status alone gives the change away.
    EXPECT_EQ(runTask(db().updateNote(pulled(2, "b"), guarded("synced", QStringLiteral("T2")))), 0);
    // A row that is not there is not written either.
    EXPECT_EQ(runTask(db().insertNote(pulled(7, "gone"), guarded("synced", QStringLiteral("T7")))), 0);
    // As read (a missing status reads as synced): written.
    EXPECT_EQ(runTask(db().updateNote(pulled(3, "c"), guarded("synced", QStringLiteral("T3")))), 3);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT uuid, sync_status, updated_at, title FROM notes ORDER BY id")),
              (QStringList{"a|pending_update|edited|NULL", "b|pending_delete|T2|NULL", "c|synced|S9|pulled"}));
}

TEST_F(DbTest, APulledRecordThatFailsTakesOnlyItselfBackAndThePageStillCommits)
{
    auto r = raw();
    put(r, "notes", 1, 3, "held", "synced");
    const auto pulled = [](qint64 id, const char *uuid, std::optional<RowGuard> onlyIf = std::nullopt) {
        NoteModel note{.id = id, .uuid = QString::fromLatin1(uuid), .userId = 3, .title = QStringLiteral("pulled"),
                       .updatedAt = QStringLiteral("S9"), .syncStatus = QStringLiteral("synced")};
        return PulledWrite{note.toMap(), std::move(onlyIf)};
    };
    // The second record's uuid is held by row 1 under another id: its insert fails. The
    // records after it, the guarded update of row 1 among them, go in the same commit.
    const QList<PulledWriteResult> results = runTask(db().writePulledRecords(
        QStringLiteral("notes"), 3,
        {pulled(10, "new-a"), pulled(11, "held"),
         pulled(1, "held", RowGuard{QStringLiteral("synced"), QStringLiteral("T1")}), pulled(12, "new-b")}));
    // One result per record in the order given, the failed one included. ASSERT, because the
    // checks below index into the list.
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results[0].id, 10);
    EXPECT_TRUE(results[0].error.isEmpty());
    // A failed record is told by id 0 together with an error text.
    EXPECT_EQ(results[1].id, 0);
    EXPECT_FALSE(results[1].error.isEmpty());
    EXPECT_EQ(results[2].id, 1);
    EXPECT_TRUE(results[2].error.isEmpty());
    EXPECT_EQ(results[3].id, 12);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id, uuid, updated_at, title FROM notes ORDER BY id")),
              (QStringList{"1|held|S9|pulled", "10|new-a|S9|pulled", "12|new-b|S9|pulled"}));
}

TEST_F(DbTest, APulledEntryWhosePartyIsNoLongerHereIsHeldBack)
{
    // The user deleted party 6 while the pull decided its page: its entry would name no
    // row. An entry of a party that is here, and one of no party, go in.
    auto r = raw();
    put(r, "parties", 5, 1, "p-here", "synced");
    const auto entry = [](qint64 id, const char *uuid, std::optional<qint64> party) {
        TransactionModel t{.id = id, .uuid = QString::fromLatin1(uuid), .userId = 1, .partyId = party,
                           .updatedAt = QStringLiteral("S9"), .syncStatus = QStringLiteral("synced")};
        return PulledWrite{t.toMap(), std::nullopt};
    };
    const QList<PulledWriteResult> results = runTask(db().writePulledRecords(
        QStringLiteral("transactions"), 1, {entry(20, "of-5", 5), entry(21, "of-6", 6), entry(22, "of-none", {})}));
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].id, 20);
    // Held back is not failed: the id is 0 again but the error is empty, so a caller can tell this
    // from a write that broke.
    EXPECT_EQ(results[1].id, 0);
    EXPECT_TRUE(results[1].error.isEmpty());
    EXPECT_EQ(results[2].id, 22);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id, uuid, party_id FROM transactions ORDER BY id")),
              (QStringList{"20|of-5|5", "22|of-none|NULL"}));
}

TEST_F(DbTest, ANewCategoryNeverTakesTheIdOfADeletedOneThatEntriesStillName)
{
    auto r = raw();
    put(r, "categories", 100001, 1, "c-kept", "synced");
    put(r, "categories", 100002, 1, "c-gone", "synced");
    r.exec(QStringLiteral("INSERT INTO transactions (id, user_id, uuid, category_id, sync_status) "
                          "VALUES (100001, 1, 't', 100002, 'synced')"));
    // The entry put in above goes on naming category 100002 after this delete.
    runTask(db().hardDeleteByUuid(QStringLiteral("categories"), QStringLiteral("c-gone")));

    // The highest category left is 100001, and one above it would be 100002 again. The entry still
    // names that id and would land in the new category, so the id moves on to 100003.
    const qint64 fresh = runTask(db().insertCategory(CategoryModel{.userId = 1, .name = QStringLiteral("new")}));
    EXPECT_EQ(fresh, 100003);
    // Parties and a category table with no such entry keep the plain block rule.
    EXPECT_EQ(runTask(db().insertParty(PartyModel{.userId = 1, .name = QStringLiteral("p")})), 100001);
    r.exec(QStringLiteral("DELETE FROM transactions"));
    runTask(db().hardDeleteByUuid(QStringLiteral("categories"), QStringLiteral("c-kept")));
    EXPECT_EQ(runTask(db().insertCategory(CategoryModel{.userId = 1, .name = QStringLiteral("next")})), 100004);
}

TEST_F(DbTest, HardDeletesRemoveRowsForGood)
{
    auto r = raw();
    r.exec(QStringLiteral("INSERT INTO parties (id, user_id, name, uuid) VALUES (7, 3, 'P', 'p7'), (8, 3, 'Q', 'p8')"));
    r.exec(QStringLiteral("INSERT INTO transactions (id, user_id, party_id, uuid, sync_status) VALUES "
                          "(1, 3, 7, 't1', 'synced'), (2, 4, '7', 't2', 'pending_insert'), "
                          "(3, 3, 8, 't3', 'synced')"));
    put(r, "notes", 5, 3, "n5", "pending_delete");
    put(r, "categories", 6, 3, "c6", "synced");

    // The result counts the party alone, though its two transactions go with it, the one of user 4
    // included.
    EXPECT_EQ(runTask(db().hardDeleteRow(QStringLiteral("parties"), 7)), 1);
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id FROM parties")), QStringList{"8"});
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id FROM transactions")), QStringList{"3"});

    // By uuid a party's transactions stay.
    EXPECT_EQ(runTask(db().hardDeleteByUuid(QStringLiteral("parties"), QStringLiteral("p8"))), 1);
    // Entry 3 stays and now names a party that is gone, unlike after the delete by row above.
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id FROM transactions")), QStringList{"3"});

    EXPECT_EQ(runTask(db().hardDeleteNote(5)), 1);
    EXPECT_EQ(runTask(db().hardDeleteCategory(6)), 1);
    EXPECT_EQ(runTask(db().hardDeleteTransaction(3)), 1);
    EXPECT_EQ(runTask(db().hardDeleteTransaction(3)), 0);
    r.exec(QStringLiteral("INSERT INTO users (id, email) VALUES (3, 'a@x.org')"));
    EXPECT_EQ(runTask(db().hardDeleteRow(QStringLiteral("users"), 3)), 0);
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM users")), QStringLiteral("1"));
}

TEST_F(DbTest, RestoreReplacesTheUsersRowsAsTheyCome)
{
    auto r = raw();
    put(r, "parties", 1, 3, "old-party", "synced");
    put(r, "notes", 2, 3, "old-note", "synced");
    put(r, "notes", 3, 4, "other-user", "pending_insert");
    put(r, "parties", 2, 4, "other-users-party", "synced");

    QList<TransactionModel> transactions;
    // Enough entries for three slices of 500, as 500 + 500 + 234, so the restore has to carry on
    // across their borders.
    for (int i = 0; i < 1234; ++i)
        transactions.append(restored(3, i));
    // Its party comes with server id 2 and gets another local id during the restore, so this entry
    // shows whether party_id follows. The number 5000 keeps its id and uuid clear of the loop's.
    TransactionModel onSecondParty = restored(3, 5000);
    onSecondParty.partyId = 2;
    transactions.append(onSecondParty);
    const QList<PartyModel> parties{
        PartyModel{.id = 1, .uuid = QStringLiteral("new-party"), .userId = 3, .name = QStringLiteral("P"),
                   .updatedAt = QStringLiteral("U"), .deviceId = QStringLiteral("server")},
        // Its server id is another user's local row: it must not replace that row.
        PartyModel{.id = 2, .uuid = QStringLiteral("second-party"), .userId = 3, .name = QStringLiteral("Q")}};
    // The two empty lists do not spare the user's old rows: old-note must be gone afterwards.
    runTask(db().restoreUserData({}, {}, parties, transactions, 3));

    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM transactions WHERE user_id = 3")), QStringLiteral("1235"));
    // Row 2 keeps its owner and stamp T2, and second-party moves to 300001 instead. No stamp was
    // set for that party above, so the expected text is taken from the model itself.
    EXPECT_EQ(r.rows(QStringLiteral("SELECT id, user_id, uuid, updated_at, device_id FROM parties ORDER BY id")),
              (QStringList{"1|3|new-party|U|server", "2|4|other-users-party|T2|",
                           QStringLiteral("300001|3|second-party|") + parties[1].updatedAt + "|"}));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT party_id FROM transactions WHERE uuid = 'r-5000'")),
              QStringLiteral("300001"));
    EXPECT_EQ(r.rows(QStringLiteral("SELECT uuid FROM notes")), QStringList{"other-user"});
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT credit, updated_at, device_id, sync_status FROM transactions "
                                      "WHERE id = 901233")),
              QStringLiteral("1233.0|2025-01-01T00:00:00.000Z|server|synced"));
    // Both settings belong to a connection, so they are read through the helper and not through r.
    // In SQLite 2 means FULL for synchronous and MEMORY for temp_store, and a restore must not
    // leave other values behind.
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("synchronous"))), QStringLiteral("2"));
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("temp_store"))), QStringLiteral("2"));
}

TEST_F(DbTest, AFailedRestoreLeavesTheOldRows)
{
    auto r = raw();
    put(r, "parties", 1, 3, "old-party", "synced");
    put(r, "transactions", 2, 3, "old-entry", "synced");
    const auto snapshot = [&r] {
        return r.rows(QStringLiteral("SELECT * FROM parties")) + r.rows(QStringLiteral("SELECT * FROM transactions"));
    };
    const QStringList before = snapshot();
    // Row 1100 lies in the third slice of 500.
    r.exec(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON transactions WHEN NEW.note = 'n1100' "
                          "BEGIN SELECT RAISE(ABORT, 'boom'); END"));
    // The trigger fires at i = 1100, when the first two slices are already in, so taking the
    // restore back has to reach over slice borders.
    QList<TransactionModel> transactions;
    for (int i = 0; i < 1234; ++i)
        transactions.append(restored(3, i));

    EXPECT_EQ(expectDatabaseError(db().restoreUserData({}, {}, {}, transactions, 3)).message(),
              QStringLiteral("boom"));
    EXPECT_EQ(snapshot(), before);
    // The failure path has to bring the setting back as well, not just a restore that succeeds.
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("synchronous"))), QStringLiteral("2"));

    // Asked to, a restore refuses while rows still wait for the server.
    r.exec(QStringLiteral("DROP TRIGGER boom"));
    // With the trigger gone, the pending status of old-entry is what stops the restore, and the
    // single row counted below shows that the entry survived.
    r.exec(QStringLiteral("UPDATE transactions SET sync_status = 'pending_update'"));
    const DatabaseError refused =
        expectDatabaseError(db().restoreUserData({}, {}, {}, transactions, 3, {.refuseWhenPending = true}));
    EXPECT_EQ(refused.kind(), DatabaseError::Kind::pendingRows);
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM transactions")), QStringLiteral("1"));
}

TEST_F(DbTest, TheWipeEmptiesEveryUserAndReseedsTheCurrencies)
{
    auto r = raw();
    // Two users with rows in different states: the wipe must not spare changes that still wait for
    // the server.
    for (qint64 user : {3, 4}) {
        r.exec(QStringLiteral("INSERT INTO users (id, email) VALUES (%1, 'u%1@x.org')").arg(user));
        put(r, "parties", user, user, nullptr, "pending_insert");
        put(r, "transactions", user, user, nullptr, "synced");
        put(r, "categories", user, user, nullptr, "synced");
        put(r, "notes", user, user, nullptr, "pending_delete");
    }
    // Moves a seeded rate away from 120.0 so that the reseed is visible. Currency 500 below is not
    // in the seed and survives it, which gives 55 + 1 = 56.
    r.exec(QStringLiteral("UPDATE currencies SET exchange_rate = 118 WHERE id = 209"));
    r.exec(QStringLiteral("INSERT INTO currencies (id, country_name, country_code, currency_code, "
                          "currency_name, currency_symbol) VALUES (500, 'A', 'AA', 'AAA', 'A', 'a')"));
    const QStringList keys{"saved_user_id", "is_guest_mode", "last_sync_user_id", "last_sync_time",
                           "last_backup_time", "last_restore_time", "last_synced_url",
                           "last_sync_error", "pending_profile_user_id", "app_lang"};
    for (const QString &k : keys)
        device->prefs->setString(k, QStringLiteral("v"));
    // Fetched before the wipe, so that device_uuid is stored by then and can be compared
    // afterwards.
    const QString identity = device->deviceId();

    runTask(db().clearDeviceCache());
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM parties) + "
                                      "(SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM categories) + "
                                      "(SELECT COUNT(*) FROM notes)")),
              QStringLiteral("0"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT exchange_rate FROM currencies WHERE id = 209")), QStringLiteral("120.0"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM currencies")), QStringLiteral("56"));
    QStringList left = device->prefs->keys();
    left.sort();
    // Six of the ten keys are gone: the saved user, the guest flag, the last sync user and the
    // three times. device_uuid was not among the ten and must stay.
    EXPECT_EQ(left, (QStringList{"app_lang", "device_uuid", "last_sync_error", "last_synced_url",
                                 "pending_profile_user_id"}));
    EXPECT_EQ(device->prefs->getString(QStringLiteral("device_uuid")), identity);

    // A preference store that fails does not fail the wipe.
    device->prefs->setString(QStringLiteral("saved_user_id"), QStringLiteral("3"));
    device->prefs->failWrites = true;
    // The check is that this call ends normally although the store refuses to be changed.
    runTask(db().clearDeviceCache());
}

// A preference store that cannot be read or written fails none of the calls that
// consult it, and each says what it could not do.
TEST_F(DbTest, APreferenceStoreThatFailsIsSaidAndTheCallsGoOn)
{
    // Asks for the identity while the store still works, so that the log below holds the one
    // failure under test.
    device->deviceId();
    device->prefs->failReads = true;
    const QString cause = QStringLiteral("preference store unavailable");
    {
        test::LogCapture log;
        // The eight default categories still appear when the store cannot say whether they are
        // held.
        EXPECT_EQ(runTask(db().getCategories(3)).size(), 8);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[DB] Could not read whether the default "
                                                          "categories are held: ")
                                           + cause});
    }
    {
        // A capture of its own keeps the line of the first block out of this comparison. The call
        // answers false because nothing could be released.
        test::LogCapture log;
        EXPECT_FALSE(runTask(db().releaseDefaultCategories(4)));
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[DB] Could not release the default categories: ") + cause});
    }
}
