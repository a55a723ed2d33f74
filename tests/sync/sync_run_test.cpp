#include "tests/sync/sync_fixture.h"

#include "app/database/sqlite_connection.h"

#include <QCoreApplication>
#include <QThread>

#include <optional>
#include <utility>

namespace vk::test {
namespace {

const QString kOwner = QStringLiteral("owner@example.com");

class SyncRun : public SyncFixture {
protected:
    QStringList runLines(const LogCapture &log) const
    {
        QStringList out;
        for (const QString &line : log.lines())
            if (line.contains(QStringLiteral(" sync running for userId=")))
                out.append(line);
        return out;
    }

    // Makes the next run wait in its first request, so that requests arrive during it.
    void slowNextRun(std::chrono::milliseconds delay)
    {
        server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"),
                        FakeFault::delayed(delay).limit(1));
    }
};

TEST_F(SyncRun, RefusedRequestsTellTheirReasonAndWriteTheirStatus)
{
    Device d(server);
    d.addUser(1, kOwner);
    LogCapture log;

    const SyncResult noUser = run(d.sync->runSync(0));
    EXPECT_EQ(noUser.outcome, SyncOutcome::failed);
    EXPECT_FALSE(d.prefs->contains(QStringLiteral("last_sync_user_id")));

    // Offline wins over automatic backup being off: still false, with the pending count.
    d.prefs->setBool(QStringLiteral("auto_backup_enabled"), false);
    run(d.db->getCategories(1)); // the eight defaults, pending
    d.net->kinds = {ConnectionKind::None};
    EXPECT_FALSE(run(d.sync->syncPendingChanges(1)));
    EXPECT_EQ(d.prefs->getInt(QStringLiteral("last_sync_user_id")), 1);
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")),
              QStringLiteral("Device offline — 8 change(s) waiting on this device."));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Device is offline. Changes kept locally.")));

    d.net->kinds = {ConnectionKind::Ethernet};
    const SyncResult skipped = run(d.sync->runSync(1));
    EXPECT_EQ(skipped.outcome, SyncOutcome::skipped);
    EXPECT_TRUE(skipped.accepted());
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Auto-backup is disabled in settings.")));
    EXPECT_EQ(server.requestCount(), 0);

    const SyncResult forced = run(d.sync->runSync(1, {.force = true, .forceFullBackup = false}));
    EXPECT_EQ(forced.outcome, SyncOutcome::done);
    EXPECT_EQ(forced.pendingAfter, 0);

    d.prefs->setBool(QStringLiteral("is_guest_mode"), true);
    server.clearJournal();
    EXPECT_FALSE(run(d.sync->syncPendingChanges(1, {.force = true, .forceFullBackup = true})));
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")),
              QStringLiteral("Guest mode — sign in to back up."));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SyncRun, CleanRunWritesTimesAndClearsTheStatus)
{
    Device d(server);
    d.addUser(1, kOwner);
    run(d.db->insertParty(
        PartyModel{.userId = 1, .name = QStringLiteral("Rahim"), .syncStatus = QStringLiteral("pending_insert")}));
    d.prefs->setString(QStringLiteral("last_sync_error"), QStringLiteral("old"));
    LogCapture log;

    EXPECT_TRUE(run(d.sync->syncPendingChanges(1)));
    const auto syncTime = d.prefs->getString(QStringLiteral("last_sync_time"));
    ASSERT_TRUE(syncTime.has_value());
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_backup_time")), syncTime);
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")), QString());
    // Local time, ISO form without a zone.
    EXPECT_EQ(syncTime->at(10), QLatin1Char('T'));
    EXPECT_FALSE(syncTime->endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Incremental sync running for userId=1...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Sync completed successfully for userId=1.")));
}

TEST_F(SyncRun, RunLeavingRowsPendingKeepsTheBackupTime)
{
    Device d(server);
    d.addUser(1, kOwner);
    const PartyModel party{.userId = 1, .name = QStringLiteral("Rahim"), .syncStatus = QStringLiteral("pending_insert")};
    run(d.db->insertParty(party));
    d.prefs->setString(QStringLiteral("last_backup_time"), QStringLiteral("earlier"));
    // The server answers, and refuses the row.
    server.rejectRow(QStringLiteral("parties"), party.uuid, QStringLiteral("Data too long for column 'name'"));
    LogCapture log;

    const SyncResult r = run(d.sync->runSync(1));
    EXPECT_EQ(r.outcome, SyncOutcome::done);
    EXPECT_FALSE(r.clean());
    EXPECT_GT(r.pendingAfter, 0);
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_backup_time")), QStringLiteral("earlier"));
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_sync_error")),
              QString::number(r.pendingAfter) + QStringLiteral(" change(s) still on this device. Retry backup."));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Completed with ") + QString::number(r.pendingAfter) +
                             QStringLiteral(" rows still pending for userId=1.")));
}

