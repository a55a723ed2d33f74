/*
 * Checks that sync keeps the device's and the server's rows intact when the server behaves oddly:
 * it renumbers users, leaves out uuids or stamps, lands writes late, or echoes secrets in its
 * errors. The tests drive a Device's sync service against the fixture's fake server, then compare
 * the local database with the server's tables, mostly by uuid. That server is shared by the cases
 * looped over inside a test, so the loops take new accounts or clear tables, faults and the
 * journal between cases. Tests about overlapping work start it detached and must wait for the
 * service to go idle before judging the result.
 */
#include "app/providers/currency_provider.h"
#include "app/utils/async.h"
#include "tests/sync/sync_fixture.h"

namespace vk::test {
namespace {

// The status tells a run what to do with a row: pending_insert marks one made here and not yet
// pushed, pending_update an edit of one already synced. Rows are seeded with a pending status so
// that the next run has something to push.
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kPendingUpdate = QStringLiteral("pending_update");
const QStringList kTables{QStringLiteral("categories"), QStringLiteral("parties"), QStringLiteral("transactions"),
                          QStringLiteral("notes")};

// The helpers identify rows by uuid rather than by id, because ids can change or meet between a
// device and the server while a uuid stays with its row.
class ServerFaults : public SyncFixture {
protected:
    // One row in each ledger table (the categories are the defaults), all pending.
    static void seedLedger(Device &d, qint64 userId)
    {
        // Asking for the categories is what creates the defaults, so this has to come before the
        // transaction, which takes the first one's id. With an empty list, first() would have
        // nothing to return.
        const QList<CategoryModel> cats = runTask(d.db->getCategories(userId));
        const qint64 party =
            runTask(d.db->insertParty(PartyModel{.userId = userId, .name = QStringLiteral("P"), .syncStatus = kPendingInsert}));
        runTask(d.db->insertTransaction(TransactionModel{.userId = userId,
                                                         .partyId = party,
                                                         .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                                         .credit = 10,
                                                         .categoryId = cats.first().id,
                                                         .syncStatus = kPendingInsert}));
        runTask(d.db->insertNote(NoteModel{.userId = userId, .title = QStringLiteral("n"), .syncStatus = kPendingInsert}));
    }

    // A set ignores order, which differs between the two sides, but it also folds two rows with
    // the same uuid into one. Comparing such sets shows lost or foreign rows, not doubled ones.
    static QSet<QString> uuidsOf(const QList<RowMap> &rows)
    {
        QSet<QString> out;
        for (const RowMap &row : rows)
            out.insert(text(row, "uuid"));
        return out;
    }

    // The user id is compared as text, so a row matches whether the server holds the value as a
    // number or as a string.
    QSet<QString> serverUuids(const QString &table, qint64 userId) const
    {
        QSet<QString> out;
        for (const RowMap &row : server.rows(table))
            if (text(row, "user_id") == QString::number(userId))
                out.insert(text(row, "uuid"));
        return out;
    }

