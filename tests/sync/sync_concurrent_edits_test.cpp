// Devices whose clocks are wrong, and a write racing a delete made on another device.
#include "tests/support/fake_clock.h"
#include "tests/support/skewed_clock.h"
#include "tests/sync/sync_fixture.h"

#include <QThread>

namespace vk::test {
namespace {

const QString kOwner = QStringLiteral("owner@example.com");
const QString kParties = QStringLiteral("parties");
const QString kTransactions = QStringLiteral("transactions");
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kPendingUpdate = QStringLiteral("pending_update");
constexpr qint64 kSecond = 1000000;
constexpr qint64 kHour = 3600 * kSecond;
constexpr qint64 kDay = 24 * kHour;
// 2026-03-05T07:04:09Z, on a whole second as the server's Date header gives it.
constexpr qint64 kStart = 1772694249LL * kSecond;

qint64 localIdOf(Device &d, const QString &table, const QString &uuid)
{
    const auto row = runTask(d.db->getRowByUuid(table, uuid));
    return row ? SyncService::_parseRowId(row->value(QStringLiteral("id"))).value_or(0) : 0;
}

// Real time stands still until the test moves it: the server's clock and every
// device's (each off by its own amount) follow it.
class SyncClocks : public SyncFixture {
protected:
    void SetUp() override { server.setClock([t = realTime] { return t->nowMicros(); }); }
    void TearDown() override { server.setClock({}); }

    void rename(Device &d, const QString &uuid, const QString &name)
    {
        const PartyModel party = PartyModel::fromMap(*run(d.db->getRowByUuid(kParties, uuid)));
        run(d.db->updateParty(party.copyWith({.name = name, .syncStatus = kPendingUpdate})));
    }