// "Backed up" is decided by a count answered on the database thread and read here
// later; a row written in between is pending when the time would be written. In each
// case a party goes back to pending at the last moment, with its stamp kept as a
// re-queue does: queued behind the count that decides, or, for the backup's own write
// after its run, right before it. The time is then left as it was.
TEST_F(SyncRun, RowWrittenAfterTheDecidingCountKeepsTheBackupTime)
{
    enum class Path { run, immediateUpsert, backup };
    const struct {
        const char *name;
        Path path;
    } cases[] = {{"run", Path::run}, {"immediate upsert", Path::immediateUpsert}, {"backup", Path::backup}};
    const QString backupTime = QStringLiteral("last_backup_time");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer own; // a fresh account per case
        Device d(own);
        d.addUser(1, kOwner);
        const qint64 late = run(d.db->insertParty(
            PartyModel{.userId = 1, .name = QStringLiteral("Late"), .syncStatus = QStringLiteral("pending_insert")}));
        const qint64 other = run(d.db->insertParty(
            PartyModel{.userId = 1, .name = QStringLiteral("Other"), .syncStatus = QStringLiteral("pending_insert")}));
        ASSERT_TRUE(run(d.sync->syncPendingChanges(1, {.force = true})));
        ASSERT_EQ(run(d.db->countPendingSyncRows(1)), 0);
        d.prefs->remove(backupTime);
        PartyModel requeued = PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), late)));
        requeued.syncStatus = QStringLiteral("pending_update");

        // Queues the party's write, then holds this thread until the worker has made it.
        std::optional<QCoro::Task<qint64>> write;
        std::optional<SqliteConnection> outside;
        const auto writeLate = [&] {
            const quint64 before = d.db->changeMark();
            write.emplace(d.db->updateParty(requeued, WriteOptions{.keepServerStamps = true}));
            outside.reset();
            QElapsedTimer t;
            t.start();
            while (d.db->changeMark() == before && t.elapsed() < 5000)
                QThread::yieldCurrentThread();
        };
        // Called right before the count is asked for. A write lock held from outside stalls
        // the worker on a write that changes nothing, so the count is still waiting when
        // the party's write is queued behind it; the lock goes once that write is queued.
        std::optional<QCoro::Task<QSet<QString>>> stall;
        const auto writeBehindTheCount = [&] {
            outside.emplace(d.dir.filePath(QStringLiteral("varno_kelto.db")));
            outside->exec("BEGIN IMMEDIATE");
            stall.emplace(d.db->markRowsAsSent(QStringLiteral("parties"), {QStringLiteral("no such row")}));
            QMetaObject::invokeMethod(qApp, writeLate, Qt::QueuedConnection);
        };
        bool armed = true;
        int backupWrites = 0;
        d.prefs->onWrite = [&](const QString &key) {
            backupWrites += key == backupTime;
            if (!armed)
                return;
            if (c.path == Path::immediateUpsert && key == QLatin1String("last_sync_time")) {
                armed = false;
                writeBehindTheCount();
            } else if (c.path == Path::backup && key == backupTime) {
                armed = false;
                writeLate();
            }
        };
        switch (c.path) {
        case Path::run:
            // A row from elsewhere to pull, so the run reloads the screens right before its count.
            own.insertRow(QStringLiteral("parties"), RowMap{{QStringLiteral("uuid"), newUuid()},
                                                            {QStringLiteral("user_id"), 1},
                                                            {QStringLiteral("name"), QStringLiteral("Elsewhere")}});
            d.sync->onDataChanged = [&] {
                if (std::exchange(armed, false))
                    writeBehindTheCount();
            };
            EXPECT_EQ(run(d.sync->runSync(1, {.force = true})).outcome, SyncOutcome::done);
            break;
        case Path::immediateUpsert: {
            run(d.db->updateParty(PartyModel::fromMap(*run(d.db->getRowById(QStringLiteral("parties"), other)))
                                      .copyWith({.name = QStringLiteral("Other, edited"),
                                                 .syncStatus = QStringLiteral("pending_update")})));
            const RowMap row = *run(d.db->getRowById(QStringLiteral("parties"), other));
            run(d.sync->immediateUpsert(row, other, QStringLiteral("parties"), 1));
            EXPECT_EQ(statusOf(run(d.db->getRowById(QStringLiteral("parties"), other))), QStringLiteral("synced"));
            break;
        }
        case Path::backup:
            EXPECT_TRUE(run(d.sync->backupToCloud(1)));
            break;
        }
        ASSERT_FALSE(armed);
        ASSERT_TRUE(write.has_value());
        run(std::move(*write));
        if (stall)
            run(std::move(*stall));
        EXPECT_EQ(statusOf(run(d.db->getRowById(QStringLiteral("parties"), late))), QStringLiteral("pending_update"));
        // The backup's run wrote its time before the party changed; nothing may write it after.
        EXPECT_EQ(backupWrites, c.path == Path::backup ? 1 : 0);
        d.prefs->onWrite = nullptr;
        d.sync->onDataChanged = nullptr;
    }
}