    // Detached work leaves the test no task to await, so this polls the service's count of
    // operations until it is zero, for at most 10 seconds. A failed ASSERT leaves only this
    // helper: the calling test is marked as failed but carries on.
    static void waitIdle(Device &d)
    {
        ASSERT_TRUE(waitFor([&] { return d.sync->activeOperations() == 0; }, 10s));
    }
};

TEST_F(ServerFaults, ServerThatNumbersNewUsersItselfKeepsEveryRowUnderItsId)
{
    // The device knows its user as 7, while a user row created on this server gets 42. The two
    // sides therefore disagree from the first push on.
    server.numberNewRows(QStringLiteral("users"), 42);
    Device d(server);
    d.addUser(7, QStringLiteral("owner@example.com"));
    seedLedger(d, 7);
    // Taken before any run, so that it holds what the device itself made. Both sides are measured
    // against this set later, under the new id.
    QHash<QString, QSet<QString>> before;
    for (const QString &table : kTables)
        before.insert(table, uuidsOf(run(d.db->getAllRowsForUser(table, 7))));
    LogCapture log;

    // The first run makes the user there (as 42) and pushes under 7; the second finds 42.
    EXPECT_EQ(run(d.sync->runSync(7)).userId, 7);
    // The result names the id the user has after the run, which may differ from the one passed in.
    // From here on the test has to use 42, since 7 no longer names the local user.
    const SyncResult second = run(d.sync->runSync(7));
    EXPECT_EQ(second.outcome, SyncOutcome::done);
    EXPECT_EQ(second.userId, 42);
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Local user id 7 reassigned to server id 42.")));
    // A clean run under the new id comes before the comparison, so that rows still waiting after
    // the move to 42 have been pushed as well.
    EXPECT_TRUE(run(d.sync->runSync(42)).clean());

    // Each table has to hold the same uuids under 42 on both sides and none under 7 on the server.
    // A row left behind, lost in the move or pushed again with a new uuid would break one of
    // these.
    for (const QString &table : kTables) {
        EXPECT_EQ(uuidsOf(run(d.db->getAllRowsForUser(table, 42))), before.value(table)) << table.toStdString();
        EXPECT_EQ(serverUuids(table, 42), before.value(table)) << table.toStdString();
        EXPECT_TRUE(serverUuids(table, 7).isEmpty()) << table.toStdString();
    }
}

TEST_F(ServerFaults, ServerUserIdOfZeroOrBelowIsNotTaken)
{
    for (const qint64 serverId : {qint64(0), qint64(-5)}) {
        const QString email = QStringLiteral("u") + QString::number(-serverId) + QStringLiteral("@example.com");
        server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), serverId},
                                                         {QStringLiteral("uuid"), newUuid()},
                                                         {QStringLiteral("email"), email}});
        Device d(server);
        d.addUser(7, email);
        // The run finds the user by an existing server row, but the id there is not a usable key.
        // It has to keep 7, and the local user must neither move to the server's id nor be copied
        // to it.
        const SyncResult r = run(d.sync->runSync(7));
        EXPECT_EQ(r.userId, 7) << serverId;
        EXPECT_TRUE(run(d.db->getUserById(7)).has_value()) << serverId;
        EXPECT_FALSE(run(d.db->getUserById(serverId)).has_value()) << serverId;
    }
}

TEST_F(ServerFaults, AnswerThatCannotNameItsRowsDeletesNothing)
{
    // Each case damages the server's answer about the notes in its own way, after the notes have
    // been synced. The user id is passed in because rows put on the server by hand must belong to
    // the account that asks for them.
    struct Case {
        const char *name;
        std::function<void(FakeServer &, qint64 userId)> spoil;
    };
    const Case cases[] = {
        {"server rows lost their uuid",
         [](FakeServer &s, qint64 userId) {
             s.clearTable(QStringLiteral("notes"));
             for (const char *title : {"a", "b"})
                 s.insertRow(QStringLiteral("notes"), RowMap{{QStringLiteral("user_id"), userId},
                                                             {QStringLiteral("title"), QString::fromLatin1(title)}});
         }},
        {"answer rows come without uuid",
         [](FakeServer &s, qint64) {
             s.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("notes"),
                        FakeFault::rowsWithout({QStringLiteral("uuid")}));
         }},
        {"junk row",
         [](FakeServer &s, qint64) {
             s.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("notes"),
                        FakeFault::httpStatus(200, R"({"response":[{"junk":"x"}]})", "application/json"));
         }},
    };
    qint64 userId = 10;
    for (const Case &c : cases) {
        ++userId;
        // The faults of the second and third case are set without a limit, so they are taken away
        // here. Otherwise they would also hit the next case's first run, which has to be clean.
        server.clearFaults();
        Device d(server);
        d.addUser(userId, QStringLiteral("n") + QString::number(userId) + QStringLiteral("@example.com"));
        for (const char *title : {"a", "b"})
            run(d.db->insertNote(
                NoteModel{.userId = userId, .title = QString::fromLatin1(title), .syncStatus = kPendingInsert}));
        // Both notes must be synced before the answer is spoiled. From then on, an answer that
        // doesn't mention their uuids looks just like a deletion made on another device, which is
        // the mistake being tested.
        ASSERT_TRUE(run(d.sync->runSync(userId)).clean()) << c.name;
        LogCapture log;
        c.spoil(server, userId);

        // The run still ends as done, since one unusable answer only stops the reconcile of that
        // table. The log line shows that the notes survived because the reconcile was given up,
        // not because it was never reached.
        EXPECT_EQ(run(d.sync->runSync(userId)).outcome, SyncOutcome::done) << c.name;
        EXPECT_EQ(run(d.db->getNotes(userId)).size(), 2) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Reconcile aborted for notes: server answer has rows without uuid.")))
            << c.name;
    }
}

