/*
 * Runs whole devices, each with its own local database and sync service, against one fake server
 * and compares what ends up on every side. Rows are followed by uuid, because a row's integer id
 * may differ between a device and the server, and party and category keys have to be translated on
 * the way up and down. Tests usually save rows as pending, run a sync, then read the server, the
 * database, the log or the request journal. Races are built with server faults that hold a request
 * or its answer while the other side acts. Where two devices take part, the order of their runs
 * matters: one has to push before the other can pull.
 */
#include "tests/sync/sync_fixture.h"
#include "app/utils/async.h"

namespace vk::test {
namespace {

const QString kOwner = QStringLiteral("owner@example.com");
const QString kPendingInsert = QStringLiteral("pending_insert");

class SyncPushPull : public SyncFixture {
protected:
    // Rows of another account take the first server ids, so this account's server ids
    // differ from the local ids they overlap.
    void seedOtherAccount()
    {
        // One foreign row per table is enough to move the ids apart: if both sides count from 1,
        // this row takes server id 1 and the first party of user 1 gets 2 there, but 1 on its
        // device.
        server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                           {QStringLiteral("user_id"), 2},
                                                           {QStringLiteral("name"), QStringLiteral("Other")}});
        server.insertRow(QStringLiteral("categories"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                              {QStringLiteral("user_id"), 2},
                                                              {QStringLiteral("name"), QStringLiteral("Other")}});
    }

    // Searches the entry list of user 1 instead of reading the raw row, so the result also carries
    // partyName. The result is empty when the list lacks the uuid, so callers check it before they
    // dereference it.
    static std::optional<TransactionModel> transactionByUuid(Device &d, const QString &uuid)
    {
        for (const TransactionModel &t : runTask(d.db->getTransactions(1)))
            if (t.uuid == uuid)
                return t;
        return std::nullopt;
    }

    // Gives 0 when the device has no such row. An entry that lost its category holds an empty
    // optional, which does not equal 0, so a comparison with this result still fails when both
    // sides are missing.
    static qint64 localIdOf(Device &d, const QString &table, const QString &uuid)
    {
        const auto row = runTask(d.db->getRowByUuid(table, uuid));
        return row ? idOf(*row) : 0;
    }
};