TEST_F(SyncRun, RequestsDuringARunCollapseIntoOneDebouncedRerunForThatRunsUser)
{
    Device d(server, SyncTimings{.debounce = 200ms, .period = 30s});
    d.addUser(1, kOwner);
    run(d.db->getCategories(1));
    run(d.sync->runSync(1)); // the categories are on the server: the rerun needs no full push
    slowNextRun(400ms);
    LogCapture log;
    bool firstDone = false;
    [](SyncService &s, bool &done) -> QCoro::Task<void> {
        co_await s.runSync(1);
        done = true;
    }(*d.sync, firstDone);
    ASSERT_TRUE(d.sync->isRunning());

    // A forced full backup asked for now is folded in, not carried out as a full push.
    EXPECT_EQ(run(d.sync->runSync(99)).outcome, SyncOutcome::queued);
    EXPECT_EQ(run(d.sync->runSync(1, {.force = false, .forceFullBackup = true})).outcome, SyncOutcome::queued);
    EXPECT_TRUE(run(d.sync->syncPendingChanges(5)));
    EXPECT_EQ(log.startingWith(QStringLiteral("[Sync] Sync already in progress, queuing next run.")).size(), 3);

    QElapsedTimer sinceEnd;
    QObject::connect(d.sync.get(), &SyncService::runFinished, [&sinceEnd] {
        if (!sinceEnd.isValid())
            sinceEnd.start();
    });
    ASSERT_TRUE(waitFor([&] { return firstDone; }));
    ASSERT_TRUE(waitFor([&] { return d.sync->isRunning(); }, 3s));
    const qint64 gap = sinceEnd.elapsed();
    EXPECT_GE(gap, 190);
    EXPECT_LT(gap, 1500);
    ASSERT_TRUE(waitFor([&] { return !d.sync->isRunning(); }));
    spin(600ms);

    EXPECT_EQ(runLines(log), (QStringList{QStringLiteral("[Sync] Incremental sync running for userId=1..."),
                                          QStringLiteral("[Sync] Incremental sync running for userId=1...")}));
    EXPECT_FALSE(d.sync->isRerunQueued());
}

TEST_F(SyncRun, PeriodicTickServesOnlyASignedInUserAndNeverQueues)
{
    Device d(server, SyncTimings{.debounce = 150ms, .period = 40ms});
    d.addUser(1, kOwner);
    LogCapture log;
    d.sync->startPeriodicSync();

    spin(200ms); // no last_sync_user_id yet
    EXPECT_EQ(server.requestCount(), 0);

    d.prefs->setInt(QStringLiteral("last_sync_user_id"), 1);
    d.prefs->setBool(QStringLiteral("is_guest_mode"), true);
    spin(200ms);
    EXPECT_EQ(server.requestCount(), 0);

    // Ticks while a run goes are skipped: none of them queues a rerun.
    d.prefs->remove(QStringLiteral("is_guest_mode"));
    d.sync->stopPeriodicSync();
    slowNextRun(400ms);
    bool done = false;
    [](SyncService &s, bool &flag) -> QCoro::Task<void> {
        co_await s.runSync(1);
        flag = true;
    }(*d.sync, done);
    ASSERT_TRUE(d.sync->isRunning());
    QObject::connect(d.sync.get(), &SyncService::runFinished, d.sync.get(), [&d] { d.sync->stopPeriodicSync(); });
    d.sync->startPeriodicSync();
    ASSERT_TRUE(waitFor([&] { return done; }, 3s));
    EXPECT_TRUE(log.startingWith(QStringLiteral("[Sync] Sync already in progress")).isEmpty());
    EXPECT_EQ(runLines(log).size(), 1);

    // With the run over, the next tick serves the user.
    d.sync->startPeriodicSync();
    EXPECT_TRUE(waitFor([&] { return runLines(log).size() == 2; }, 3s));
}

