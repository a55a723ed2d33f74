/*
 * Runs a device against a fake server and checks what a full backup or a restore leaves behind.
 * Each test gives its own device user 1, shapes the server's rows and faults first, and then makes
 * the call. A restore goes through stages: it flushes local changes, reads the server's copy, and
 * only then replaces the ledger. Most of the tests stop it at one of these stages and expect the
 * local rows to be still there. The verdict comes from the local database, the exact log lines and
 * the times kept in the preferences.
 */
#include "tests/sync/sync_fixture.h"

namespace vk::test {
namespace {

const QString kOwner = QStringLiteral("owner@example.com");
const QString kPendingInsert = QStringLiteral("pending_insert");

class BackupRestore : public SyncFixture {
protected:
    // Uses the same e-mail as the device's user. The currency ids 16 and 209 are what the full
    // restore must report in its log, and 209 is read back from the local user as well.
    void seedServerUser(qint64 id)
    {
        server.insertRow(QStringLiteral("users"),
                         RowMap{{QStringLiteral("id"), id},
                                {QStringLiteral("uuid"), newUuid()},
                                {QStringLiteral("email"), kOwner},
                                {QStringLiteral("name"), QStringLiteral("Owner")},
                                {QStringLiteral("primary_currency_id"), 16},
                                {QStringLiteral("secend_currency_id"), 209},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}});
    }

    // Counts rows of user 1 only, the id each test here adds to its device.
    static int localRows(Device &d, const QString &table)
    {
        return static_cast<int>(runTask(d.db->getAllRowsForUser(table, 1)).size());
    }
};

TEST_F(BackupRestore, OfflineChangesNothing)
{
    Device d(server);
    d.addUser(1, kOwner);
    // Both calls must give up on this alone, before any request: the server's count stays 0.
    d.net->kinds = {ConnectionKind::None};
    LogCapture log;
    EXPECT_FALSE(run(d.sync->backupToCloud(1)));
    EXPECT_FALSE(run(d.sync->restoreFromCloud(1, kOwner)));
    // Compares the whole log, not single lines, so anything more that either call logged would
    // fail the test.
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("[Backup] No internet connection."),
                                        QStringLiteral("[Restore] No internet connection.")}));
    EXPECT_EQ(server.requestCount(), 0);
    for (const char *key : {"last_sync_time", "last_backup_time", "last_restore_time", "last_sync_user_id"})
        EXPECT_FALSE(d.prefs->contains(QString::fromLatin1(key))) << key;
}

TEST_F(BackupRestore, BackupDuringARunWaitsAndThenPushesEverything)
{
    Device d(server);
    d.addUser(1, kOwner);
    // Holds only the first users query, for 300 ms, so the run is still waiting when the backup is
    // asked for. Later users queries are answered at once.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::delayed(300ms).limit(1));
    bool runDone = false;
    // The coroutine runs up to its first wait and goes on after its task is dropped. The service
    // and the flag are parameters, not captures, because captures would die with the temporary
    // lambda at the end of this statement. Both must outlive the run, which holds as long as the
    // backup waits for it.
    [](SyncService &s, bool &flag) -> QCoro::Task<void> {
        co_await s.runSync(1);
        flag = true;
    }(*d.sync, runDone);
    ASSERT_TRUE(d.sync->isRunning());
    LogCapture log;

    const SyncResult r = run(d.sync->backupToCloudResult(1));
    // The flag is set only after the first run has returned, so true here means the backup waited
    // for it.
    EXPECT_TRUE(runDone);
    EXPECT_EQ(r.outcome, SyncOutcome::done);
    EXPECT_TRUE(log.contains(QStringLiteral("[Backup] Starting full cloud backup for userId=1...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] FULL sync running for userId=1...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Backup] Full cloud backup finished for userId=1.")));
    // The two times must be the same text, so a backup that read the clock again for its own time
    // would be likely to fail here.
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_backup_time")),
              d.prefs->getString(QStringLiteral("last_sync_time")));

    // The user's own profile push leaves the administration's fields out.
    const auto pushes = server.journal(QStringLiteral("CreateRows"), QStringLiteral("users"));
    // With no push in the journal the loop below would check nothing and pass.
    ASSERT_FALSE(pushes.isEmpty());
    for (const JournalEntry &e : pushes) {
        const QJsonArray columns = e.request.value(QStringLiteral("columns")).toArray();
        for (const char *field : {"role", "status", "user_plan", "plan_expire"})
            EXPECT_FALSE(columns.contains(QString::fromLatin1(field))) << field;
        // Shows that the column list was really read: an absent list would also contain none of
        // the four fields above.
        EXPECT_TRUE(columns.contains(QStringLiteral("email")));
    }
}