// Follows rows through insert, edit and delete between two devices. The local ids are made to
// collide on purpose, so a key copied across without translation would point at the wrong party
// instead of passing by luck.
TEST_F(SyncPushPull, TwoDevicesConvergeWithKeysTranslatedBothWays)
{
    seedOtherAccount();
    Device a(server);
    Device b(server);
    a.addUser(1, kOwner);
    b.addUser(1, kOwner);

    // Device A: a party and an entry in its first category.
    const QList<CategoryModel> cats = run(a.db->getCategories(1));
    // Needs at least one category on a device that has just been given its user; first() must not
    // be called on an empty list.
    const CategoryModel general = cats.first();
    // The model has its uuid from construction on, and the insert keeps it. That is why alice.uuid
    // can find the row on the server and on B later, while the id returned by the insert is good
    // on A alone.
    const PartyModel alice{.userId = 1, .name = QStringLiteral("Alice"), .syncStatus = kPendingInsert};
    const qint64 aliceLocal = run(a.db->insertParty(alice));
    const TransactionModel entry{.userId = 1,
                                 .partyId = aliceLocal,
                                 .dateStr = QStringLiteral("01/03/2026"),
                                 .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                 .credit = 150.5,
                                 .categoryId = general.id,
                                 .syncStatus = kPendingInsert};
    run(a.db->insertTransaction(entry));
    ASSERT_EQ(run(a.sync->runSync(1)).outcome, SyncOutcome::done);

    const auto aliceOnServer = serverRow(QStringLiteral("parties"), alice.uuid);
    const auto generalOnServer = serverRow(QStringLiteral("categories"), general.uuid);
    const auto entryOnServer = serverRow(QStringLiteral("transactions"), entry.uuid);
    // The lines below dereference all three, so the test has to stop here if one is missing.
    ASSERT_TRUE(aliceOnServer && generalOnServer && entryOnServer);
    ASSERT_NE(idOf(*aliceOnServer), aliceLocal); // the id spaces really differ
    // The entry was saved with A's local ids; what the server stores must be the server's own ids
    // for the same party and category.
    EXPECT_EQ(text(*entryOnServer, "party_id"), QString::number(idOf(*aliceOnServer)));
    EXPECT_EQ(text(*entryOnServer, "category_id"), QString::number(idOf(*generalOnServer)));

    // Device B has a party of its own under the same local id as Alice's on A.
    const PartyModel bob{.userId = 1, .name = QStringLiteral("Bob"), .syncStatus = kPendingInsert};
    const qint64 bobLocal = run(b.db->insertParty(bob));
    EXPECT_EQ(bobLocal, aliceLocal);
    // ...and one under the id the server gave Alice, so her row needs another id on B.
    const qint64 carolLocal =
        run(b.db->insertParty(PartyModel{.userId = 1, .name = QStringLiteral("Carol"), .syncStatus = kPendingInsert}));
    // Continues the example: Bob takes local id 1 and Carol 2 on B, and 2 is also Alice's id on
    // the server. Alice's row therefore cannot keep its server id when B pulls it.
    EXPECT_EQ(carolLocal, idOf(*aliceOnServer));
    const TransactionModel bobEntry{.userId = 1,
                                    .partyId = bobLocal,
                                    .transDatetime = QStringLiteral("2026-03-02 09:00:00"),
                                    .debit = 20,
                                    .syncStatus = kPendingInsert};
    run(b.db->insertTransaction(bobEntry));
    // A single run of B has to push Bob, Carol and Bob's entry and also bring down Alice, her
    // category and her entry; the checks below cover both directions.
    ASSERT_EQ(run(b.sync->runSync(1)).outcome, SyncOutcome::done);

    const auto onB = transactionByUuid(b, entry.uuid);
    ASSERT_TRUE(onB.has_value());
    EXPECT_EQ(onB->partyId, localIdOf(b, QStringLiteral("parties"), alice.uuid));
    // The raw server id would be Carol's row on B, so an untranslated key would silently book
    // Alice's entry on Carol.
    EXPECT_NE(onB->partyId, idOf(*aliceOnServer));
    EXPECT_EQ(onB->categoryId, localIdOf(b, QStringLiteral("categories"), general.uuid));
    // The name is found through the local party key, so this fails too if the key leads to another
    // party.
    EXPECT_EQ(onB->partyName, QStringLiteral("Alice"));
    EXPECT_EQ(statusOf(run(b.db->getRowByUuid(QStringLiteral("parties"), bob.uuid))), QStringLiteral("synced"));
    const auto bobOnServer = serverRow(QStringLiteral("parties"), bob.uuid);
    ASSERT_TRUE(bobOnServer.has_value());
    EXPECT_EQ(text(*serverRow(QStringLiteral("transactions"), bobEntry.uuid), "party_id"),
              QString::number(idOf(*bobOnServer)));

    // A's next run brings B's rows down with B's party under its local id on A.
    run(a.sync->runSync(1));
    const auto bobEntryOnA = transactionByUuid(a, bobEntry.uuid);
    ASSERT_TRUE(bobEntryOnA.has_value());
    EXPECT_EQ(bobEntryOnA->partyId, localIdOf(a, QStringLiteral("parties"), bob.uuid));

    // An edit on A reaches B.
    PartyModel renamed = PartyModel::fromMap(*run(a.db->getRowByUuid(QStringLiteral("parties"), alice.uuid)));
    // The status has to be set along with the name: pending_update is what marks the row as having
    // something to push.
    run(a.db->updateParty(
        renamed.copyWith({.name = QStringLiteral("Alice Traders"), .syncStatus = QStringLiteral("pending_update")})));
    // A must run first. B can pull the new name once A has put it on the server, not before.
    run(a.sync->runSync(1));
    run(b.sync->runSync(1));
    const auto aliceOnB = run(b.db->getRowByUuid(QStringLiteral("parties"), alice.uuid));
    ASSERT_TRUE(aliceOnB.has_value());
    EXPECT_EQ(text(*aliceOnB, "name"), QStringLiteral("Alice Traders"));
    // The pulled row keeps the server's stamps.
    EXPECT_EQ(text(*aliceOnB, "updated_at"), text(*serverRow(QStringLiteral("parties"), alice.uuid), "updated_at"));
    // The device id names the device that wrote the edit, so on B it must still be A's and not be
    // replaced by B's own during the pull.
    EXPECT_EQ(text(*aliceOnB, "device_id"), run(a.identity->get()));

    // A delete on A disappears from B.
    run(a.db->deleteTransaction(localIdOf(a, QStringLiteral("transactions"), entry.uuid)));
    run(a.sync->runSync(1));
    EXPECT_FALSE(serverRow(QStringLiteral("transactions"), entry.uuid).has_value());
    // Created just before B's run, after A's own runs, so the message found below belongs to B.
    // Its count of 1 also shows that no other entry was removed.
    LogCapture log;
    run(b.sync->runSync(1));
    EXPECT_FALSE(transactionByUuid(b, entry.uuid).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconciled 1 deleted transactions row(s) from other devices.")));
}

// Calls _pullTable directly to check three rows it must not store: a newer copy of a locally
// pending row, a row without a uuid, and an entry whose party is unknown.
TEST_F(SyncPushPull, PullNeverOverwritesPendingRowsAndSkipsWhatItCannotPlace)
{
    Device d(server);
    d.addUser(1, kOwner);
    // The server copy is a year later, 2027 against 2026, so by stamps alone it would win. The
    // pending status is what has to protect the local name.
    const PartyModel local{.userId = 1,
                           .name = QStringLiteral("Mine"),
                           .updatedAt = QStringLiteral("2026-01-01T00:00:00.000Z"),
                           .syncStatus = QStringLiteral("pending_update")};
    run(d.db->insertParty(local, WriteOptions{.keepServerStamps = true}));
    const qint64 serverParty = server.insertRow(
        QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), local.uuid},
                                          {QStringLiteral("user_id"), 1},
                                          {QStringLiteral("name"), QStringLiteral("Theirs")},
                                          {QStringLiteral("updated_at"), QStringLiteral("2027-01-01T00:00:00.000Z")}});
    // Without a uuid there is nothing to match the row by on later pulls. The party count of 1
    // further down shows that it was left out and not stored as a second party.
    server.insertRow(QStringLiteral("parties"),
                     RowMap{{QStringLiteral("user_id"), 1}, {QStringLiteral("name"), QStringLiteral("No uuid")}});
    // No party has server id 999999, so the map built from the parties pull has no local id for
    // this entry. It must be skipped, not stored with a key that leads nowhere.
    const QString strayUuid = newUuid();
    server.insertRow(QStringLiteral("transactions"),
                     RowMap{{QStringLiteral("uuid"), strayUuid},
                            {QStringLiteral("user_id"), 1},
                            {QStringLiteral("party_id"), 999999},
                            {QStringLiteral("trans_datetime"), QStringLiteral("2026-01-01 00:00:00")}});

    // These map server ids to local ids. The parties pull fills partyMap and the transactions pull
    // reads it, so the same maps go into both calls and parties must come first.
    QHash<qint64, qint64> partyMap;
    QHash<qint64, qint64> catMap;
    // The result counts rows written to the local database. Two parties came from the server, one
    // held back by the pending row and one by its missing uuid, hence 0.
    EXPECT_EQ(run(d.sync->_pullTable(QStringLiteral("parties"), 1, partyMap, catMap)), 0);
    const auto row = run(d.db->getRowByUuid(QStringLiteral("parties"), local.uuid));
    EXPECT_EQ(text(*row, "name"), QStringLiteral("Mine"));
    EXPECT_EQ(statusOf(row), QStringLiteral("pending_update"));
    EXPECT_EQ(partyMap.value(serverParty), idOf(*row)); // the map is filled all the same
    EXPECT_EQ(run(d.db->getParties(1, true)).size(), 1);

    EXPECT_EQ(run(d.sync->_pullTable(QStringLiteral("transactions"), 1, partyMap, catMap)), 0);
    EXPECT_FALSE(run(d.db->getRowByUuid(QStringLiteral("transactions"), strayUuid)).has_value());
}