    std::shared_ptr<FakeClock> realTime = std::make_shared<FakeClock>(kStart);
};

TEST_F(SyncClocks, TheEditMadeLastInRealTimeWinsOnEveryDevice)
{
    struct Case {
        const char *name;
        qint64 skew;              // device A's clock against real time
        bool aEditsFirst;
        bool aLearnsBeforeItEdits; // false: A edits in a run that has had no answer yet
        bool aRightAfterItsRun;    // A's next start has its clock put right
    };
    const Case cases[] = {
        {"an hour behind, editing last", -kHour, false, true, false},
        {"a day ahead, editing first", kDay, true, true, false},
        {"in 2100, editing first", kSeventyFourYearsMicros, true, true, false},
        {"one run in 2100 offline, then right", kSeventyFourYearsMicros, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearTable(kParties);
        const auto aClock = std::make_shared<SkewedClock>(c.skew, realTime);
        Device a(server, fastSyncTimings(), 500, 3s, aClock);
        Device b(server, fastSyncTimings(), 500, 3s, std::make_shared<SkewedClock>(0, realTime));
        a.addUser(1, kOwner);
        b.addUser(1, kOwner);
        const PartyModel party{.userId = 1, .name = QStringLiteral("Shared"), .syncStatus = kPendingInsert};
        run(b.db->insertParty(party));
        ASSERT_TRUE(run(b.sync->runSync(1)).clean());
        ASSERT_TRUE(run(a.sync->runSync(1)).clean());
        if (!c.aLearnsBeforeItEdits)
            a.serverClock->forget(); // a new start, offline: its first edit has only its own clock

        Device &first = c.aEditsFirst ? a : b;
        Device &second = c.aEditsFirst ? b : a;
        realTime->advance(10 * kSecond);
        rename(first, party.uuid, QStringLiteral("first edit"));
        ASSERT_TRUE(run(first.sync->runSync(1)).clean());
        if (c.aRightAfterItsRun) {
            aClock->setSkew(0);
            a.serverClock->forget();
        }
        realTime->advance(10 * kSecond);
        rename(second, party.uuid, QStringLiteral("second edit"));
        ASSERT_TRUE(run(second.sync->runSync(1)).clean());
        for (int round = 0; round < 2; ++round) {
            realTime->advance(10 * kSecond);
            run(a.sync->runSync(1));
            run(b.sync->runSync(1));
        }

        const auto onServer = serverRow(kParties, party.uuid);
        ASSERT_TRUE(onServer.has_value());
        EXPECT_EQ(text(*onServer, "name"), QStringLiteral("second edit"));
        for (Device *d : {&a, &b}) {
            const auto mine = run(d->db->getRowByUuid(kParties, party.uuid));
            ASSERT_TRUE(mine.has_value());
            EXPECT_EQ(text(*mine, "name"), QStringLiteral("second edit")) << (d == &a ? "device A" : "device B");
            EXPECT_EQ(text(*mine, "updated_at"), text(*onServer, "updated_at"));
            EXPECT_EQ(statusOf(mine), QStringLiteral("synced"));
        }
    }
}

TEST(ServerClockOffset, FollowsTheServersDateWithinItsSecond)
{
    // A reply's Date header names the second the server answered in; the device clock
    // reads sentAt and receivedAt around it. The offset moves only as far as it must.
    struct Case {
        const char *name;
        std::optional<qint64> before; // an offset already known
        qint64 serverSecond, sentAt, receivedAt;
        qint64 offset;
    };
    const Case cases[] = {
        {"a right clock keeps none", std::nullopt, kStart, kStart + 300000, kStart + 400000, 0},
        {"an hour behind", std::nullopt, kStart, kStart - kHour + 300000, kStart - kHour + 400000,
         kHour - 400000},
        {"a day ahead", std::nullopt, kStart, kStart + kDay + 300000, kStart + kDay + 400000,
         -kDay + kSecond - 300000},
        {"a later reply narrows it", kHour - 400000, kStart + 5 * kSecond, kStart - kHour + 5 * kSecond + 100000,
         kStart - kHour + 5 * kSecond + 150000, kHour - 150000},
        {"a clock moved back during the exchange tells nothing", std::nullopt, kStart, kStart + kHour, kStart, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerClock clock(std::make_shared<FakeClock>(kStart));
        if (c.before)
            clock.learn(kStart + *c.before, kStart, kStart); // exactly that offset
        clock.learn(c.serverSecond, c.sentAt, c.receivedAt);
        EXPECT_EQ(clock.correct(0), c.offset);
    }
    EXPECT_EQ(parseHttpDate("Thu, 05 Mar 2026 07:04:09 GMT"), kStart);
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777LL * kSecond);
    for (const char *bad : {"", "Thu, 05 Mar 2026 07:04:09", "Thu, 5 Mar 2026 07:04:09 GMT",
                            "Thu, 05 Mxr 2026 07:04:09 GMT", "Thursday, 05-Mar-26 07:04:09 GMT"})
        EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
}

class SyncDeleteVersusWrite : public SyncFixture {
protected:
    // "Shared" with one entry, made on `maker` (still to be sent up).
    std::pair<PartyModel, TransactionModel> makeShared(Device &maker)
    {
        PartyModel party{.userId = 1, .name = QStringLiteral("Shared"), .syncStatus = kPendingInsert};
        party.id = run(maker.db->insertParty(party));
        const TransactionModel old{.userId = 1,
                                   .partyId = party.id,
                                   .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                   .credit = 10,
                                   .syncStatus = kPendingInsert};
        run(maker.db->insertTransaction(old));
        return {party, old};
    }

    // The same, made on B and synced to B and then A, both signed in as the owner.
    std::pair<PartyModel, TransactionModel> shareBetween(Device &a, Device &b)
    {
        a.addUser(1, kOwner);
        b.addUser(1, kOwner);
        auto shared = makeShared(b);
        EXPECT_TRUE(run(b.sync->runSync(1)).clean());
        EXPECT_TRUE(run(a.sync->runSync(1)).clean());
        return shared;
    }
};

TEST_F(SyncDeleteVersusWrite, AWriteToAPartyDeletedElsewhereKeepsItWithItsEntriesEverywhere)
{
    // B deletes "Shared"; A still shows it and saves an entry of it (a new one, or an
    // edit of one B's delete took). The party comes back with its entries on the server
    // and on B (by a pull, or by a restore from the cloud), and A's user is told once.
    enum class Write { addEntry, editEntry, addEntryThenRestoreOnB };
    for (const Write write : {Write::addEntry, Write::editEntry, Write::addEntryThenRestoreOnB}) {
        SCOPED_TRACE(write == Write::addEntry    ? "a new entry"
                     : write == Write::editEntry ? "an edited entry"
                                                 : "a new entry, then B restores");
        server.clearTable(kParties);
        server.clearTable(kTransactions);
        Device a(server);
        Device b(server);
        const auto [party, old] = shareBetween(a, b);
        ASSERT_FALSE(::testing::Test::HasFailure());
        const qint64 onB = *party.id;
        QStringList toldOnA;
        QStringList toldOnB;
        QObject::connect(a.sync.get(), &SyncService::partyKeptAfterDelete,
                         [&](const QString &name) { toldOnA.append(name); });
        QObject::connect(b.sync.get(), &SyncService::partyKeptAfterDelete,
                         [&](const QString &name) { toldOnB.append(name); });

        run(b.db->deleteParty(onB));
        run(b.sync->immediateDeleteRow(onB, party.uuid, kParties, 1));
        ASSERT_FALSE(serverRow(kParties, party.uuid).has_value());
        ASSERT_FALSE(serverRow(kTransactions, old.uuid).has_value());

        TransactionModel written{.userId = 1,
                                 .partyId = localIdOf(a, kParties, party.uuid),
                                 .transDatetime = QStringLiteral("2026-03-02 10:00:00"),
                                 .credit = 77.55,
                                 .syncStatus = kPendingInsert};
        if (write != Write::editEntry) {
            run(a.db->insertTransaction(written));
        } else {
            written = TransactionModel::fromMap(*run(a.db->getRowByUuid(kTransactions, old.uuid)));
            written.credit = 77.55;
            written.syncStatus = kPendingUpdate;
            run(a.db->updateTransaction(written));
        }
        if (write == Write::addEntryThenRestoreOnB) {
            // B has sent everything (a restore waits for that); A's first run keeps the
            // party, its second sends it up.
            run(b.sync->runSync(1));
            run(a.sync->runSync(1));
            run(a.sync->runSync(1));
            ASSERT_TRUE(serverRow(kParties, party.uuid).has_value());
            ASSERT_TRUE(run(b.sync->restoreFromCloud(1, kOwner)));
        }
        for (int round = 0; round < 2; ++round) {
            run(a.sync->runSync(1));
            run(b.sync->runSync(1));
        }

        ASSERT_TRUE(serverRow(kParties, party.uuid).has_value());
        const auto entryOnServer = serverRow(kTransactions, written.uuid);
        ASSERT_TRUE(entryOnServer.has_value());
        EXPECT_EQ(text(*entryOnServer, "party_id"), text(*serverRow(kParties, party.uuid), "id"));
        EXPECT_EQ(text(*entryOnServer, "credit").toDouble(), 77.55);
        EXPECT_TRUE(serverRow(kTransactions, old.uuid).has_value()) << "the party's other entry comes back too";
        for (Device *d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "device A" : "device B");
            const auto partyHere = run(d->db->getRowByUuid(kParties, party.uuid));
            ASSERT_TRUE(partyHere.has_value());
            EXPECT_EQ(text(*partyHere, "name"), QStringLiteral("Shared"));
            for (const QString &uuid : {written.uuid, old.uuid}) {
                const auto entry = run(d->db->getRowByUuid(kTransactions, uuid));
                ASSERT_TRUE(entry.has_value()) << uuid.toStdString();
                EXPECT_EQ(text(*entry, "party_id"), text(*partyHere, "id"));
            }
            EXPECT_EQ(run(d->db->countPendingSyncRows(1)), 0);
        }
        EXPECT_EQ(toldOnA, QStringList{QStringLiteral("Shared")});
        EXPECT_TRUE(toldOnB.isEmpty());
    }
}

TEST_F(SyncDeleteVersusWrite, ADeleteThatReachesTheServerAfterAWriteToThePartyGivesWayToIt)
{
    // B deletes "Shared" while its delete cannot go up yet; A, still showing the party,
    // saves an entry of it, which reaches the server first. When B's delete goes (by a
    // run, or late by the immediate delete), it must not take A's entry: the party stays
    // with it everywhere, and only the entry B deleted with the party goes.
    enum class Path { run, immediate };
    for (const Path path : {Path::run, Path::immediate}) {
        SCOPED_TRACE(path == Path::run ? "by a run" : "by the immediate delete");
        server.clearTable(kParties);
        server.clearTable(kTransactions);
        Device a(server);
        Device b(server);
        const auto [party, old] = shareBetween(a, b);
        ASSERT_FALSE(::testing::Test::HasFailure());
        const qint64 onB = *party.id;

        run(b.db->deleteParty(onB));
        QThread::msleep(5); // A's entry is saved after B's delete
        const TransactionModel written{.userId = 1,
                                       .partyId = localIdOf(a, kParties, party.uuid),
                                       .transDatetime = QStringLiteral("2026-03-02 10:00:00"),
                                       .credit = 77.55,
                                       .syncStatus = kPendingInsert};
        run(a.db->insertTransaction(written));
        run(a.sync->runSync(1));
        ASSERT_TRUE(serverRow(kTransactions, written.uuid).has_value());

        if (path == Path::run)
            run(b.sync->runSync(1));
        else
            run(b.sync->immediateDeleteRow(onB, party.uuid, kParties, 1));
        EXPECT_TRUE(serverRow(kTransactions, written.uuid).has_value()) << "B's delete took A's entry";
        for (int round = 0; round < 2; ++round) {
            run(b.sync->runSync(1));
            run(a.sync->runSync(1));
        }

        ASSERT_TRUE(serverRow(kParties, party.uuid).has_value());
        const auto entryOnServer = serverRow(kTransactions, written.uuid);
        ASSERT_TRUE(entryOnServer.has_value());
        EXPECT_EQ(text(*entryOnServer, "party_id"), text(*serverRow(kParties, party.uuid), "id"));
        EXPECT_FALSE(serverRow(kTransactions, old.uuid).has_value()) << "the entry B deleted stays deleted";
        for (Device *d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "device A" : "device B");
            const auto partyHere = run(d->db->getRowByUuid(kParties, party.uuid));
            ASSERT_TRUE(partyHere.has_value());
            const auto entry = run(d->db->getRowByUuid(kTransactions, written.uuid));
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(text(*entry, "party_id"), text(*partyHere, "id"));
            EXPECT_FALSE(run(d->db->getRowByUuid(kTransactions, old.uuid)).has_value());
            EXPECT_EQ(run(d->db->countPendingSyncRows(1)), 0);
        }
    }
}

TEST_F(SyncDeleteVersusWrite, OlderCopiesThatComeBackDoNotMoveTheDeletePastALaterWrite)
{
    // B deletes an entry; A, which still has it, edits it after that. Before A's edit
    // reaches the server, a late write of the old copy lands there and B deletes it
    // again. A's edit is newer than B's delete, however often old copies come back.
    Device a(server);
    Device b(server);
    const auto [party, old] = shareBetween(a, b);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const RowMap lateCopy = *serverRow(kTransactions, old.uuid);

    const qint64 onB = localIdOf(b, kTransactions, old.uuid);
    run(b.db->deleteTransaction(onB));
    run(b.sync->immediateDeleteRow(onB, old.uuid, kTransactions, 1));
    ASSERT_FALSE(serverRow(kTransactions, old.uuid).has_value());

    QThread::msleep(5);
    TransactionModel edited = TransactionModel::fromMap(*run(a.db->getRowByUuid(kTransactions, old.uuid)));
    edited.credit = 77.55;
    edited.syncStatus = kPendingUpdate;
    run(a.db->updateTransaction(edited));
    QThread::msleep(5);

    server.insertRow(kTransactions, lateCopy);
    run(b.sync->runSync(1));
    ASSERT_FALSE(serverRow(kTransactions, old.uuid).has_value()) << "the late old copy goes again";

    for (int round = 0; round < 2; ++round) {
        run(a.sync->runSync(1));
        run(b.sync->runSync(1));
    }
    const auto onServer = serverRow(kTransactions, old.uuid);
    ASSERT_TRUE(onServer.has_value()) << "B's second delete took A's later edit";
    EXPECT_EQ(text(*onServer, "credit").toDouble(), 77.55);
    for (Device *d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "device A" : "device B");
        const auto entry = run(d->db->getRowByUuid(kTransactions, old.uuid));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(text(*entry, "credit").toDouble(), 77.55);
        EXPECT_EQ(run(d->db->countPendingSyncRows(1)), 0);
    }
}