TEST_F(ServerFaults, RowDeletedWhileItsPushIsOnTheWayStaysDeleted)
{
    enum class Push { immediate, run };
    struct Case {
        const char *name;
        bool syncedBefore; // an edit of a synced row, else a row never pushed
        Push push;
    };
    const Case cases[] = {
        {"edited row, delete after its upsert", true, Push::immediate},
        {"new row, delete after its upsert", false, Push::immediate},
        {"new row, deleted during a run's batch", false, Push::run},
    };
    qint64 userId = 20;
    for (const Case &c : cases) {
        ++userId;
        server.clearFaults();
        Device d(server);
        d.addUser(userId, QStringLiteral("d") + QString::number(userId) + QStringLiteral("@example.com"));
        // No uuid is set here, as the model brings its own. It is the only handle left for the
        // final checks, once the local row and its id are gone.
        const PartyModel party{.userId = userId, .name = QStringLiteral("Gone"), .syncStatus = kPendingInsert};
        const qint64 id = run(d.db->insertParty(party));
        if (c.syncedBefore) {
            ASSERT_TRUE(run(d.sync->runSync(userId)).clean()) << c.name;
            // The row is read back because the run has changed it: the local party object still
            // says pending_insert. Building the edit from that object would lose the synced state
            // this case depends on.
            const PartyModel stored = PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), id)));
            run(d.db->updateParty(stored.copyWith({.name = QStringLiteral("Edited"), .syncStatus = kPendingUpdate})));
        }
        // This is the row as it was before the delete, the content an upsert already on its way
        // would carry.
        const RowMap row = PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), id))).toMap(true);

        // The push lands at the server only after the delete has been there.
        const QString action = c.push == Push::immediate ? QStringLiteral("CreateRows") : QStringLiteral("SyncRows");
        server.addFault(action, QStringLiteral("parties"), FakeFault::delayed(300ms).limit(1));
        if (c.push == Push::immediate)
            detach(d.sync->immediateUpsert(row, id, QStringLiteral("parties"), userId), QStringLiteral("test"));
        else
            detach(d.sync->syncPendingChanges(userId), QStringLiteral("test"));
        // Gives the detached push time to leave. The 80ms have to stay well below the 300ms delay:
        // about 220ms remain in which the delete is made while the push is still travelling.
        spin(80ms);
        run(d.db->deleteParty(id));
        detach(d.sync->immediateDelete(id, QStringLiteral("parties"), userId), QStringLiteral("test"));
        waitIdle(d);

        // The first run may still have to settle what the late push left behind. The second would
        // bring the row back if a copy had stayed on the server or a pending state on the device.
        run(d.sync->runSync(userId));
        run(d.sync->runSync(userId));
        EXPECT_FALSE(serverRow(QStringLiteral("parties"), party.uuid).has_value()) << c.name;
        EXPECT_FALSE(run(d.db->getRowByUuid(QStringLiteral("parties"), party.uuid)).has_value()) << c.name;
    }
}