// Forces the id clash directly: the server row is given the very id that a local, still unpushed
// party already uses.
TEST_F(SyncPushPull, PulledRowWhoseServerIdIsTakenLocallyGetsAFreshId)
{
    Device d(server);
    d.addUser(1, kOwner);
    const qint64 mine =
        run(d.db->insertParty(PartyModel{.userId = 1, .name = QStringLiteral("Mine"), .syncStatus = kPendingInsert}));
    const QString theirUuid = newUuid();
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("id"), mine},
                                                       {QStringLiteral("uuid"), theirUuid},
                                                       {QStringLiteral("user_id"), 1},
                                                       {QStringLiteral("name"), QStringLiteral("Theirs")}});
    QHash<qint64, qint64> partyMap;
    QHash<qint64, qint64> catMap;
    EXPECT_EQ(run(d.sync->_pullTable(QStringLiteral("parties"), 1, partyMap, catMap)), 1);
    // The local party must keep its id, since local entries may refer to it; the pulled row is the
    // one that has to move.
    EXPECT_EQ(text(*run(d.db->getRowById(QStringLiteral("parties"), mine)), "name"), QStringLiteral("Mine"));
    const qint64 theirs = localIdOf(d, QStringLiteral("parties"), theirUuid);
    EXPECT_NE(theirs, mine);
    // The key is the server id, which here has the same number as the id of "Mine". Looking it up
    // must lead to the pulled party, or entries pulled next would be booked on the wrong one.
    EXPECT_EQ(partyMap.value(mine), theirs);
}

// Takes one synced note that the server lacks through four kinds of answer. Three of them must
// leave it alone; the last, an empty table together with a user row that can be read, is the proof
// needed to delete it.
TEST_F(SyncPushPull, ReconcileDeletesOnlyOnARealAnswer)
{
    Device d(server);
    d.addUser(1, kOwner);
    // Saved as synced without ever being pushed, which is how a row deleted on another device
    // looks from here. A pending note would be one the server has yet to receive.
    run(d.db->insertNote(
        NoteModel{.userId = 1, .title = QStringLiteral("keep?"), .syncStatus = QStringLiteral("synced")}));
    const auto count = [&] { return run(d.db->getNotes(1)).size(); };
    LogCapture log;

    // Empty table and no user row: the server is taken for unreachable.
    run(d.sync->_reconcileDeletes(QStringLiteral("notes"), 1));
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconcile aborted for notes: server unreachable.")));

    // The canary itself does not answer.
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 1}, {QStringLiteral("email"), kOwner}});
    // The user row now exists, but asking for it fails, so the empty notes table still proves
    // nothing. The limit ends the fault, as the last step needs this same query to succeed.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::httpStatus(500).limit(2));
    run(d.sync->_reconcileDeletes(QStringLiteral("notes"), 1));
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconcile aborted for notes: canary failed.")));

    // The table query fails: that is no answer, never an empty table.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("notes"), FakeFault::dropped().limit(2));
    // A failed download is passed on as an exception and not treated as an empty list; otherwise
    // one dropped connection would wipe the table locally.
    EXPECT_THROW(run(d.sync->_reconcileDeletes(QStringLiteral("notes"), 1)), std::exception);
    EXPECT_EQ(count(), 1);

    // Empty table and the user is there: the note was deleted elsewhere.
    bool changed = false;
    // Set just before the last step, so the flag shows that a real deletion is reported through
    // the callback.
    d.sync->onDataChanged = [&changed] { changed = true; };
    run(d.sync->_reconcileDeletes(QStringLiteral("notes"), 1));
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconciled 1 deleted notes row(s) from other devices.")));
}