TEST_F(SyncDeleteVersusWrite, AnEntryThatReachesTheServerAfterItsPartysDeleteIsJudgedByTheDeleter)
{
    // B deletes "Shared"; A's entry of it reaches the server after that, under the
    // party's old key (A's push used the ids it read before the delete landed), and A
    // holds it as sent. Only B can tell an entry written after its delete (A keeps the
    // party, and it comes back everywhere) from a late copy of one written before it
    // (it goes with the party).
    enum class Then { aThirdDeviceWithoutThePartyPullsFirst, theDeleterRestoresWithItsClockAhead, itWasALateCopy };
    for (const Then then :
         {Then::aThirdDeviceWithoutThePartyPullsFirst, Then::theDeleterRestoresWithItsClockAhead, Then::itWasALateCopy}) {
        SCOPED_TRACE(then == Then::aThirdDeviceWithoutThePartyPullsFirst  ? "a third device pulls first"
                     : then == Then::theDeleterRestoresWithItsClockAhead ? "the deleter restores, its clock ahead"
                                                                         : "a late copy of an earlier write");
        server.clearTable(kParties);
        server.clearTable(kTransactions);
        // Each device with a clock of its own, so each learns its own offset.
        Device a(server, fastSyncTimings(), 500, 3s, std::make_shared<SkewedClock>(0));
        Device b(server, fastSyncTimings(), 500, 3s, std::make_shared<SkewedClock>(0));
        Device c(server, fastSyncTimings(), 500, 3s, std::make_shared<SkewedClock>(0));
        for (Device *d : {&a, &b, &c})
            d->addUser(1, kOwner);
        const auto [party, old] = makeShared(b);
        const qint64 onB = *party.id;
        for (Device *d : {&b, &a, &c})
            ASSERT_TRUE(run(d->sync->runSync(1)).clean());
        RowMap landed = *serverRow(kTransactions, old.uuid);

        // Written on A: before B's delete when it is a late copy, after it otherwise.
        const TransactionModel written{.userId = 1,
                                       .partyId = localIdOf(a, kParties, party.uuid),
                                       .transDatetime = QStringLiteral("2026-03-02 10:00:00"),
                                       .credit = 77.55,
                                       .syncStatus = QStringLiteral("synced")};
        if (then == Then::itWasALateCopy)
            run(a.db->insertTransaction(written));
        if (then == Then::theDeleterRestoresWithItsClockAhead) {
            // B's delete is answered by a server whose Date runs ten seconds ahead: B
            // remembers its delete later than A's keeping of the party is stamped.
            server.setClock([] { return SystemClock().nowMicros() + 10 * kSecond; });
        }
        run(b.db->deleteParty(onB));
        run(b.sync->immediateDeleteRow(onB, party.uuid, kParties, 1));
        server.setClock({});
        ASSERT_FALSE(serverRow(kParties, party.uuid).has_value());
        ASSERT_TRUE(run(c.sync->runSync(1)).clean());
        ASSERT_FALSE(run(c.db->getRowByUuid(kParties, party.uuid)).has_value()) << "C has taken the delete";
        if (then != Then::itWasALateCopy)
            run(a.db->insertTransaction(written));
        landed.set(QStringLiteral("id"), qint64(900001));
        landed.set(QStringLiteral("uuid"), written.uuid);
        landed.set(QStringLiteral("credit"), QStringLiteral("77.55"));
        landed.set(QStringLiteral("updated_at"),
                   run(a.db->getRowByUuid(kTransactions, written.uuid))->value(QStringLiteral("updated_at")));
        server.insertRow(kTransactions, landed);

        if (then == Then::aThirdDeviceWithoutThePartyPullsFirst) {
            run(c.sync->runSync(1));
            ASSERT_TRUE(serverRow(kTransactions, written.uuid).has_value()) << "C left the entry there";
        } else if (then == Then::theDeleterRestoresWithItsClockAhead) {
            run(a.sync->runSync(1)); // keeps the party
            run(a.sync->runSync(1)); // sends it up
            ASSERT_TRUE(serverRow(kParties, party.uuid).has_value());
            ASSERT_TRUE(run(b.sync->restoreFromCloud(1, kOwner)));
        } else {
            run(b.sync->runSync(1)); // the deleter pulls first
            ASSERT_FALSE(serverRow(kTransactions, written.uuid).has_value()) << "the late copy went";
        }
        for (int round = 0; round < 2; ++round)
            for (Device *d : {&a, &b, &c})
                run(d->sync->runSync(1));

        if (then == Then::itWasALateCopy) {
            EXPECT_FALSE(serverRow(kParties, party.uuid).has_value());
            EXPECT_FALSE(serverRow(kTransactions, written.uuid).has_value());
            for (Device *d : {&a, &b, &c}) {
                EXPECT_FALSE(run(d->db->getRowByUuid(kParties, party.uuid)).has_value());
                EXPECT_FALSE(run(d->db->getRowByUuid(kTransactions, written.uuid)).has_value());
            }
            continue;
        }
        ASSERT_TRUE(serverRow(kParties, party.uuid).has_value());
        const auto entryOnServer = serverRow(kTransactions, written.uuid);
        ASSERT_TRUE(entryOnServer.has_value());
        EXPECT_EQ(text(*entryOnServer, "party_id"), text(*serverRow(kParties, party.uuid), "id"));
        for (Device *d : {&a, &b, &c}) {
            SCOPED_TRACE(d == &a ? "device A" : d == &b ? "device B" : "device C");
            const auto partyHere = run(d->db->getRowByUuid(kParties, party.uuid));
            ASSERT_TRUE(partyHere.has_value());
            const auto entry = run(d->db->getRowByUuid(kTransactions, written.uuid));
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(text(*entry, "party_id"), text(*partyHere, "id"));
            EXPECT_EQ(text(*entry, "credit").toDouble(), 77.55);
        }
    }
}