TEST_F(BackupRestore, RestoreReplacesTheLedgerWithTheServersCopy)
{
    Device d(server);
    d.addUser(1, kOwner);
    seedServerUser(1);
    // Stored as synced although the server has no such note, so nothing marks it as waiting to be
    // sent.
    run(d.db->insertNote(
        NoteModel{.userId = 1, .title = QStringLiteral("local only"), .syncStatus = QStringLiteral("synced")}));
    // The returned server id serves twice: as the entries' party_id, and later to find the party
    // in the local database, so the restore must keep server ids. The stamp and device id are
    // distinctive because they must arrive unchanged.
    const qint64 party = server.insertRow(
        QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                          {QStringLiteral("user_id"), 1},
                                          {QStringLiteral("name"), QStringLiteral("Server party")},
                                          {QStringLiteral("updated_at"), QStringLiteral("2025-05-05T05:05:05.500Z")},
                                          {QStringLiteral("device_id"), QStringLiteral("other-device")}});
    // With a credit of 1.00 on each of 1200 entries, the sum must be 1200 x 1.00 = 1200.0. Lost or
    // doubled rows change both the count and the sum; a misread credit changes only the sum.
    for (int i = 0; i < 1200; ++i)
        server.insertRow(QStringLiteral("transactions"),
                         RowMap{{QStringLiteral("uuid"), newUuid()},
                                {QStringLiteral("user_id"), 1},
                                {QStringLiteral("party_id"), party},
                                {QStringLiteral("credit"), QStringLiteral("1.00")},
                                {QStringLiteral("trans_datetime"), QStringLiteral("2026-01-01 00:00:00")}});
    LogCapture log;

    ASSERT_TRUE(run(d.sync->restoreFromCloud(1, kOwner)));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Restore] Restored user profile from server: primaryCurrency=16, secendCurrency=209")));
    // The server had lost the synced note: the flush puts it back before the copy is read.
    EXPECT_TRUE(log.contains(QStringLiteral("[Restore] Server returned: Cats=0, Parties=1, Trans=1200, Notes=1")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Restore] Restore complete.")));
    EXPECT_EQ(localRows(d, QStringLiteral("transactions")), 1200);
    EXPECT_EQ(localRows(d, QStringLiteral("notes")), 1);
    const auto restored = run(d.db->getRowById(QStringLiteral("parties"), party));
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(text(*restored, "updated_at"), QStringLiteral("2025-05-05T05:05:05.500Z"));
    EXPECT_EQ(text(*restored, "device_id"), QStringLiteral("other-device"));
    EXPECT_EQ(statusOf(restored), QStringLiteral("synced"));
    EXPECT_EQ(run(d.db->getUserById(1))->secendCurrencyId, 209);
    EXPECT_TRUE(d.prefs->contains(QStringLiteral("last_restore_time")));
    // Every restored entry points at the restored party.
    double total = 0;
    for (const TransactionModel &t : run(d.db->getTransactions(1))) {
        EXPECT_EQ(t.partyId, party);
        total += t.credit;
    }
    EXPECT_DOUBLE_EQ(total, 1200.0);
}

TEST_F(BackupRestore, RestoreLeavesLocalRowsWhenTheServerGivesNothingToRestoreFrom)
{
    Device d(server);
    d.addUser(1, kOwner);
    seedServerUser(1);
    run(d.db->insertNote(
        NoteModel{.userId = 1, .title = QStringLiteral("mine"), .syncStatus = QStringLiteral("synced")}));
    run(d.db->insertParty(
        PartyModel{.userId = 1, .name = QStringLiteral("mine"), .syncStatus = QStringLiteral("synced")}));
    // The users table does not answer, so no run reconciles the local rows away; and
    // the server takes no row back.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"),
                    FakeFault::failed(QStringLiteral("db down")));
    // Both write actions fail, as the flush could otherwise put the two local rows back and the
    // server would no longer be empty.
    server.addFault(QStringLiteral("SyncRows"), QString(), FakeFault::httpStatus(500));
    server.addFault(QStringLiteral("CreateRows"), QString(), FakeFault::httpStatus(500));
    LogCapture log;

    // All four tables empty on the server.
    EXPECT_EQ(run(d.sync->restoreFromCloudResult(1, kOwner)).outcome, RestoreOutcome::serverEmpty);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Restore] No remote data found for userId=1. Aborting clear to protect local data.")));
    EXPECT_EQ(localRows(d, QStringLiteral("notes")), 1);
    EXPECT_EQ(localRows(d, QStringLiteral("parties")), 1);

    // One table query fails: nothing is cleared, even though other tables answered.
    server.clearFaults();
    // Gives the server something to restore, so an empty server can't be what stops the second
    // attempt.
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                       {QStringLiteral("user_id"), 1},
                                                       {QStringLiteral("name"), QStringLiteral("server")}});
    server.clearJournal();
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("notes"),
                    FakeFault::failed(QStringLiteral("db down")));
    EXPECT_FALSE(run(d.sync->restoreFromCloud(1, kOwner)));
    // The log has been collecting since before the first restore, so the message must have come
    // once over both attempts.
    EXPECT_EQ(log.startingWith(QStringLiteral("[Restore] Server did not answer for notes: ")).size(), 1);
    EXPECT_EQ(localRows(d, QStringLiteral("notes")), 1);
}