// A run's reconcile judges by its pull's answer, downloading the table once, and ends
// where judging by a second download ended: the row new on the server pulled, the row
// deleted elsewhere gone, the rows on the server kept; a row saved and pushed here while
// the pull waited for its answer (which does not list it) is kept too.
TEST_F(SyncPushPull, ReconcileJudgesByThePullsAnswerAndKeepsARowPushedMeanwhile)
{
    // Both passes share the server but get a new device, so the server's tables and faults are
    // cleared first. Rows left from the first pass would otherwise be pulled in the second and
    // spoil the list of titles.
    for (const bool pushedMeanwhile : {false, true}) {
        SCOPED_TRACE(pushedMeanwhile ? "a row pushed during the pull" : "a quiet pull");
        for (const QString &table : {QStringLiteral("notes"), QStringLiteral("users")})
            server.clearTable(table);
        server.clearFaults();
        Device d(server);
        d.addUser(1, kOwner);
        // The user row is there so that the account can be confirmed on the server, as in the
        // reconcile test above.
        server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 1}, {QStringLiteral("email"), kOwner}});
        const NoteModel kept{.userId = 1, .title = QStringLiteral("kept"), .syncStatus = kPendingInsert};
        run(d.db->insertNote(kept));
        ASSERT_EQ(run(d.sync->runSync(1)).outcome, SyncOutcome::done);
        // Synced here, never on the server: deleted on another device.
        const NoteModel gone{.userId = 1, .title = QStringLiteral("gone"), .syncStatus = QStringLiteral("synced")};
        run(d.db->insertNote(gone));
        const QString fresh = newUuid();
        server.insertRow(QStringLiteral("notes"), RowMap{{QStringLiteral("uuid"), fresh},
                                                         {QStringLiteral("user_id"), 1},
                                                         {QStringLiteral("title"), QStringLiteral("fresh")},
                                                         {QStringLiteral("updated_at"),
                                                          QStringLiteral("2026-01-01T00:00:00.000Z")}});
        // The server reads its rows when the request arrives and holds back the finished answer
        // for 400 ms. That differs from a delayed fault, where the request itself takes effect
        // late.
        if (pushedMeanwhile)
            server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("notes"),
                            FakeFault::answeredLate(400ms).limit(1));
        // Drops the requests of the first run, so the count at the end covers the second run
        // alone.
        server.clearJournal();
        LogCapture log;

        // The task is started but not waited for, which leaves the test free to save and push a
        // note while the pull is under way.
        auto running = d.sync->runSync(1);
        const NoteModel meanwhile{.userId = 1, .title = QStringLiteral("meanwhile"), .syncStatus = kPendingInsert};
        if (pushedMeanwhile) {
            // Saving must wait until the pull's request has reached the server. A note pushed
            // earlier would be listed in the answer and the race would not happen.
            ASSERT_TRUE(waitFor([&] { return server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("notes")) > 0; }));
            const qint64 id = run(d.db->insertNote(meanwhile));
            run(d.sync->immediateUpsert(*run(d.db->getRowById(QStringLiteral("notes"), id)), id, QStringLiteral("notes"), 1));
            // The note is now synced here and absent from the pull's answer, exactly like "gone".
            // The run has to tell the two apart by when the note was pushed.
            ASSERT_EQ(statusOf(run(d.db->getRowByUuid(QStringLiteral("notes"), meanwhile.uuid))), QStringLiteral("synced"));
        }
        // A task can be moved but not copied, so it is handed over here and must not be used
        // afterwards.
        ASSERT_EQ(run(std::move(running)).outcome, SyncOutcome::done);

        QStringList titles;
        for (const NoteModel &n : run(d.db->getNotes(1)))
            titles.append(n.title.value_or(QString()) + QLatin1Char('/') + n.syncStatus);
        titles.sort();
        QStringList want{QStringLiteral("fresh/synced"), QStringLiteral("kept/synced")};
        if (pushedMeanwhile)
            want.append(QStringLiteral("meanwhile/synced"));
        // Both lists are sorted, so the check does not depend on the order in which getNotes
        // returns the rows.
        want.sort();
        EXPECT_EQ(titles, want);
        // Expected in both passes. If the note pushed meanwhile were deleted too, the message
        // would say 2.
        EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconciled 1 deleted notes row(s) from other devices.")));
        // One request means the reconcile used the pull's answer and asked for nothing more. In
        // the other pass the number of downloads is left open.
        if (!pushedMeanwhile)
            EXPECT_EQ(server.requestCount(QStringLiteral("GetConditionRows"), QStringLiteral("notes")), 1);
    }
}

// Checks the order of delete requests, not just the result: entries have to leave the server
// before the party they point to.
TEST_F(SyncPushPull, PartyDeleteTakesItsServerTransactionsFirst)
{
    Device d(server);
    d.addUser(1, kOwner);
    const PartyModel party{.userId = 1, .name = QStringLiteral("Gone"), .syncStatus = kPendingInsert};
    const qint64 partyId = run(d.db->insertParty(party));
    const TransactionModel entry{.userId = 1,
                                 .partyId = partyId,
                                 .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                 .credit = 5,
                                 .syncStatus = kPendingInsert};
    run(d.db->insertTransaction(entry));
    run(d.sync->runSync(1));
    // Read before the delete, since the row is gone from the server afterwards and its id is
    // needed for the expected request.
    const qint64 serverPartyId = idOf(*serverRow(QStringLiteral("parties"), party.uuid));

    run(d.db->deleteParty(partyId));
    // The first run's requests are dropped, so the journal read below starts with the run that
    // carries the delete.
    server.clearJournal();
    run(d.sync->runSync(1));

    QStringList deletes;
    for (const JournalEntry &e : server.journal(QStringLiteral("DeleteRows")))
        deletes.append(e.table + QLatin1Char(':') + e.request.value(QStringLiteral("columnName")).toString() +
                       QLatin1Char('=') + e.request.value(QStringLiteral("columnValue")).toString());
    ASSERT_GE(deletes.size(), 3);
    // First come all entries under the party's server id, which also catches entries this device
    // never saw, then this device's own entry by uuid, then the party. Requests after the third
    // are not checked.
    EXPECT_EQ(deletes.mid(0, 3), (QStringList{QStringLiteral("transactions:party_id=") + QString::number(serverPartyId),
                                              QStringLiteral("transactions:uuid=") + entry.uuid,
                                              QStringLiteral("parties:uuid=") + party.uuid}));
    EXPECT_TRUE(server.rows(QStringLiteral("transactions")).isEmpty());
    EXPECT_TRUE(server.rows(QStringLiteral("parties")).isEmpty());
    EXPECT_FALSE(run(d.db->getRowByUuid(QStringLiteral("parties"), party.uuid)).has_value());
}