TEST_F(ServerFaults, NewRowDeletedAfterAPushGivenUpStaysDeleted)
{
    // The client gives up on every attempt of the push, but each one lands at the
    // server afterwards; the user deletes the new row before or after the first lands.
    enum class Push { immediate, run };
    struct Case {
        const char *name;
        const char *table;
        Push push;
        bool deleteAfterLanding;
    };
    const Case cases[] = {
        {"immediate push, delete after it landed", "notes", Push::immediate, true},
        {"immediate push, delete while it is on the way", "notes", Push::immediate, false},
        {"run's push, delete after it landed", "transactions", Push::run, true},
        {"run's push, delete while it is on the way", "transactions", Push::run, false},
    };
    // Must be longer than the 150ms the client is given below, so that an attempt is given up at
    // 150ms and lands at 250ms. With a shorter delay the push would simply succeed.
    const auto delay = 250ms;
    qint64 userId = 60;
    for (const Case &c : cases) {
        ++userId;
        server.clearFaults();
        // The wait for the first request counts journal entries. An entry left by an earlier case
        // with the same table and action would end that wait before this case's push had been
        // sent.
        server.clearJournal();
        const QString table = QString::fromLatin1(c.table);
        Device d(server, fastSyncTimings(), 500, 150ms);
        d.addUser(userId, QStringLiteral("g") + QString::number(userId) + QStringLiteral("@example.com"));
        QString uuid;
        qint64 id = 0;
        // Filled only for notes, because the immediate cases use notes and the run's cases take
        // their rows from the database. An immediate case on transactions would have to fill it
        // too.
        RowMap saved;
        if (table == QLatin1String("notes")) {
            const NoteModel note{.userId = userId, .title = QStringLiteral("n"), .syncStatus = kPendingInsert};
            uuid = note.uuid;
            id = run(d.db->insertNote(note));
            saved = NoteModel::fromMap(*run(d.db->getRowById(table, id))).toMap(true);
        } else {
            const TransactionModel entry{.userId = userId,
                                         .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                         .credit = 5,
                                         .syncStatus = kPendingInsert};
            uuid = entry.uuid;
            id = run(d.db->insertTransaction(entry));
        }
        // Both attempts of the batch and of the row-by-row fallback.
        for (const char *action : {"SyncRows", "CreateRows"})
            server.addFault(QString::fromLatin1(action), table, FakeFault::delayed(delay).limit(2));
        const QString firstAction = c.push == Push::immediate ? QStringLiteral("CreateRows") : QStringLiteral("SyncRows");
        if (c.push == Push::immediate)
            detach(d.sync->immediateUpsert(saved, id, table, userId), QStringLiteral("test"));
        else
            detach(d.sync->runSync(userId), QStringLiteral("test"));
        // After landing means that the client has given up on all its attempts and the row has
        // then turned up on the server. In the other cases the delete starts as soon as the first
        // request is seen, while its effect is still held back by the delay.
        if (c.deleteAfterLanding) {
            waitIdle(d);
            ASSERT_TRUE(waitFor([&] { return serverRow(table, uuid).has_value(); })) << c.name;
        } else {
            ASSERT_TRUE(waitFor([&] { return server.requestCount(firstAction, table) > 0; })) << c.name;
        }
        if (table == QLatin1String("notes"))
            run(d.db->deleteNote(id));
        else
            run(d.db->deleteTransaction(id));
        detach(d.sync->immediateDeleteRow(id, uuid, table, userId), QStringLiteral("test"));
        waitIdle(d);
        // Idle only means that the client is done; an abandoned attempt can still land up to 250ms
        // after it was sent. Waiting 350ms puts all of them before the runs that must clean up.
        spin(delay + 100ms); // every attempt given up on has landed
        // Delays not used up, such as those for SyncRows in an immediate case, would otherwise
        // slow the runs below past the client's patience and make them fail for another reason.
        server.clearFaults();

        run(d.sync->runSync(userId));
        run(d.sync->runSync(userId));
        EXPECT_FALSE(serverRow(table, uuid).has_value()) << c.name;
        EXPECT_FALSE(run(d.db->getRowByUuid(table, uuid)).has_value()) << c.name;
    }
}