TEST_F(SyncRun, ReconnectRunsForTheLastUserAndPushesTheQueuedProfile)
{
    Device d(server);
    d.addUser(1, kOwner);
    d.prefs->setInt(QStringLiteral("last_sync_user_id"), 1);
    d.prefs->setInt(QStringLiteral("pending_profile_user_id"), 1);
    LogCapture log;

    d.net->set({ConnectionKind::None}); // going offline triggers nothing
    spin(50ms);
    EXPECT_EQ(server.requestCount(), 0);

    d.net->set({ConnectionKind::Wifi});
    ASSERT_TRUE(waitFor([&] { return !d.prefs->contains(QStringLiteral("pending_profile_user_id")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Internet restored. Triggering integrity check for userId=1.")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Profile synced for userId=1.")));
    EXPECT_FALSE(runLines(log).isEmpty());
}

TEST_F(SyncRun, IntegrityCheckForcesAFullPushAndRecordsTheAddressOnlyAfterARealRun)
{
    Device d(server);
    d.addUser(1, kOwner);
    LogCapture log;

    // First run on the device: the address is recorded.
    run(d.sync->checkIntegrityAndSync(1));
    const QString url = d.api->getUrl();
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_synced_url")), url);

    // A changed address forces one full run, then the new address is stored.
    d.prefs->setString(QStringLiteral("last_synced_url"), QStringLiteral("https://old.example/server.php"));
    log.clear();
    run(d.sync->checkIntegrityAndSync(1));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Server URL changed from https://old.example/server.php to ") + url +
                             QStringLiteral(". Forcing full sync.")));
    EXPECT_FALSE(log.startingWith(QStringLiteral("[Sync] FULL sync running for userId=1")).isEmpty());
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_synced_url")), url);

    // Folded into a running run, the forced push has not happened: the old address stays.
    d.prefs->setString(QStringLiteral("last_synced_url"), QStringLiteral("https://old.example/server.php"));
    slowNextRun(300ms);
    bool done = false;
    [](SyncService &s, bool &flag) -> QCoro::Task<void> {
        co_await s.runSync(1);
        flag = true;
    }(*d.sync, done);
    run(d.sync->checkIntegrityAndSync(1));
    EXPECT_EQ(d.prefs->getString(QStringLiteral("last_synced_url")), QStringLiteral("https://old.example/server.php"));
    ASSERT_TRUE(waitFor([&] { return done; }));
}

TEST_F(SyncRun, RecoveryPushOnlyOnARealEmptyAnswer)
{
    Device d(server);
    d.addUser(1, kOwner);
    run(d.db->getCategories(1));
    run(d.db->insertParty(
        PartyModel{.userId = 1, .name = QStringLiteral("Rahim"), .syncStatus = QStringLiteral("pending_insert")}));
    run(d.sync->checkIntegrityAndSync(1)); // first run: everything on the server

    // The server lost the parties: a recovery push puts them back.
    server.clearTable(QStringLiteral("parties"));
    LogCapture log;
    run(d.sync->checkIntegrityAndSync(1));
    EXPECT_TRUE(log.contains(QStringLiteral("[Sync] Server missing parties for user 1. Forcing recovery push.")));
    EXPECT_EQ(server.rows(QStringLiteral("parties")).size(), 1);

    // No answer is not an empty table: nothing is forced.
    log.clear();
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("parties"), FakeFault::httpStatus(500).limit(2));
    run(d.sync->checkIntegrityAndSync(1));
    EXPECT_EQ(log.startingWith(QStringLiteral("[Sync] Server unreachable checking parties: ")).size(), 1);
    EXPECT_TRUE(log.startingWith(QStringLiteral("[Sync] FULL sync running")).isEmpty())
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vk::test