TEST_F(SyncPushPull, EntryThatReachesTheServerAfterItsPartysDeleteKeepsTheParty)
{
    // B adds an entry for a party that A deletes at the same time; the entry reaches the
    // server after the delete took the party's entries off it. What B's user saved is
    // kept: the party comes back with it on every side. (An entry still waiting on B
    // when the delete comes keeps the party too: SyncDeleteVersusWrite.)
    enum class Race { landsAfterTheDelete };
    for (const Race race : {Race::landsAfterTheDelete}) {
        SCOPED_TRACE("lands after the delete");
        for (const QString &table : {QStringLiteral("parties"), QStringLiteral("transactions")})
            server.clearTable(table);
        server.clearFaults();
        Device a(server);
        Device b(server);
        a.addUser(1, kOwner);
        b.addUser(1, kOwner);
        const PartyModel party{.userId = 1, .name = QStringLiteral("Shared"), .syncStatus = kPendingInsert};
        const qint64 onA = run(a.db->insertParty(party));
        // B must have pulled the party before the race starts, or it would have no local id to
        // book its entry on.
        ASSERT_TRUE(run(a.sync->runSync(1)).clean());
        ASSERT_TRUE(run(b.sync->runSync(1)).clean());
        // Kept for the check after the race, when the party's row can no longer be asked for its
        // id.
        const qint64 serverParty = idOf(*serverRow(QStringLiteral("parties"), party.uuid));

        const TransactionModel entry{.userId = 1,
                                     .partyId = localIdOf(b, QStringLiteral("parties"), party.uuid),
                                     .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                     .credit = 5,
                                     .syncStatus = kPendingInsert};
        const qint64 entryId = run(b.db->insertTransaction(entry));
        if (race == Race::landsAfterTheDelete) {
            // Sent with the party's server id; the server stores it after the delete.
            server.addFault(QStringLiteral("CreateRows"), QStringLiteral("transactions"),
                            FakeFault::delayed(800ms).limit(1));
            const RowMap row =
                TransactionModel::fromMap(*run(b.db->getRowById(QStringLiteral("transactions"), entryId))).toMap(true);
            // Not waited for: the request has to be still under way, held for 800 ms, while A
            // deletes the party below.
            detach(b.sync->immediateUpsert(row, entryId, QStringLiteral("transactions"), 1), QStringLiteral("test"));
            // The entry's own request, not the party's earlier one: on a loaded machine
            // the delete would otherwise go first and the entry never be sent.
            ASSERT_TRUE(waitFor([&] {
                return server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("transactions")) > 0;
            }));
        }
        run(a.db->deleteParty(onA));
        // Sends the party's delete at once. At this moment the server holds no entry of the party
        // yet, so there is nothing for the delete to take along.
        run(a.sync->immediateDeleteRow(onA, party.uuid, QStringLiteral("parties"), 1));
        ASSERT_FALSE(serverRow(QStringLiteral("parties"), party.uuid).has_value());
        // B's push ends some time after A's delete. Reading the entry before B is idle could find
        // the server without it.
        ASSERT_TRUE(waitFor([&] { return b.sync->activeOperations() == 0; }));
        if (race == Race::landsAfterTheDelete) {
            // Confirms that the race took place: the stored entry carries the id of a party the
            // server no longer has.
            ASSERT_EQ(text(*serverRow(QStringLiteral("transactions"), entry.uuid), "party_id"),
                      QString::number(serverParty));
        }

        // B goes first because it still holds both the party and the entry. Two rounds give A time
        // to take over what B restores, and each side time to settle.
        for (int round = 0; round < 2; ++round) {
            run(b.sync->runSync(1));
            run(a.sync->runSync(1));
        }
        EXPECT_TRUE(serverRow(QStringLiteral("transactions"), entry.uuid).has_value());
        EXPECT_TRUE(serverRow(QStringLiteral("parties"), party.uuid).has_value());
        for (Device *d : {&a, &b}) {
            EXPECT_TRUE(run(d->db->getRowByUuid(QStringLiteral("transactions"), entry.uuid)).has_value());
            EXPECT_TRUE(run(d->db->getRowByUuid(QStringLiteral("parties"), party.uuid)).has_value());
            // Nothing may stay pending, which shows that the restored rows really were pushed and
            // are not merely kept locally.
            EXPECT_EQ(run(d->db->countPendingSyncRows(1)), 0);
        }
    }
}

// The device knows the account as 7, the server as 42. The run has to move the local rows to 42
// before it pushes, then finish under the new id and report it.
TEST_F(SyncPushPull, ReassignedUserMovesEveryTableAndTheRunGoesOnUnderTheServerId)
{
    Device d(server);
    d.addUser(7, kOwner);
    // The server row has a new uuid and another id, so the email is what ties it to the local
    // user.
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 42},
                                                     {QStringLiteral("uuid"), newUuid()},
                                                     {QStringLiteral("email"), kOwner},
                                                     {QStringLiteral("name"), QStringLiteral("Owner")}});
    // Called for its effect, as the result is dropped: the loop below expects category rows under
    // 42, although this test inserts none itself.
    run(d.db->getCategories(7));
    run(d.db->insertParty(PartyModel{.userId = 7, .name = QStringLiteral("P"), .syncStatus = kPendingInsert}));
    run(d.db->insertTransaction(TransactionModel{
        .userId = 7, .transDatetime = QStringLiteral("2026-01-01 00:00:00"), .syncStatus = kPendingInsert}));
    run(d.db->insertNote(NoteModel{.userId = 7, .title = QStringLiteral("n"), .syncStatus = kPendingInsert}));
    qint64 movedFrom = 0;
    qint64 movedTo = 0;
    QObject::connect(d.sync.get(), &SyncService::userIdReassigned, [&](qint64 from, qint64 to) {
        movedFrom = from;
        movedTo = to;
    });
    LogCapture log;

    const SyncResult r = run(d.sync->runSync(7));
    EXPECT_EQ(r.outcome, SyncOutcome::done);
    // The caller asked for 7 and has to learn from the result that the account is now 42; the
    // signal below says the same to listeners.
    EXPECT_EQ(r.userId, 42);
    EXPECT_EQ(std::pair(movedFrom, movedTo), std::pair(qint64(7), qint64(42)));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Local user id 7 reassigned to server id 42.")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Sync completed successfully for userId=42.")));
    EXPECT_EQ(d.prefs->getInt(QStringLiteral("last_sync_user_id")), 42);
    EXPECT_TRUE(run(d.db->getUserById(42)).has_value());
    EXPECT_FALSE(run(d.db->getUserById(7)).has_value());
    for (const QString &table : {QStringLiteral("categories"), QStringLiteral("parties"),
                                 QStringLiteral("transactions"), QStringLiteral("notes")}) {
        EXPECT_TRUE(run(d.db->getAllRowsForUser(table, 7)).isEmpty()) << table.toStdString();
        EXPECT_FALSE(run(d.db->getAllRowsForUser(table, 42)).isEmpty()) << table.toStdString();
        // The server is checked as well, because a row pushed before the move would have been
        // stored there under 7.
        for (const RowMap &row : server.rows(table))
            EXPECT_EQ(text(row, "user_id"), QStringLiteral("42")) << table.toStdString();
    }

    // Later requests that still carry 7 bring nothing of whichever account has 7 there.
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                       {QStringLiteral("user_id"), 7},
                                                       {QStringLiteral("name"), QStringLiteral("Not yours")}});
    server.clearJournal();
    // Repeats the old id, as a caller that missed the change would. User 7 has no local row any
    // more, so the run must stop before it sends a request; otherwise it would pull the foreign
    // party just inserted.
    const SyncResult stale = run(d.sync->runSync(7));
    EXPECT_EQ(stale.outcome, SyncOutcome::failed);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] No local user row for userId=7; run stopped.")));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(run(d.db->getAllRowsForUser(QStringLiteral("parties"), 7)).isEmpty());
}