TEST_F(ServerFaults, RestoreLeavesOutARowALateWritePutBack)
{
    // Deleted here and on the server; a write that was given up on lands afterwards
    // and puts the row back. A restore must not bring it to life again.
    Device d(server);
    d.addUser(40, QStringLiteral("d40@example.com"));
    const PartyModel party{.userId = 40, .name = QStringLiteral("Gone"), .syncStatus = kPendingInsert};
    const qint64 id = run(d.db->insertParty(party));
    run(d.db->insertParty(PartyModel{.userId = 40, .name = QStringLiteral("Kept"), .syncStatus = kPendingInsert}));
    ASSERT_TRUE(run(d.sync->runSync(40)).clean());
    // A copy of the row as the server held it, taken before the delete, so that the late write can
    // put back the same uuid with the same content.
    const RowMap onServer = *serverRow(QStringLiteral("parties"), party.uuid);
    run(d.db->deleteParty(id));
    run(d.sync->immediateDeleteRow(id, party.uuid, QStringLiteral("parties"), 40));
    // The delete must have reached the server, so that the row can come back only through the
    // handler below.
    ASSERT_FALSE(serverRow(QStringLiteral("parties"), party.uuid).has_value());
    // It lands once the restore's own run is over (that run's pull would take it off).
    bool landed = false;
    QObject::connect(d.sync.get(), &SyncService::runFinished, [&] {
        // The exchange lets only the first finished run put the row back. A later run must not add
        // it again after the restore has removed it.
        if (!std::exchange(landed, true))
            server.insertRow(QStringLiteral("parties"), onServer);
    });

    ASSERT_TRUE(run(d.sync->restoreFromCloud(40, QStringLiteral("d40@example.com"))));
    ASSERT_TRUE(landed);
    EXPECT_FALSE(run(d.db->getRowByUuid(QStringLiteral("parties"), party.uuid)).has_value());
    // Skipping the row locally is not enough: the restore also has to remove it from the server,
    // or another pull could find it again. The party named Kept shows that the rest is still
    // restored.
    EXPECT_FALSE(serverRow(QStringLiteral("parties"), party.uuid).has_value());
    EXPECT_EQ(run(d.db->getParties(40)).size(), 1);
}

