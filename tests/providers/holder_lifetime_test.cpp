#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/sync_hooks.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

class CountingSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override { ++calls; }
    QCoro::Task<void> checkIntegrityAndSync(qint64) override
    {
        ++calls;
        co_return;
    }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override
    {
        ++calls;
        co_return;
    }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override
    {
        ++calls;
        co_return;
    }
    QCoro::Task<void> immediateDeleteRow(qint64, QString, QString, qint64) override
    {
        ++calls;
        co_return;
    }
    int calls = 0;
};

struct Holders {
    DBHelper *db = nullptr;
    SyncHooks *sync = nullptr;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<NotesProvider> notes;
    qint64 party = 0, entry = 0, note = 0;
};

struct LifetimeCase {
    const char *name;
    // Starts the work whose holder is freed while it waits for the database worker.
    std::function<QCoro::Task<void>(Holders &)> start;
    // The holder freed meanwhile.
    std::function<void(Holders &)> free;
};

void PrintTo(const LifetimeCase &c, std::ostream *os) { *os << c.name; }

void freeLedger(Holders &h) { h.ledger.reset(); }
void freeNotes(Holders &h) { h.notes.reset(); }

TransactionModel entryOf(qint64 party, const char *at)
{
    return TransactionModel{.userId = 3, .partyId = party, .transDatetime = QString::fromLatin1(at), .credit = 5};
}

// Each holder freed while its work waits on the database worker (held there by a job
// of the test's own): the work ends touching nothing of the freed holder. The
// sanitizer build reports any use of it.
class HolderLifetime : public ::testing::TestWithParam<LifetimeCase> {
public:
    void SetUp() override
    {
        const QString path = dir.path();
        db = std::make_unique<DBHelper>(DBHelperOptions{
            .candidateDirs = [path] { return QStringList{path}; },
            .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
            .clock = nullptr,
            .preferences = prefs,
        });
        h.db = db.get();
        h.sync = &sync;
        h.currencies = std::make_unique<CurrencyProvider>(db.get(), nullptr);
        h.ledger = std::make_unique<LedgerProvider>(db.get(), &sync);
        h.notes = std::make_unique<NotesProvider>(db.get(), &sync);
        h.party = runTask(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Rahim"), .currencyId = 16}));
        for (const char *at : {"2026-01-03 10:00:00", "2026-01-02 10:00:00", "2026-01-01 10:00:00"})
            h.entry = runTask(db->insertTransaction(entryOf(h.party, at)));
        h.note = runTask(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("n")}));
    }

    // Holds the worker until release(): the holder's jobs queue behind this one.
    void holdWorker()
    {
        gate = std::make_shared<QSemaphore>();
        auto entered = std::make_shared<std::atomic<bool>>(false);
        held.emplace(db->getLedger(3, [gate = gate, entered](LedgerSnapshot &) {
            entered->store(true);
            gate->acquire();
        }));
        for (int i = 0; i < 200 && !entered->load(); ++i)
            spin(5ms);
        ASSERT_TRUE(entered->load());
    }
    void release() { gate->release(); }

    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::unique_ptr<DBHelper> db;
    CountingSync sync;
    Holders h;
    std::shared_ptr<QSemaphore> gate;
    std::optional<QCoro::Task<LedgerSnapshot>> held;
};

TEST_P(HolderLifetime, WorkThatEndsAfterItsHolderIsFreedTouchesNothing)
{
    const LifetimeCase &c = GetParam();
    // Loaded once, so a later load plans a patch on the worker against the lists.
    runTask(h.ledger->loadLedgerData(3, *h.currencies));
    runTask(h.notes->loadNotes(3));
    runTask(db->insertTransaction(entryOf(h.party, "2026-01-02 12:00:00")));
    runTask(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("m")}));
    const int callsBefore = sync.calls;

    holdWorker();
    QCoro::Task<void> work = c.start(h);
    spin(30ms); // the work reaches its wait on the worker
    EXPECT_FALSE(work.isReady());
    c.free(h);
    release();
    for (int i = 0; i < 400 && !work.isReady(); ++i)
        spin(5ms);
    EXPECT_TRUE(work.isReady());
    runTask(std::move(*held));
    // A freed holder hands nothing more to the engine.
    EXPECT_EQ(sync.calls, callsBefore);

    // The database and the other holders go on as before.
    LedgerProvider fresh(db.get(), &sync);
    runTask(fresh.loadLedgerData(3, *h.currencies));
    EXPECT_GE(fresh.transactions().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HolderLifetime,
    ::testing::Values(
        LifetimeCase{"a_ledger_load_planning_a_patch",
                     [](Holders &h) { return h.ledger->loadLedgerData(3, *h.currencies); }, freeLedger},
        LifetimeCase{"a_first_ledger_load",
                     [](Holders &h) {
                         h.ledger = std::make_unique<LedgerProvider>(h.db, h.sync);
                         return h.ledger->loadLedgerData(3, *h.currencies);
                     },
                     freeLedger},
        LifetimeCase{"a_saved_entry",
                     [](Holders &h) -> QCoro::Task<void> {
                         co_await h.ledger->addTransaction(entryOf(h.party, "2026-01-05 10:00:00"), *h.currencies);
                     },
                     freeLedger},
        LifetimeCase{"a_deleted_entry",
                     [](Holders &h) { return h.ledger->deleteTransaction(h.entry, 3, *h.currencies); }, freeLedger},
        LifetimeCase{"a_new_category",
                     [](Holders &h) -> QCoro::Task<void> {
                         co_await h.ledger->addCategory(QStringLiteral("Fuel"), 3);
                     },
                     freeLedger},
        LifetimeCase{"a_notes_load", [](Holders &h) { return h.notes->loadNotes(3); }, freeNotes},
        LifetimeCase{"a_saved_note",
                     [](Holders &h) -> QCoro::Task<void> {
                         // A named record: g++ 12 destroys a braced temporary of a co_await twice.
                         NoteModel note{.userId = 3, .title = QStringLiteral("x")};
                         co_await h.notes->addNote(std::move(note));
                     },
                     freeNotes},
        LifetimeCase{"a_deleted_note", [](Holders &h) { return h.notes->deleteNote(h.note, 3); }, freeNotes}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vk::test