TEST_F(SyncPushPull, LargeBatchGoesOutInSlices)
{
    // The last argument sets the slice size to 4, so the ten notes below go out as 4, 4 and 2,
    // which makes the three SyncRows requests expected further down.
    Device d(server, fastSyncTimings(), 4);
    d.addUser(1, kOwner);
    for (int i = 0; i < 10; ++i) {
        const NoteModel n{.userId = 1, .title = QStringLiteral("n%1").arg(i), .syncStatus = kPendingInsert};
        run(d.db->insertNote(n));
    }
    EXPECT_TRUE(run(d.sync->_syncTable(QStringLiteral("notes"), 1, false)));
    EXPECT_EQ(server.requestCount(QStringLiteral("SyncRows"), QStringLiteral("notes")), 3);
    // No note may be sent singly; the slices alone have to carry all ten.
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("notes")), 0);
    EXPECT_EQ(server.rows(QStringLiteral("notes")).size(), 10);
    EXPECT_EQ(run(d.db->countPendingSyncRows(1)), 0);
}

// An entry is useless on the server without a valid party key, so when its party is refused it has
// to stay pending rather than go up with a local id.
TEST_F(SyncPushPull, EntryWaitsWhileItsPartyHasNoServerId)
{
    Device d(server);
    d.addUser(1, kOwner);
    const PartyModel party{.userId = 1, .name = QStringLiteral("P"), .syncStatus = kPendingInsert};
    const qint64 partyId = run(d.db->insertParty(party));
    const TransactionModel entry{.userId = 1,
                                 .partyId = partyId,
                                 .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                 .syncStatus = kPendingInsert};
    run(d.db->insertTransaction(entry));
    // Refuses this one party by its uuid while other requests still work, so the missing entry is
    // due to the run holding it and not to a lost connection.
    server.rejectRow(QStringLiteral("parties"), party.uuid, QStringLiteral("Data too long for column 'name'"));
    LogCapture log;

    run(d.sync->runSync(1));
    EXPECT_FALSE(serverRow(QStringLiteral("transactions"), entry.uuid).has_value());
    // The status must be unchanged, as that is what lets the next run try the entry again.
    EXPECT_EQ(statusOf(run(d.db->getRowByUuid(QStringLiteral("transactions"), entry.uuid))), kPendingInsert);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Holding transactions row ") + entry.uuid +
                             QStringLiteral(" until its party is on the server.")));

    // Once the party is up, the entry follows with the party's server id.
    server.clearRejectedRows();
    run(d.sync->runSync(1));
    const auto entryOnServer = serverRow(QStringLiteral("transactions"), entry.uuid);
    const auto partyOnServer = serverRow(QStringLiteral("parties"), party.uuid);
    ASSERT_TRUE(entryOnServer && partyOnServer);
    EXPECT_EQ(text(*entryOnServer, "party_id"), QString::number(idOf(*partyOnServer)));
}