TEST_F(SyncDeleteVersusWrite, AnEntryTakenWithoutItsGoneCategoryTakesItBackWhenTheServerNamesItAgain)
{
    // B pulls an entry while the category it names is gone from the server, and takes
    // it without the key. The category comes back (an edit after its delete) and the
    // entry's server copy names it again, its stamp unchanged: only the key moved.
    server.clearTable(kTransactions);
    server.clearTable(QStringLiteral("categories"));
    Device b(server, fastSyncTimings(), 500, 3s, std::make_shared<SkewedClock>(0));
    b.addUser(1, kOwner);
    const qint64 food = run(b.db->insertCategory(
        CategoryModel{.userId = 1, .name = QStringLiteral("Food"), .syncStatus = kPendingInsert}));
    const TransactionModel mine{.userId = 1, .credit = 5, .categoryId = food, .syncStatus = kPendingInsert};
    run(b.db->insertTransaction(mine));
    ASSERT_TRUE(run(b.sync->runSync(1)).clean());
    const QString foodUuid = text(*run(b.db->getRowById(QStringLiteral("categories"), food)), "uuid");
    const QString foodOnServer = text(*serverRow(QStringLiteral("categories"), foodUuid), "id");

    RowMap elsewhere = *serverRow(kTransactions, mine.uuid);
    elsewhere.set(QStringLiteral("id"), qint64(900002));
    elsewhere.set(QStringLiteral("uuid"), QStringLiteral("written-elsewhere"));
    elsewhere.set(QStringLiteral("category_id"), qint64(999999)); // a category gone from the server
    server.insertRow(kTransactions, elsewhere);
    run(b.sync->runSync(1));
    const auto taken = run(b.db->getRowByUuid(kTransactions, QStringLiteral("written-elsewhere")));
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->value(QStringLiteral("category_id")).isNull()) << "taken without the gone key";

    server.clearTable(kTransactions);
    elsewhere.set(QStringLiteral("category_id"), foodOnServer.toLongLong());
    server.insertRow(kTransactions, elsewhere);
    run(b.sync->runSync(1));
    const auto now = run(b.db->getRowByUuid(kTransactions, QStringLiteral("written-elsewhere")));
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(text(*now, "category_id"), QString::number(food));
    EXPECT_EQ(text(*now, "updated_at"), text(elsewhere, "updated_at"));
}

} // namespace
} // namespace vk::test
