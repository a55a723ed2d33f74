#include "tests/sync/sync_fixture.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vk::test {
namespace {

// The engine freed while its work waits for the server: the work that goes on when the
// answer comes touches nothing of the freed engine (the sanitizer build sees any use
// after free) and keeps nothing it brings.
class EngineLifetime : public SyncFixture {
protected:
    // Until the server has answered every request and no new one came for a while.
    void settle()
    {
        for (int round = 0; round < 50; ++round) {
            const int seen = server.requestCount();
            ASSERT_TRUE(waitFor(
                [&] {
                    const QList<JournalEntry> all = server.journal();
                    return std::all_of(all.begin(), all.end(), [](const JournalEntry &e) { return e.status != 0; });
                },
                10s));
            spin(300ms);
            if (server.requestCount() == seen)
                return;
        }
        FAIL() << "the freed engine kept sending";
    }
};

TEST_F(EngineLifetime, WorkInFlightOutlivesTheFreedEngineAndKeepsNothing)
{
    struct Case {
        const char *name;
        // Starts the work; a task the test then awaits, or none for detached work.
        std::function<std::optional<QCoro::Task<void>>(SyncService &)> start;
        const char *stopLine; // what the work says when it finds the engine gone
    };
    const char *runStopped = "[Sync] Run for userId=1 stopped: the engine was freed meanwhile; its answers are not kept.";
    const std::vector<Case> cases{
        {"debounced run", [](SyncService &s) -> std::optional<QCoro::Task<void>> {
             s.scheduleAutoBackup(1);
             return std::nullopt;
         }, runStopped},
        {"awaited run", [](SyncService &s) -> std::optional<QCoro::Task<void>> {
             return [](QCoro::Task<SyncResult> t) -> QCoro::Task<void> {
                 const SyncResult r = co_await std::move(t);
                 EXPECT_NE(r.outcome, SyncOutcome::done);
             }(s.runSync(1));
         }, runStopped},
        {"backup", [](SyncService &s) -> std::optional<QCoro::Task<void>> {
             return [](QCoro::Task<SyncResult> t) -> QCoro::Task<void> {
                 const SyncResult r = co_await std::move(t);
                 EXPECT_NE(r.outcome, SyncOutcome::done);
             }(s.backupToCloudResult(1));
         }, "[Backup] Backup for userId=1 stopped: the engine was freed meanwhile."},
        {"profile push", [](SyncService &s) -> std::optional<QCoro::Task<void>> {
             return [](QCoro::Task<bool> t) -> QCoro::Task<void> { EXPECT_FALSE(co_await std::move(t)); }(
                 s.syncProfileNow(1));
         }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        server.clearJournal();
        Device d(server);
        d.addUser(1, QStringLiteral("owner@example.com"));
        // Every request waits, so the work is suspended when the engine goes.
        server.addFault({}, {}, FakeFault::delayed(400ms));
        LogCapture log;

        std::optional<QCoro::Task<void>> work = c.start(*d.sync);
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > 0; }, 5s));
        const int sent = server.requestCount();
        d.sync.reset();
        if (work)
            run(std::move(*work));
        settle();

        // The answer that came is the last: nothing more is asked.
        EXPECT_EQ(server.requestCount(), sent);
        if (c.stopLine) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.stopLine)));
        }

        for (const char *key : {"last_sync_time", "last_backup_time"})
            EXPECT_FALSE(d.prefs->contains(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(log.startingWith(QStringLiteral("[Sync] Sync completed")).isEmpty());
        // The device's teardown asks an engine of its own.
        server.clearFaults();
        d.sync = std::make_unique<SyncService>(
            SyncServiceOptions{.db = d.db.get(), .api = d.api.get(), .preferences = d.prefs, .connectivity = d.net});
    }
}

} // namespace
} // namespace vk::test