// Covers the single-row path used right after a save or delete, in the order guest, offline,
// online. The preferences are checked as well, since a push that did not happen must not leave a
// sync time behind.
TEST_F(SyncPushPull, ImmediateUpsertAndDelete)
{
    Device d(server);
    d.addUser(1, kOwner);
    LogCapture log;

    // Guest: nothing at all.
    d.prefs->setBool(QStringLiteral("is_guest_mode"), true);
    // No local row has id 500003. In guest mode the call must end before it sends, logs or stores
    // anything, so this does not matter.
    run(d.sync->immediateUpsert(RowMap{{QStringLiteral("uuid"), newUuid()}}, 500003, QStringLiteral("notes"), 1));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_sync_time")));
    d.prefs->remove(QStringLiteral("is_guest_mode"));

    d.net->kinds = {ConnectionKind::None};
    run(d.sync->immediateUpsert(RowMap{{QStringLiteral("uuid"), newUuid()}}, 500003, QStringLiteral("notes"), 1));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Offline — upsert of notes#500003 stays pending for later sync.")));
    run(d.sync->immediateDelete(500003, QStringLiteral("notes"), 1));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[Sync] Offline — delete of notes#500003 kept as pending_delete for later sync.")));
    // Back online for the rest of the test; the pushes below need a connection.
    d.net->kinds = {ConnectionKind::Wifi};

    // A new entry for a party already on the server goes up with the party's server id;
    // another pending row keeps the backup time unchanged.
    const PartyModel party{.userId = 1, .name = QStringLiteral("P"), .syncStatus = kPendingInsert};
    const qint64 partyId = run(d.db->insertParty(party));
    // The party is pushed first so that it has a server id. Without one, the entry below would be
    // held back.
    run(d.sync->_syncTable(QStringLiteral("parties"), 1, false));
    // Left pending on purpose. The entry's push sets last_sync_time, but as long as this note
    // waits the data is not fully backed up, so last_backup_time must stay unset.
    run(d.db->insertNote(NoteModel{.userId = 1, .title = QStringLiteral("left"), .syncStatus = kPendingInsert}));
    const TransactionModel entry{.userId = 1,
                                 .partyId = partyId,
                                 .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                 .syncStatus = kPendingInsert};
    const qint64 entryId = run(d.db->insertTransaction(entry));
    // Read back from the database, so the map holds the row as stored, with its local id and local
    // party id, which the push has to translate.
    const RowMap saved =
        TransactionModel::fromMap(*run(d.db->getRowById(QStringLiteral("transactions"), entryId))).toMap(true);
    run(d.sync->immediateUpsert(saved, entryId, QStringLiteral("transactions"), 1));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Real-time upsert: transactions#") + QString::number(entryId) +
                             QStringLiteral(" pushed to server.")));
    EXPECT_EQ(text(*serverRow(QStringLiteral("transactions"), entry.uuid), "party_id"),
              QString::number(idOf(*serverRow(QStringLiteral("parties"), party.uuid))));
    EXPECT_EQ(statusOf(run(d.db->getRowById(QStringLiteral("transactions"), entryId))), QStringLiteral("synced"));
    EXPECT_TRUE(d.prefs->contains(QStringLiteral("last_sync_time")));
    EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_backup_time")));

    // Delete of a category: marked locally, removed on the server, then locally.
    const qint64 catId = run(
        d.db->insertCategory(CategoryModel{.userId = 1, .name = QStringLiteral("C"), .syncStatus = kPendingInsert}));
    // The category must be on the server first, or its later absence there would prove nothing.
    run(d.sync->_syncTable(QStringLiteral("categories"), 1, false));
    const QString catUuid = text(*run(d.db->getRowById(QStringLiteral("categories"), catId)), "uuid");
    // Marks the row but keeps it, so the next call can still find its uuid by the local id. Once
    // the server has removed its copy, the local row goes too.
    run(d.db->deleteCategory(catId));
    run(d.sync->immediateDelete(catId, QStringLiteral("categories"), 1));
    EXPECT_FALSE(serverRow(QStringLiteral("categories"), catUuid).has_value());
    EXPECT_FALSE(run(d.db->getRowById(QStringLiteral("categories"), catId)).has_value());

    // A row never pushed and already removed: nothing is sent.
    server.clearJournal();
    // Without a local row there is no uuid to name in a request, so the call ends quietly.
    run(d.sync->immediateDelete(999999, QStringLiteral("parties"), 1));
    EXPECT_EQ(server.requestCount(), 0);
}

// A push that finishes late must not mark a row as synced when the row has changed since it was
// read, or the newer text would never leave the device.
TEST_F(SyncPushPull, EditDuringAnImmediatePushStaysPending)
{
    Device d(server);
    d.addUser(1, kOwner);
    const PartyModel party{.userId = 1, .name = QStringLiteral("Before"), .syncStatus = kPendingInsert};
    const qint64 id = run(d.db->insertParty(party));
    // A snapshot taken before the edit, so the request carries "Before" whatever happens to the
    // row afterwards.
    const RowMap pushed = PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), id))).toMap(true);
    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("parties"), FakeFault::delayed(300ms).limit(1));

    bool done = false;
    // Everything is passed as a parameter and nothing captured: the lambda object is gone at the
    // end of this statement while the coroutine runs on, and captures would be gone with it.
    // Parameters live in the coroutine itself; the service and the flag are references and must
    // outlive it.
    [](SyncService &s, RowMap row, qint64 rowId, bool &flag) -> QCoro::Task<void> {
        co_await s.immediateUpsert(row, rowId, QStringLiteral("parties"), 1);
        flag = true;
    }(*d.sync, pushed, id, done);
    // Gives the push time to send its request. 50 ms is well below the 300 ms delay, so the edit
    // falls between sending and the answer.
    spin(50ms);
    PartyModel edited = PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), id)));
    run(d.db->updateParty(
        edited.copyWith({.name = QStringLiteral("After"), .syncStatus = QStringLiteral("pending_update")})));
    ASSERT_TRUE(waitFor([&] { return done; }));

    // The first push has ended by now and the row must still be pending_update; the next run then
    // sends "After".
    EXPECT_EQ(statusOf(run(d.db->getRowById(QStringLiteral("parties"), id))), QStringLiteral("pending_update"));
    run(d.sync->runSync(1));
    EXPECT_EQ(text(*serverRow(QStringLiteral("parties"), party.uuid), "name"), QStringLiteral("After"));
}

} // namespace

