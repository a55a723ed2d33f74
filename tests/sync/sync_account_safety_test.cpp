// What the engine must never do to an account: send a guest's work anywhere, lose rows
// a server claimed but did not keep, delete rows a server lost, call a failed run a
// success, or pass over a later server edit because of how its stamp is written.
#include "tests/sync/sync_fixture.h"

#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"

namespace vk::test {
namespace {

const QString kOwner = QStringLiteral("owner@example.com");
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kNotes = QStringLiteral("notes");
const QString kParties = QStringLiteral("parties");

class AccountSafety : public SyncFixture {
protected:
    bool settle(Device &d)
    {
        return waitFor([&] { return d.sync->activeOperations() == 0 && !d.sync->debouncePending(); }, 10s);
    }

    static int localCount(Device &d, const QString &table)
    {
        return int(runTask(d.db->getAllRowsForUser(table, 1)).size());
    }

    int serverCount(const QString &table) const
    {
        int n = 0;
        for (const RowMap &row : server.rows(table))
            n += text(row, "user_id") == QLatin1String("1") ? 1 : 0;
        return n;
    }

    // A signed-in account whose three notes and one party reached the server.
    void syncedAccount(Device &d)
    {
        d.addUser(1, kOwner);
        for (int i = 0; i < 3; ++i)
            run(d.db->insertNote(NoteModel{.userId = 1, .title = QStringLiteral("note %1").arg(i),
                                           .syncStatus = kPendingInsert}));
        run(d.db->insertParty(PartyModel{.userId = 1, .name = QStringLiteral("Rahim"), .syncStatus = kPendingInsert}));
        ASSERT_TRUE(run(d.sync->syncPendingChanges(1, {.force = true})));
        ASSERT_EQ(run(d.db->countPendingSyncRows(1)), 0);
        ASSERT_EQ(serverCount(kNotes), 3);
    }
};

// The guest works as user 1, which on the server is a real account: nothing of the
// guest's session may reach the form API, and that account's rows never come down.
TEST_F(AccountSafety, GuestSessionSendsNoRequestAtAll)
{
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 1}, {QStringLiteral("email"), kOwner}});
    server.insertRow(kParties, RowMap{{QStringLiteral("uuid"), newUuid()},
                                      {QStringLiteral("user_id"), 1},
                                      {QStringLiteral("name"), QStringLiteral("Private")},
                                      {QStringLiteral("phone"), QStringLiteral("01700000000")}});
    Device d(server);
    d.prefs->setBool(QStringLiteral("is_guest_mode"), true);
    d.sync->isGuestSession = [] { return true; };
    CurrencyProvider currencies(d.db.get(), d.api.get());
    LedgerProvider ledger(d.db.get(), d.sync.get());
    NotesProvider notes(d.db.get(), d.sync.get());
    run(currencies.loadCurrencies({}));

    // Work as a guest does it: add, edit, delete, reload (each reload checks and runs).
    PartyModel party{.userId = 1, .name = QStringLiteral("Walk-in"), .currencyId = 16};
    run(ledger.addParty(party, currencies));
    run(ledger.loadLedgerData(1, currencies));
    const PartyModel saved = ledger.parties().first();
    run(ledger.updateParty(saved.copyWith({.name = QStringLiteral("Walk-in 2")}), currencies));
    run(ledger.addTransaction(TransactionModel{.userId = 1, .partyId = saved.id, .credit = 15}, currencies));
    NoteModel note{.userId = 1, .title = QStringLiteral("todo")};
    run(notes.addNote(note));
    run(notes.loadNotes(1));
    run(notes.deleteNote(*notes.notes().first().id, 1));
    ASSERT_TRUE(settle(d));

    // The sync button, backup, restore, profile, the network coming back, the periodic
    // tick, and a second start of the engine on the same device.
    run(d.sync->runSync(1, {.force = true}));
    EXPECT_FALSE(run(d.sync->backupToCloud(1)));
    EXPECT_FALSE(run(d.sync->restoreFromCloud(1, SyncService::guestEmail())));
    run(d.sync->queueProfileSync(1));
    EXPECT_FALSE(run(d.sync->pullProfile(1)));
    d.net->set({ConnectionKind::None});
    d.net->set({ConnectionKind::Wifi});
    d.sync->startPeriodicSync();
    spin(150ms);
    d.sync->stopPeriodicSync();
    ASSERT_TRUE(settle(d));
    SyncService again(SyncServiceOptions{.db = d.db.get(), .api = d.api.get(), .preferences = d.prefs,
                                         .connectivity = d.net, .timings = fastSyncTimings()});
    run(again.checkIntegrityAndSync(1));

    EXPECT_EQ(server.requestCount(), 0);
    for (const PartyModel &p : run(d.db->getParties(1, true)))
        EXPECT_NE(p.name, QStringLiteral("Private"));

    // Signed out (no account row here) is no account either.
    d.prefs->setBool(QStringLiteral("is_guest_mode"), false);
    d.sync->isGuestSession = nullptr;
    run(d.sync->checkIntegrityAndSync(1));
    run(d.sync->immediateUpsert(saved.toMap(true), *saved.id, kParties, 1));
    EXPECT_EQ(server.requestCount(), 0);
}