TEST_F(ServerFaults, DeleteSparesTheRowAPullPutAtTheDeletedRowsId)
{
    // Server ids and a device's own ids come from the same range, so a pull may put
    // another device's row at the id a never-pushed row has just left; the delete of
    // that row still goes out afterwards (it waits for its row's upsert).
    struct Case {
        const char *table;
        std::function<qint64(Device &, const QString &uuid)> insert;
    };
    const Case cases[] = {
        {"transactions",
         [](Device &d, const QString &uuid) {
             return runTask(d.db->insertTransaction(TransactionModel{.uuid = uuid,
                                                                     .userId = 1,
                                                                     .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                                                     .credit = 5,
                                                                     .syncStatus = kPendingInsert}));
         }},
        {"parties",
         [](Device &d, const QString &uuid) {
             return runTask(d.db->insertParty(
                 PartyModel{.uuid = uuid, .userId = 1, .name = QStringLiteral("P"), .syncStatus = kPendingInsert}));
         }},
    };
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        server.clearTable(table);
        // Two devices of one account, each with an empty database, so their first own rows get
        // equal ids. Device b pushes its row, while a keeps its own unpushed.
        Device a(server);
        Device b(server);
        a.addUser(1, QStringLiteral("owner@example.com"));
        b.addUser(1, QStringLiteral("owner@example.com"));
        const QString kept = newUuid();
        c.insert(b, kept);
        ASSERT_TRUE(run(b.sync->runSync(1)).clean()) << c.table;
        const QString dropped = newUuid();
        const qint64 id = c.insert(a, dropped);
        // Checks the setup rather than the sync: if the ids differed, the delete below could not
        // hit the wrong row and the test would prove nothing.
        ASSERT_EQ(idOf(*serverRow(table, kept)), id) << c.table; // the two ranges meet

        if (table == QLatin1String("parties"))
            run(a.db->deleteParty(id));
        else
            run(a.db->deleteTransaction(id));
        ASSERT_FALSE(run(a.db->getRowById(table, id)).has_value()) << c.table; // never pushed: gone at once
        ASSERT_TRUE(run(a.sync->runSync(1)).clean()) << c.table;
        ASSERT_EQ(idOf(*run(a.db->getRowByUuid(table, kept))), id) << c.table;

        // The id now names b's row on this device as well, and only the uuid still tells which row
        // was meant. A delete going by id would remove the kept row on both sides.
        run(a.sync->immediateDeleteRow(id, dropped, table, 1));
        EXPECT_TRUE(serverRow(table, kept).has_value()) << c.table;
        EXPECT_TRUE(run(a.db->getRowByUuid(table, kept)).has_value()) << c.table;
        EXPECT_FALSE(serverRow(table, dropped).has_value()) << c.table;
    }
}

TEST_F(ServerFaults, ServerCopiesWithoutStampsAreMergedOnce)
{
    Device d(server);
    const QString email = QStringLiteral("owner@example.com");
    d.addUser(1, email);
    // A synced local party whose server copy lost its stamp, and one new to the device.
    const PartyModel mine{.userId = 1, .name = QStringLiteral("Mine"), .syncStatus = kPendingInsert};
    run(d.db->insertParty(mine));
    ASSERT_TRUE(run(d.sync->runSync(1)).clean());
    // The stamped copies are replaced by hand-made rows without stamps. The party keeps its uuid,
    // so it is still matched with the local one, and its different name shows which side won the
    // merge.
    server.clearTable(QStringLiteral("parties"));
    server.clearTable(QStringLiteral("users"));
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), mine.uuid},
                                                       {QStringLiteral("user_id"), 1},
                                                       {QStringLiteral("name"), QStringLiteral("Unstamped")}});
    const QString theirs = newUuid();
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), theirs},
                                                       {QStringLiteral("user_id"), 1},
                                                       {QStringLiteral("name"), QStringLiteral("Theirs")}});
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 1},
                                                     {QStringLiteral("uuid"), newUuid()},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("name"), QStringLiteral("Server name")}});
    int reloads = 0;
    d.sync->onDataChanged = [&reloads] { ++reloads; };

    run(d.sync->runSync(1));
    // The matched party and the user row must not count as changes. If a missing stamp were taken
    // as newer, each run would write them again and reload the screens, which the three further
    // runs would show.
    EXPECT_EQ(reloads, 1); // the new party only
    for (int i = 0; i < 3; ++i)
        run(d.sync->runSync(1));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(text(*run(d.db->getRowByUuid(QStringLiteral("parties"), mine.uuid)), "name"), QStringLiteral("Mine"));
    EXPECT_TRUE(run(d.db->getRowByUuid(QStringLiteral("parties"), theirs)).has_value());
    EXPECT_EQ(run(d.db->getUserById(1))->name, QStringLiteral("Owner"));
}