// Guards against a stale copy winning just because losing its category counts as a change. The
// credit, 5 before and 777 after the edit, shows which copy survived.
TEST_F(SyncPushPull, DroppingTheKeyOfADeletedCategoryUndoesNoLaterEdit)
{
    // Both devices hold an entry whose category A deletes. A then edits the entry; B,
    // still holding the older copy with the lost key, runs a full backup before it
    // pulls. The later edit must win on every side.
    Device a(server);
    Device b(server);
    a.addUser(1, kOwner);
    b.addUser(1, kOwner);
    const qint64 catOnA =
        run(a.db->insertCategory(CategoryModel{.userId = 1, .name = QStringLiteral("Gone"), .syncStatus = kPendingInsert}));
    const TransactionModel entry{.userId = 1,
                                 .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                 .credit = 5,
                                 .categoryId = catOnA,
                                 .syncStatus = kPendingInsert};
    run(a.db->insertTransaction(entry));
    ASSERT_TRUE(run(a.sync->runSync(1)).clean());
    ASSERT_TRUE(run(b.sync->runSync(1)).clean());
    // Makes sure B did receive the category key; without it there would be no lost key to drop
    // later.
    ASSERT_TRUE(transactionByUuid(b, entry.uuid)->categoryId.has_value());

    run(a.db->deleteCategory(catOnA));
    run(a.sync->immediateDelete(catOnA, QStringLiteral("categories"), 1));
    ASSERT_TRUE(run(b.sync->runSync(1)).clean()); // B loses the category, keeps the entry's key

    TransactionModel edited = *transactionByUuid(a, entry.uuid);
    edited.credit = 777;
    // The status is set by hand, since the update is given the whole model; without it the edit
    // would not count as something to push.
    edited.syncStatus = QStringLiteral("pending_update");
    run(a.db->updateTransaction(edited));
    ASSERT_TRUE(run(a.sync->runSync(1)).clean());

    // A full backup also considers rows already synced, so B's older copy becomes a candidate for
    // pushing. The result is not checked here, only the state after the rounds below.
    run(b.sync->runSync(1, SyncFlags{.forceFullBackup = true}));
    for (int round = 0; round < 2; ++round) {
        run(a.sync->runSync(1));
        run(b.sync->runSync(1));
    }
    const auto onServer = serverRow(QStringLiteral("transactions"), entry.uuid);
    ASSERT_TRUE(onServer.has_value());
    // Compared as a number, since the text form could be 777 or 777.0.
    EXPECT_EQ(text(*onServer, "credit").toDouble(), 777);
    for (Device *d : {&a, &b}) {
        const auto mine = transactionByUuid(*d, entry.uuid);
        ASSERT_TRUE(mine.has_value());
        EXPECT_EQ(mine->credit, 777);
        // The key has to be gone on both devices, although B kept it for a while after the
        // category was deleted.
        EXPECT_FALSE(mine->categoryId.has_value());
        EXPECT_EQ(run(d->db->countPendingSyncRows(1)), 0);
    }
}


// Checks the plain form of the rule, without a lost key: the server's copy is later, so the push
// has to leave the row out.
TEST_F(SyncPushPull, FullBackupLeavesALaterServerCopyAlone)
{
    // B's synced copy is older than the edit A has pushed since; B's full backup,
    // which pushes before it pulls, must not put the older copy over it.
    Device a(server);
    Device b(server);
    a.addUser(1, kOwner);
    b.addUser(1, kOwner);
    const TransactionModel entry{.userId = 1,
                                 .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                 .credit = 5,
                                 .syncStatus = kPendingInsert};
    run(a.db->insertTransaction(entry));
    ASSERT_TRUE(run(a.sync->runSync(1)).clean());
    ASSERT_TRUE(run(b.sync->runSync(1)).clean());
    // Edited and pushed by A after B's last run, so B still holds credit 5 as synced and knows
    // nothing of the 777.
    TransactionModel edited = *transactionByUuid(a, entry.uuid);
    edited.credit = 777;
    edited.syncStatus = QStringLiteral("pending_update");
    run(a.db->updateTransaction(edited));
    ASSERT_TRUE(run(a.sync->runSync(1)).clean());

    LogCapture log;
    ASSERT_TRUE(run(b.sync->runSync(1, SyncFlags{.forceFullBackup = true})).clean());
    // Names the reason for leaving the row out. Without this line the test could pass with the old
    // copy pushed and then corrected.
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Sync] Full push for transactions leaves out 1 synced row(s) the server holds in a later version or no longer has.")));
    EXPECT_EQ(text(*serverRow(QStringLiteral("transactions"), entry.uuid), "credit").toDouble(), 777);
    // The same run pulls after it pushes, so B has the later credit at once, without a second run.
    EXPECT_EQ(transactionByUuid(b, entry.uuid)->credit, 777);
}


// Two situations look alike for a single synced row that the server lacks: deleted elsewhere, or
// lost with the whole table. The first must stay deleted, the second must be sent again.
TEST_F(SyncPushPull, FullBackupBringsBackNoRowDeletedElsewhere)
{
    // A deletes a party B holds as synced; B's full backup, which pushes before its
    // reconcile, must not put it back on the server. A server that lost the whole
    // table still gets every row again.
    Device a(server);
    Device b(server);
    a.addUser(1, kOwner);
    b.addUser(1, kOwner);
    const PartyModel gone{.userId = 1, .name = QStringLiteral("Gone"), .syncStatus = kPendingInsert};
    // Stays on the server during the first backup, so the table is not empty there and the absence
    // of "Gone" can be read as a delete.
    const PartyModel kept{.userId = 1, .name = QStringLiteral("Kept"), .syncStatus = kPendingInsert};
    const qint64 goneOnA = run(a.db->insertParty(gone));
    run(a.db->insertParty(kept));
    ASSERT_TRUE(run(a.sync->runSync(1)).clean());
    ASSERT_TRUE(run(b.sync->runSync(1)).clean());
    run(a.db->deleteParty(goneOnA));
    run(a.sync->immediateDeleteRow(goneOnA, gone.uuid, QStringLiteral("parties"), 1));
    ASSERT_FALSE(serverRow(QStringLiteral("parties"), gone.uuid).has_value());

    ASSERT_TRUE(run(b.sync->runSync(1, SyncFlags{.forceFullBackup = true})).clean());
    EXPECT_FALSE(serverRow(QStringLiteral("parties"), gone.uuid).has_value());
    // The reconcile later in the same run also removes B's own copy, so no later backup can bring
    // it up again.
    EXPECT_FALSE(run(b.db->getRowByUuid(QStringLiteral("parties"), gone.uuid)).has_value());
    EXPECT_TRUE(serverRow(QStringLiteral("parties"), kept.uuid).has_value());

    // Now the table is empty as a whole, which is not taken as a sign that the rows were deleted
    // one by one. "Kept" is still synced on B and must go up again.
    server.clearTable(QStringLiteral("parties"));
    ASSERT_TRUE(run(b.sync->runSync(1, SyncFlags{.forceFullBackup = true})).clean());
    EXPECT_TRUE(serverRow(QStringLiteral("parties"), kept.uuid).has_value());
}

} // namespace vk::test