// A server that lists rows it did not keep: nothing of that answer is believed, every
// row goes again singly, and none is then taken for one deleted elsewhere.
TEST_F(AccountSafety, PartialBatchAnswerMarksNothingAndEveryRowGoesSingly)
{
    Device d(server);
    d.addUser(1, kOwner);
    for (int i = 0; i < 10; ++i)
        run(d.db->insertNote(
            NoteModel{.userId = 1, .title = QStringLiteral("n%1").arg(i), .syncStatus = kPendingInsert}));
    server.addFault(QStringLiteral("SyncRows"), kNotes, FakeFault::listedNotStored(9).limit(1));
    LogCapture log;

    EXPECT_TRUE(run(d.sync->syncPendingChanges(1, {.force = true})));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Batch partial for notes (9/10) — falling back to per-row.")));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), kNotes), 10);
    EXPECT_EQ(serverCount(kNotes), 10);
    EXPECT_EQ(localCount(d, kNotes), 10);
    EXPECT_EQ(run(d.db->countPendingSyncRows(1)), 0);
}

// The server lost the account (an operator restored an older server backup). A user
// row this device sent itself would be no sign the server holds the account's rows:
// nothing is deleted here, the restore stops at "no remote data", and the next checked
// run puts every row back on the server, the user row last.
TEST_F(AccountSafety, ServerThatLostTheAccountGetsItBackAndDeletesNothingHere)
{
    Device d(server);
    syncedAccount(d);
    const int categories = localCount(d, QStringLiteral("categories"));
    server.loseAccount(1);
    LogCapture log;

    // The restore's flush puts every row back, the user row last, and then restores
    // the whole copy: nothing is lost on either side.
    EXPECT_TRUE(run(d.sync->restoreFromCloud(1, kOwner)));
    EXPECT_TRUE(log.startingWith(QStringLiteral("[Sync] Reconciled ")).isEmpty());
    EXPECT_EQ(localCount(d, kNotes), 3);
    EXPECT_EQ(localCount(d, kParties), 1);
    EXPECT_EQ(localCount(d, QStringLiteral("categories")), categories);
    EXPECT_EQ(server.rows(QStringLiteral("users")).size(), 1);
    EXPECT_EQ(serverCount(kNotes), 3);
    EXPECT_EQ(serverCount(kParties), 1);
    EXPECT_EQ(serverCount(QStringLiteral("categories")), categories);
    run(d.sync->checkIntegrityAndSync(1));
    EXPECT_EQ(localCount(d, kNotes), 3);
}