TEST_F(ServerFaults, RestoreAsksForTheUserIdAsANumber)
{
    Device d(server);
    d.addUser(7, QStringLiteral("owner@example.com"));
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 7},
                                                     {QStringLiteral("uuid"), newUuid()},
                                                     {QStringLiteral("email"), QStringLiteral("owner@example.com")}});
    server.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                       {QStringLiteral("user_id"), 7},
                                                       {QStringLiteral("name"), QStringLiteral("Restored")}});
    server.clearJournal();
    ASSERT_TRUE(run(d.sync->restoreFromCloud(7, std::nullopt)));
    EXPECT_EQ(run(d.db->getParties(7, true)).size(), 1);

    QStringList numeric;
    // Only conditions sent as a JSON number are collected: 7 passes isDouble, while "7" in quotes
    // does not and would leave a gap in the list. The exact comparison also fixes the order of the
    // requests, with the user before the tables that refer to it.
    for (const JournalEntry &e : server.journal(QStringLiteral("GetConditionRows"))) {
        const QJsonObject c = e.request.value(QStringLiteral("conditions")).toArray().first().toObject();
        if (c.value(QStringLiteral("columnValue")).isDouble() && c.value(QStringLiteral("columnValue")).toInteger() == 7)
            numeric.append(e.table + QLatin1Char('.') + c.value(QStringLiteral("columnName")).toString());
    }
    EXPECT_EQ(numeric, (QStringList{QStringLiteral("users.id"), QStringLiteral("categories.user_id"),
                                    QStringLiteral("parties.user_id"), QStringLiteral("transactions.user_id"),
                                    QStringLiteral("notes.user_id")}));
}

TEST_F(ServerFaults, ServerTextsEchoingSecretsAreRedactedInEveryLine)
{
    // One server text carries the API key, a quoted password and a password verifier. Each has its
    // own form, so a redaction that knows only one of them would let the others through.
    const QString verifier = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    const QString echo = QStringLiteral("Bad request api=") + server.apiKey() + QStringLiteral(" password='") +
                         QStringLiteral("1234' stored ") + verifier;
    Device d(server);
    d.addUser(1, QStringLiteral("owner@example.com"));
    run(d.db->insertParty(PartyModel{.userId = 1, .name = QStringLiteral("P"), .syncStatus = kPendingInsert}));
    run(d.db->insertNote(NoteModel{.userId = 1, .title = QStringLiteral("n"), .syncStatus = kPendingInsert}));
    LogCapture log;
    server.addFault(QStringLiteral("GetConditionRows"), QString(), FakeFault::failed(echo));
    server.addFault(QStringLiteral("GetAllRows"), QString(), FakeFault::failed(echo));

    run(d.sync->checkIntegrityAndSync(1));
    CurrencyProvider currencies(d.db.get(), d.api.get());
    run(currencies.refreshFromServer(16, 207));
    run(d.sync->restoreFromCloud(1, std::nullopt));

    const QStringList lines = log.lines();
    // First comes proof that the text reached the log from each of these places. Without it the
    // checks below would also pass if nothing had been logged.
    QStringList echoed;
    for (const QString &line : lines)
        if (line.contains(QStringLiteral("Bad request")))
            echoed.append(line);
    // The engine's and the holder's failure lines all carried the text.
    for (const char *prefix : {"[Sync] Server unreachable checking ", "[Sync] Failed to pull table ",
                               "[Currency] Server refresh failed", "[Restore] Server did not answer for "})
        EXPECT_TRUE(std::any_of(echoed.cbegin(), echoed.cend(),
                                [&](const QString &l) { return l.startsWith(QString::fromLatin1(prefix)); }))
            << prefix;
    // All lines are searched, not only the echoed ones. The digits 1234 may therefore not occur in
    // any line for another reason, such as an id or a count.
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(server.apiKey())) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("1234"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("aGFzaA"))) << line.toStdString();
    }
    // The stored error is a second way for a server text to leave the engine, and the log checks
    // don't cover it. It may be absent, which counts as empty.
    EXPECT_FALSE(d.prefs->getString(QStringLiteral("last_sync_error")).value_or(QString()).contains(server.apiKey()));
}

} // namespace
} // namespace vk::test