TEST_F(BackupRestore, RestoreStopsWhileChangesAreStillPendingAfterItsFlush)
{
    Device d(server);
    d.addUser(1, kOwner);
    seedServerUser(1);
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                       {QStringLiteral("user_id"), 1},
                                                       {QStringLiteral("name"), QStringLiteral("server")}});
    // The model has its uuid before it is inserted, which is how the row is found again at the
    // end.
    const PartyModel unsent{.userId = 1, .name = QStringLiteral("unsent"), .syncStatus = kPendingInsert};
    run(d.db->insertParty(unsent));
    // Only writes to parties fail, and without a limit, so a repeated try within the flush fails
    // too.
    server.addFault(QStringLiteral("SyncRows"), QStringLiteral("parties"), FakeFault::httpStatus(500));
    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("parties"), FakeFault::httpStatus(500));
    LogCapture log;

    EXPECT_FALSE(run(d.sync->restoreFromCloud(1, kOwner)));
    EXPECT_EQ(
        log.startingWith(QStringLiteral("[Restore] ")).filter(QStringLiteral("still pending after the flush")).size(),
        1);
    // Kept, and still pending (sent once, so no longer a row never pushed).
    EXPECT_EQ(statusOf(run(d.db->getRowByUuid(QStringLiteral("parties"), unsent.uuid))),
              QStringLiteral("pending_update"));
    EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_restore_time")));
}

TEST_F(BackupRestore, RestoreKeepsALaterEditWhenAnOlderCopyLandsOnTheServerAfterItsFlush)
{
    Device d(server);
    d.addUser(1, kOwner);
    seedServerUser(1);
    const QString later = QStringLiteral("2026-03-01T10:00:02.000Z");
    const QString title = QStringLiteral("edited here, later");
    const NoteModel mine{.userId = 1, .title = title, .updatedAt = later,
                         .syncStatus = QStringLiteral("synced")};
    // The note must keep the given time, 10:00:02, because the test turns on its being one second
    // later than the copy that lands at 10:00:01.
    const qint64 id = run(d.db->insertNote(mine, WriteOptions{.keepServerStamps = true}));
    // Builds server copies of one and the same note: id and uuid are fixed, only title and time
    // differ.
    const auto serverNote = [&](const QString &title, const QString &at) {
        return RowMap{{QStringLiteral("id"), id},
                      {QStringLiteral("uuid"), mine.uuid},
                      {QStringLiteral("user_id"), 1},
                      {QStringLiteral("title"), title},
                      {QStringLiteral("updated_at"), at}};
    };
    // Server and device start out equal, so the flush has no difference to settle on this note.
    server.insertRow(QStringLiteral("notes"), serverNote(title, later));
    // The restore's currency request is held; meanwhile another device's push of an
    // edit made before this one lands over the note, after the flush has pulled.
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("currencies"), FakeFault::delayed(600ms).limit(1));
    // Polls every 2 ms while the event loop runs, well inside the 600 ms for which the currency
    // request is held.
    QTimer older;
    older.setInterval(2);
    QObject::connect(&older, &QTimer::timeout, [&] {
        if (server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("currencies")) == 0)
            return;
        // Stopped first, so the swap happens once. The table is cleared before the insert because
        // the older copy has the same id and uuid.
        older.stop();
        server.clearTable(QStringLiteral("notes"));
        server.insertRow(QStringLiteral("notes"), serverNote(QStringLiteral("edited elsewhere, earlier"),
                                                             QStringLiteral("2026-03-01T10:00:01.000Z")));
    });
    older.start();
    LogCapture log;

    EXPECT_FALSE(run(d.sync->restoreFromCloud(1, kOwner)));
    // A stopped timer proves that the older copy did land; otherwise the restore could have failed
    // for another reason.
    EXPECT_FALSE(older.isActive());
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Restore] 1 row(s) here are newer than the server's copy. Restore stopped to keep them.")));
    const auto kept = run(d.db->getRowByUuid(QStringLiteral("notes"), mine.uuid));
    EXPECT_EQ(text(*kept, "title"), title);
    // The note was synced before, so the restore itself has marked it to be sent. That mark is
    // what lets the next run push it over the older copy.
    EXPECT_EQ(statusOf(kept), QStringLiteral("pending_update"));
    EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_restore_time")));

    // The next run puts the later edit back on the server.
    ASSERT_TRUE(run(d.sync->syncPendingChanges(1, SyncFlags{.force = true})));
    EXPECT_EQ(text(*serverRow(QStringLiteral("notes"), mine.uuid), "title"), title);
    EXPECT_EQ(statusOf(run(d.db->getRowByUuid(QStringLiteral("notes"), mine.uuid))), QStringLiteral("synced"));
}

} // namespace
} // namespace vk::test