// After the loss one new note reaches the server before a restore: the server's copy is
// then not empty, but only a part; the restore puts the rest back before it reads.
TEST_F(AccountSafety, RestoreTakesNothingFromWhatReachedAServerThatLostTheAccount)
{
    Device d(server);
    syncedAccount(d);
    server.loseAccount(1);
    NoteModel fresh{.userId = 1, .title = QStringLiteral("after"), .syncStatus = kPendingInsert};
    const qint64 id = run(d.db->insertNote(fresh));
    RowMap form = *run(d.db->getRowById(kNotes, id));
    form.remove(QStringLiteral("sync_status"));
    run(d.sync->immediateUpsert(form, id, kNotes, 1));
    ASSERT_EQ(serverCount(kNotes), 1);
    LogCapture log;

    EXPECT_TRUE(run(d.sync->restoreFromCloud(1, kOwner)));
    EXPECT_TRUE(log.startingWith(QStringLiteral("[Restore] The server lost this account's rows")).isEmpty());
    EXPECT_EQ(localCount(d, kNotes), 4);
    EXPECT_EQ(localCount(d, kParties), 1);
    EXPECT_EQ(serverCount(kNotes), 4);
}

// The same loss when one new row reaches the server before the next backup, whose
// profile push is what re-creates the user row: the backup puts every row back and
// leaves none out as "deleted elsewhere".
TEST_F(AccountSafety, BackupAfterTheServerLostTheAccountPutsEveryRowBack)
{
    Device d(server);
    syncedAccount(d);
    server.loseAccount(1);
    NoteModel fresh{.userId = 1, .title = QStringLiteral("after"), .syncStatus = kPendingInsert};
    const qint64 id = run(d.db->insertNote(fresh));
    const auto row = run(d.db->getRowById(kNotes, id));
    ASSERT_TRUE(row.has_value());
    RowMap form = *row;
    form.remove(QStringLiteral("sync_status"));
    run(d.sync->immediateUpsert(form, id, kNotes, 1));
    ASSERT_EQ(serverCount(kNotes), 1);

    EXPECT_TRUE(run(d.sync->backupToCloud(1)));
    EXPECT_EQ(serverCount(kNotes), 4);
    EXPECT_EQ(localCount(d, kNotes), 4);
    EXPECT_TRUE(run(d.sync->syncPendingChanges(1, {.force = true})));
    EXPECT_EQ(localCount(d, kNotes), 4);
    EXPECT_EQ(serverCount(kParties), 1);
}

// A run whose pulls got no answer (a failed query, a cut connection, a reply past the
// time limit) is no completed sync: no time, no "successfully", the tables named.
TEST_F(AccountSafety, RunWhosePullsFailedIsNotACompletedSync)
{
    // A failed text is an answer: every table is tried and named. No answer at all stops
    // the run at the first table asked (the key maps' read of categories), named alone.
    const struct {
        const char *name;
        FakeFault fault;
        bool answered;
    } cases[] = {
        {"failed text", FakeFault::failed(QStringLiteral("db down")), true},
        {"dropped", FakeFault::dropped(), false},
        {"past the limit", FakeFault::delayed(700ms), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer own;
        Device d(own, fastSyncTimings(), 500, 300ms);
        d.addUser(1, kOwner);
        ASSERT_TRUE(run(d.sync->syncPendingChanges(1, {.force = true})));
        d.prefs->remove(QStringLiteral("last_sync_time"));
        d.prefs->remove(QStringLiteral("last_backup_time"));
        for (const char *table : {"categories", "parties", "transactions", "notes"})
            own.addFault(QStringLiteral("GetConditionRows"), QString::fromLatin1(table), c.fault);
        LogCapture log;

        const SyncResult r = run(d.sync->runSync(1, {.force = true}));
        EXPECT_EQ(r.outcome, SyncOutcome::failed);
        EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_sync_time")));
        EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_backup_time")));
        if (c.answered) {
            const QString what = QStringLiteral("pull failed for categories, parties, transactions, notes");
            EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")), QStringLiteral("Sync error: ") + what);
            EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Sync not completed for userId=1: ") + what +
                                     QStringLiteral(".")));
        } else {
            EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")),
                      QStringLiteral("Sync error: the server answered no request for categories"));
            EXPECT_EQ(log.startingWith(QStringLiteral("[Sync] Every request for categories failed the same way (")).size(),
                      1);
        }
        EXPECT_FALSE(log.contains(QStringLiteral("[Sync] Sync completed successfully for userId=1.")));
        EXPECT_FALSE(run(d.sync->backupToCloud(1)));
        own.clearFaults();
    }
}

