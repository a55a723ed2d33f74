/*
 * Frees a provider while one of its coroutines waits on the database worker, then checks that the
 * coroutine still ends and that the sync hooks hear nothing from it. A semaphore parks the worker
 * inside a job of the test's own, so the provider's job queues behind it and the moment of the
 * free is fixed, not left to timing. The order is hold the worker, start the work, free the
 * holder, release the worker, wait for the end. The ledger and notes cases run as parameters over
 * one fixture; the sign-in cases run in a loop over a sync device.
 */
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/ads_service.h"
#include "app/services/sync_hooks.h"
#include "app/services/sync_service.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"
#include "tests/sync/sync_fixture.h"

#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// Records hook calls in one counter and does no work, so a test can compare `calls` before and
// after a holder is freed. Whichever hook a leftover coroutine reached, the number would move.
class CountingSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override { ++calls; }
    QCoro::Task<void> checkIntegrityAndSync(qint64) override
    {
        ++calls;
        // Makes the body a coroutine; without it the function would have to build and return a
        // task itself.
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

// What a case's start and free functions may touch. The raw pointers are borrowed from the
// fixture, so a case can build a new provider from them; the providers are owned here, so a case
// can free one by resetting it.
struct Holders {
    DBHelper *db = nullptr;
    SyncHooks *sync = nullptr;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<NotesProvider> notes;
    // Row ids filled in by SetUp, for the cases that delete an existing row.
    qint64 party = 0, entry = 0, note = 0;
};

struct LifetimeCase {
    const char *name;
    // Starts the work whose holder is freed while it waits for the database worker.
    std::function<QCoro::Task<void>(Holders &)> start;
    // The holder freed meanwhile.
    std::function<void(Holders &)> free;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const LifetimeCase &c, std::ostream *os) { *os << c.name; }

// Holds a database's worker until released: jobs given to it meanwhile queue behind.
class WorkerHold {
public:
    // Returns once the job is running on the worker, not merely queued, so that work started
    // afterwards is sure to find the worker busy.
    explicit WorkerHold(DBHelper &db) : m_gate(std::make_shared<QSemaphore>())
    {
        // Shared with the job rather than captured by reference: if the wait below gives up, the
        // job may still set the flag after this constructor has returned.
        auto entered = std::make_shared<std::atomic<bool>>(false);
        m_job.emplace(db.getLedger(3, [gate = m_gate, entered](LedgerSnapshot &) {
            entered->store(true);
            // Blocks the worker's thread itself, which is what keeps the later jobs in the queue.
            gate->acquire();
        }));
        // Waits about a second at most (200 turns of 5 ms), so a worker that never starts the job
        // fails the expectation instead of looping for good.
        for (int i = 0; i < 200 && !entered->load(); ++i)
            spin(5ms);
        EXPECT_TRUE(entered->load());
    }
    ~WorkerHold()
    {
        // Must come before the job is run to its end, which would otherwise wait on a worker still
        // blocked at the gate. It also covers a test that leaves its scope without having
        // released.
        release();
        runTask(std::move(*m_job));
    }
    void release()
    {
        // Both freeWhileWaiting and the destructor call this; the flag makes the second call do
        // nothing.
        if (!m_released)
            m_gate->release();
        m_released = true;
    }

private:
    // Owned jointly with the job's lambda, so the semaphore lasts as long as either side needs it.
    std::shared_ptr<QSemaphore> m_gate;
    std::optional<QCoro::Task<LedgerSnapshot>> m_job;
    bool m_released = false;
};

// Frees the holder while `work` waits, then lets the worker go on; the work ends.
void freeWhileWaiting(QCoro::Task<void> &work, WorkerHold &hold, const std::function<void()> &free)
{
    spin(30ms); // the work reaches its wait
    // If the work had already ended, freeing the holder now would prove nothing, so the case fails
    // here.
    EXPECT_FALSE(work.isReady());
    // Freed while the worker is still held. Released first, the work could finish with its holder
    // alive.
    free();
    hold.release();
    // Gives the work about two seconds (400 turns of 5 ms) to end. Work that hangs once its holder
    // is gone shows up as a failure.
    for (int i = 0; i < 400 && !work.isReady(); ++i)
        spin(5ms);
    EXPECT_TRUE(work.isReady());
}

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
        // Inserted newest first, and each turn overwrites `h.entry`, so it ends as the id of the
        // 2026-01-01 entry.
        for (const char *at : {"2026-01-03 10:00:00", "2026-01-02 10:00:00", "2026-01-01 10:00:00"})
            h.entry = runTask(db->insertTransaction(entryOf(h.party, at)));
        h.note = runTask(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("n")}));
    }

    // Members are destroyed in reverse order: the providers in `h` go first, then the hooks and
    // the database they point to, and last the directory with its files. Keep this order when
    // adding a member.
    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::unique_ptr<DBHelper> db;
    CountingSync sync;
    Holders h;
};