// A later server edit is merged whatever ISO-8601 form its stamp takes; an earlier one,
// or one that is no date-time, never is.
TEST_F(AccountSafety, ServerStampsInEveryIsoFormAreReadThroughThePull)
{
    const QString localStamp = QStringLiteral("2026-12-17T06:00:00.000Z");
    const struct {
        const char *stamp;
        bool merged;
    } cases[] = {
        {"2026-12-17T06:19:25.137896+00:00", true},
        {"2099-01-01 00:00:00", true},
        {"2026-12-17T06:19:25Z", true},
        {"2026-12-17T06:19:25.1Z", true},
        {"2026-12-17T06:19:25.123456789Z", true},
        {"2026-12-17T08:19:25+0200", true},
        {"2026-12-17T01:19:25-05:00", true},
        {"2026-12-17T07:00:00+02:00", false}, // 05:00 UTC: older
        {"2026-12-17T06:00:00Z", false},      // the same instant
        {"17/12/2026 07:00", false},
        {"2026-12-17T06:19:25+05", false},
    };
    Device d(server);
    d.addUser(1, kOwner);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stamp);
        const NoteModel local{.userId = 1, .title = QStringLiteral("local"), .updatedAt = localStamp,
                              .syncStatus = QStringLiteral("synced")};
        run(d.db->insertNote(local, WriteOptions{.keepServerStamps = true}));
        server.clearTable(kNotes);
        server.insertRow(kNotes, RowMap{{QStringLiteral("uuid"), local.uuid},
                                        {QStringLiteral("user_id"), 1},
                                        {QStringLiteral("title"), QStringLiteral("server")},
                                        {QStringLiteral("updated_at"), QString::fromLatin1(c.stamp)}});
        QHash<qint64, qint64> parties;
        QHash<qint64, qint64> cats;
        run(d.sync->_pullTable(kNotes, 1, parties, cats));
        const auto row = run(d.db->getRowByUuid(kNotes, local.uuid));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(text(*row, "title"), c.merged ? QStringLiteral("server") : QStringLiteral("local"));
    }
}

// A backup stopped by the preference store says so; a restore stopped by changes not
// yet on the server says how many.
TEST_F(AccountSafety, BackupAndRestoreTellALocalCauseApart)
{
    Device d(server);
    d.addUser(1, kOwner);
    d.prefs->failWrites = true;
    const SyncResult backup = run(d.sync->backupToCloudResult(1));
    EXPECT_EQ(backup.outcome, SyncOutcome::failed);
    EXPECT_TRUE(backup.preferencesFailed);
    d.prefs->failWrites = false;

    run(d.db->insertParty(PartyModel{.userId = 1, .name = QStringLiteral("unsent"), .syncStatus = kPendingInsert}));
    run(d.db->insertNote(NoteModel{.userId = 1, .title = QStringLiteral("unsent"), .syncStatus = kPendingInsert}));
    server.addFault(QStringLiteral("SyncRows"), QString(), FakeFault::httpStatus(500));
    server.addFault(QStringLiteral("CreateRows"), kParties, FakeFault::httpStatus(500));
    server.addFault(QStringLiteral("CreateRows"), kNotes, FakeFault::httpStatus(500));
    const RestoreResult restore = run(d.sync->restoreFromCloudResult(1, kOwner));
    EXPECT_EQ(restore.outcome, RestoreOutcome::stoppedPending);
    EXPECT_EQ(restore.pending, run(d.db->countPendingSyncRows(1)));
    EXPECT_GE(restore.pending, 2);
}

} // namespace
} // namespace vk::test