TEST_P(HolderLifetime, WorkThatEndsAfterItsHolderIsFreedTouchesNothing)
{
    const LifetimeCase &c = GetParam();
    // Loaded once, so a later load plans a patch on the worker against the lists.
    runTask(h.ledger->loadLedgerData(3, *h.currencies));
    runTask(h.notes->loadNotes(3));
    // Written straight to the database, past the providers, so their loaded lists are now out of
    // date and the next load has a difference to work out.
    runTask(db->insertTransaction(entryOf(h.party, "2026-01-02 12:00:00")));
    runTask(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("m")}));
    const int callsBefore = sync.calls;

    {
        // Declared before `work`, so the task is destroyed first and the hold then drains its own
        // job. A database call run to its end in this scope before the release would wait forever
        // behind the hold.
        WorkerHold hold(*db);
        QCoro::Task<void> work = c.start(h);
        freeWhileWaiting(work, hold, [&] { c.free(h); });
    }
    // A freed holder hands nothing more to the engine.
    EXPECT_EQ(sync.calls, callsBefore);

    // The database and the other holders go on as before.
    LedgerProvider fresh(db.get(), &sync);
    runTask(fresh.loadLedgerData(3, *h.currencies));
    // Four entries exist before the case runs. The deleting case leaves three and the saving case
    // makes five, so at least three fits each case.
    EXPECT_GE(fresh.transactions().size(), 3);
}

// The case names become test names, for which GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Holders, HolderLifetime,
    ::testing::Values(
        LifetimeCase{"a_ledger_load_planning_a_patch",
                     [](Holders &h) { return h.ledger->loadLedgerData(3, *h.currencies); }, freeLedger},
        LifetimeCase{"a_first_ledger_load",
                     [](Holders &h) {
                         // Replaces the loaded provider with a new one, so this load starts with
                         // no earlier lists to patch.
                         h.ledger = std::make_unique<LedgerProvider>(h.db, h.sync);
                         return h.ledger->loadLedgerData(3, *h.currencies);
                     },
                     freeLedger},
        LifetimeCase{"a_saved_entry",
                     [](Holders &h) -> QCoro::Task<void> {
                         // The wrapping coroutine gives the Task<void> that `start` asks for,
                         // whatever the awaited call yields. `h` is a reference to the fixture's
                         // member, which outlives the task.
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

using AuthLifetime = SyncFixture;

// The sign-in holder freed while its work waits on the worker, each kind of wait: the
// work ends touching nothing of it, the engine and the database go on.
TEST_F(AuthLifetime, WorkThatEndsAfterTheSignInHolderIsFreedTouchesNothing)
{
    const QString email = QStringLiteral("owner@example.com");
    const std::function<QCoro::Task<void>(AuthProvider &)> works[] = {
        [](AuthProvider &a) { return a.checkSavedSession(); },
        [](AuthProvider &a) { return a.logout(); },
        [](AuthProvider &a) { return a.reloadCurrentUser(); },
        [](AuthProvider &a) { return a.updateCurrencies(16, 209); },
        [](AuthProvider &a) -> QCoro::Task<void> { co_await a.updateProfile(QStringLiteral("New")); },
        [email](AuthProvider &a) -> QCoro::Task<void> {
            // `email` is read from the lambda object, not from the coroutine's frame, so the
            // lambda must outlive its task. It does, as `works` is declared outside the loop.
            co_await a.login(email, QStringLiteral("1234"), LoginFlags{.autoRestore = false});
        },
    };
    AdsService ads;
    Device device(server);
    for (std::size_t k = 0; k < std::size(works); ++k) {
        SCOPED_TRACE(k);
        // The user and the saved id are written again each turn, because one device serves the
        // whole loop and an earlier case, such as the logout, may have changed them.
        device.addUser(7, email);
        device.prefs->setInt(QStringLiteral("saved_user_id"), 7);
        auto auth = std::make_unique<AuthProvider>(AuthProviderOptions{.db = device.db.get(),
                                                                       .sync = device.sync.get(),
                                                                       .api = device.api.get(),
                                                                       .preferences = device.prefs,
                                                                       .ads = &ads,
                                                                       .passwordCost = PasswordCost::minimum()});
        auth->setCurrentUser(UserModel{.id = 7, .email = email, .name = QStringLiteral("Owner")});
        // Taken after the set-up, so that nothing above has to wait for the held worker.
        WorkerHold hold(*device.db);
        QCoro::Task<void> work = works[k](*auth);
        freeWhileWaiting(work, hold, [&] { auth.reset(); });
    }
    // The database goes on.
    device.addUser(8, QStringLiteral("other@example.com"));
    // Reading the new user back shows that the worker still serves jobs after the frees.
    EXPECT_TRUE(run(device.db->getUserById(8)));
}

} // namespace
} // namespace vk::test
