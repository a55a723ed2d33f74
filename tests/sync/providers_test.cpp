/*
 * Drives the currency, ledger and notes holders over a real DBHelper in a temporary folder, with a
 * recorder in place of the sync engine. Table cases check what one write does to the mutation
 * count, the change signal and the engine calls. The state tests compare a holder's lists after
 * many writes with those of a holder freshly loaded from the same database. The currency tests add
 * a FakeServer, to cover a refresh that succeeds, one that fails and one whose holder is destroyed
 * before the answer.
 */
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/api_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/sync_hooks.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// Records what the holders ask of the engine, in order.
class RecordingSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64 userId) override { calls.append(QStringLiteral("schedule(%1)").arg(userId)); }
    QCoro::Task<void> checkIntegrityAndSync(qint64 userId) override
    {
        calls.append(QStringLiteral("check(%1)").arg(userId));
        co_return;
    }
    QCoro::Task<void> immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId) override
    {
        calls.append(QStringLiteral("upsert(%1#%2,%3)").arg(table).arg(id).arg(userId));
        rows.append(row);
        co_return;
    }
    QCoro::Task<void> immediateDelete(qint64 id, QString table, qint64 userId) override
    {
        // The id-only form has a prefix of its own, so a holder that used it would fail the cases
        // that expect "delete(", the form that also carries a uuid.
        calls.append(QStringLiteral("delete-by-id(%1#%2,%3)").arg(table).arg(id).arg(userId));
        co_return;
    }
    QCoro::Task<void> immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId) override
    {
        calls.append(QStringLiteral("delete(%1#%2,%3)").arg(table).arg(id).arg(userId));
        // Holds one uuid per table, the latest; a table case deletes a single row, so nothing is
        // overwritten there.
        deleted.insert(table, uuid);
        co_return;
    }
    QStringList calls;
    QHash<QString, QString> deleted; // table -> uuid the delete named
    QList<RowMap> rows;
};

// Gives each test its own database folder, preferences and recorder. Members are destroyed in
// reverse order of declaration, so the holders go before the recorder and the database whose raw
// pointers they were given, and the folder goes last. Keep that order when adding members.
class Holders : public ::testing::Test {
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
        // Has no API client, so it works from the database; the tests that need a server build a
        // provider of their own.
        currencies = std::make_unique<CurrencyProvider>(db.get(), nullptr);
        ledger = std::make_unique<LedgerProvider>(db.get(), &sync);
        notes = std::make_unique<NotesProvider>(db.get(), &sync);
    }

    // Waits up to twice the default limit of runTask; a task that takes longer fails the test and
    // throws.
    template <class T>
    static T run(QCoro::Task<T> task)
    {
        return runTask(std::move(task), 20s);
    }
    static void run(QCoro::Task<void> task) { runTask(std::move(task), 20s); }

    QTemporaryDir dir;
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::unique_ptr<DBHelper> db;
    RecordingSync sync;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<NotesProvider> notes;
};

// One write operation and the traces it must leave. The fixture is built anew for each case, so
// cases do not depend on their order.
struct HolderCase {
    const char *name;
    // Runs the operation on a ledger that holds one synced party (id P), entry (id T),
    // category (id C) and note (id N) of user 3; answers the id the engine should name.
    std::function<qint64(Holders &, qint64 P, qint64 T, qint64 C, qint64 N)> op;
    // How many times the holder under test emits changed during the operation.
    int notifications;
    QStringList expectedCalls; // "%id" stands for the answered id
    // Picks the holder whose count and signals are checked: notes when true, otherwise the ledger.
    bool notesHolder = false;
};

class HolderOperations : public Holders, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HolderOperations, CountNotifyAndHandTheRowToTheEngine)
{
    const HolderCase &c = GetParam();
    // The seed rows go in through db, past the holders, so they leave no engine calls in the
    // recorder and the comparison below sees those of the operation alone.
    const qint64 party = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Rahim")}));
    const qint64 entry = run(db->insertTransaction(TransactionModel{
        .userId = 3, .partyId = party, .transDatetime = QStringLiteral("2026-01-01 10:00:00"), .credit = 10}));
    const qint64 cat = run(db->insertCategory(CategoryModel{.userId = 3, .name = QStringLiteral("Food")}));
    const qint64 note = run(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("n")}));
    const int before = c.notesHolder ? notes->mutationCount() : ledger->mutationCount();
    int ledgerSignals = 0;
    int notesSignals = 0;
    QObject::connect(ledger.get(), &LedgerProvider::changed, [&ledgerSignals] { ++ledgerSignals; });
    QObject::connect(notes.get(), &NotesProvider::changed, [&notesSignals] { ++notesSignals; });

    // A delete names the row by the uuid it had: afterwards its id may hold another row.
    QHash<QString, QString> uuidBefore;
    // All four rows are noted, whichever one the operation touches. A missing uuid is kept as an
    // empty string, which the non-empty check below would catch if that row were deleted.
    const QList<std::pair<QString, qint64>> rowsBefore{{QStringLiteral("parties"), party},
                                                       {QStringLiteral("transactions"), entry},
                                                       {QStringLiteral("categories"), cat},
                                                       {QStringLiteral("notes"), note}};
    for (const auto &[table, rowId] : rowsBefore)
        uuidBefore.insert(table, run(db->getRowById(table, rowId))->value(QStringLiteral("uuid")).textForm().value_or(QString()));

    const qint64 id = c.op(*this, party, entry, cat, note);

    // One operation raises the count by exactly one, even where changed is emitted twice.
    EXPECT_EQ((c.notesHolder ? notes->mutationCount() : ledger->mutationCount()) - before, 1);
    EXPECT_EQ(c.notesHolder ? notesSignals : ledgerSignals, c.notifications);
    QStringList expected;
    // Works on a copy because replace edits the string in place. With an answered id of 7,
    // "upsert(notes#%id,3)" becomes "upsert(notes#7,3)".
    for (QString call : c.expectedCalls)
        expected.append(call.replace(QStringLiteral("%id"), QString::number(id)));
    // Whole lists are compared, so a call too many or in the wrong order fails as well as a
    // missing one.
    EXPECT_EQ(sync.calls, expected);
    // Filled by the delete cases only; for the others the loop has nothing to visit.
    for (auto it = sync.deleted.cbegin(); it != sync.deleted.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty());
        EXPECT_EQ(it.value(), uuidBefore.value(it.key())) << it.key().toStdString();
    }
    // What goes to the engine is the server form of the stored row: no sync status.
    for (const RowMap &row : sync.rows) {
        EXPECT_FALSE(row.contains(QStringLiteral("sync_status")));
        // For an add this is the id the database gave the row, so the engine must receive the row
        // as stored and not the model passed in, which had no id.
        EXPECT_EQ(row.value(QStringLiteral("id")), RowValue(id));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HolderOperations,
    ::testing::Values(
        HolderCase{"AddParty",
                   [](Holders &h, qint64, qint64, qint64, qint64) {
                       // The new id is known only from the answer, so the case returns it to fill
                       // "%id" in the expected calls.
                       return Holders::run(h.ledger->addParty(PartyModel{.userId = 3, .name = QStringLiteral("Karim")}, *h.currencies));
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(parties#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"UpdateParty",
                   [](Holders &h, qint64 p, qint64, qint64, qint64) {
                       // The row keeps its id in an update, so the case answers the id it was
                       // given.
                       Holders::run(h.ledger->updateParty(PartyModel{.id = p, .userId = 3, .name = QStringLiteral("X")},
                                                 *h.currencies));
                       return p;
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(parties#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"DeleteParty",
                   [](Holders &h, qint64 p, qint64, qint64, qint64) {
                       Holders::run(h.ledger->deleteParty(p, 3, *h.currencies));
                       return p;
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("delete(parties#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"AddTransaction",
                   [](Holders &h, qint64 p, qint64, qint64, qint64) {
                       return Holders::run(h.ledger->addTransaction(
                           TransactionModel{.userId = 3, .partyId = p, .transDatetime = QStringLiteral("2026-02-01 10:00:00")},
                           *h.currencies));
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(transactions#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"DeleteTransaction",
                   [](Holders &h, qint64, qint64 t, qint64, qint64) {
                       Holders::run(h.ledger->deleteTransaction(t, 3, *h.currencies));
                       return t;
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("delete(transactions#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"AddCategoryStartsNoRunOfItsOwn",
                   [](Holders &h, qint64, qint64, qint64, qint64) { return Holders::run(h.ledger->addCategory(QStringLiteral("Fuel"), 3)); },
                   1, {QStringLiteral("upsert(categories#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"UpdateCategory",
                   [](Holders &h, qint64, qint64, qint64 c, qint64) {
                       // Category writes expect one signal and no check call, while party, entry
                       // and note writes expect two signals and a check before the row is handed
                       // over.
                       Holders::run(h.ledger->updateCategory(CategoryModel{.id = c, .userId = 3, .name = QStringLiteral("Meals")}, 3));
                       return c;
                   },
                   1, {QStringLiteral("upsert(categories#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"DeleteCategory",
                   [](Holders &h, qint64, qint64, qint64 c, qint64) {
                       Holders::run(h.ledger->deleteCategory(c, 3));
                       return c;
                   },
                   1, {QStringLiteral("delete(categories#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"AddNote",
                   [](Holders &h, qint64, qint64, qint64, qint64) {
                       // The note cases end with true, which turns the count and signal checks to
                       // the notes holder; the ledger's counter is not looked at for them.
                       return Holders::run(h.notes->addNote(NoteModel{.userId = 3, .title = QStringLiteral("new")}));
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(notes#%id,3)"), QStringLiteral("schedule(3)")}, true},
        HolderCase{"UpdateNote",
                   [](Holders &h, qint64, qint64, qint64, qint64 n) {
                       Holders::run(h.notes->updateNote(NoteModel{.id = n, .userId = 3, .title = QStringLiteral("edited")}));
                       return n;
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(notes#%id,3)"), QStringLiteral("schedule(3)")}, true},
        HolderCase{"DeleteNote",
                   [](Holders &h, qint64, qint64, qint64, qint64 n) {
                       Holders::run(h.notes->deleteNote(n, 3));
                       return n;
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("delete(notes#%id,3)"), QStringLiteral("schedule(3)")}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Totals are summed per party from the entries: party A gets credits of 10.10 and 20.20 and two
// debits of 1, party B gets nothing.
TEST_F(Holders, LoadSumsPartiesAndKeepsArchivedOnes)
{
    const qint64 a = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("A"), .archive = 1}));
    const qint64 b = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("B")}));
    for (double credit : {10.10, 20.20})
        run(db->insertTransaction(TransactionModel{.userId = 3,
                                                   .partyId = a,
                                                   .transDatetime = QStringLiteral("2026-01-01 00:00:00"),
                                                   .credit = credit,
                                                   .debit = 1}));
    // This entry has no party. Its debit of 99 must not end up in a party's total, which the zero
    // sum of B and the debit of 2 for A both confirm.
    run(db->insertTransaction(
        TransactionModel{.userId = 3, .transDatetime = QStringLiteral("2026-01-02 00:00:00"), .debit = 99}));

    run(ledger->loadLedgerData(3, *currencies));
    ASSERT_EQ(ledger->parties().size(), 2);
    EXPECT_EQ(ledger->parties()[0].id, a);
    // EXPECT_DOUBLE_EQ tolerates the rounding of the binary sum, where a plain comparison with
    // 30.30 could fail.
    EXPECT_DOUBLE_EQ(ledger->parties()[0].totalCredit, 30.30);
    EXPECT_DOUBLE_EQ(ledger->parties()[0].totalDebit, 2);
    EXPECT_EQ(ledger->parties()[1].totalCredit + ledger->parties()[1].totalDebit, 0);
    EXPECT_EQ(ledger->categories().size(), 8); // the defaults of a new user
    EXPECT_EQ(ledger->getTransactionsForParty(a).size(), 2);
    EXPECT_TRUE(ledger->getTransactionsForParty(b).isEmpty());
    // Loading is not a write, so it must leave the mutation count alone.
    EXPECT_EQ(ledger->mutationCount(), 0);
}

TEST_F(Holders, TogglesFlipOnlyTheKnownValue)
{
    // Expected results for a stored flag. The value 2 tells the two rules apart: archive turns 0
    // into 1 and 2 into 0, while pin turns 1 into 0 and 2 into 1.
    struct Toggle {
        qint64 from;
        qint64 archiveTo;
        qint64 pinTo;
    };
    for (const Toggle t : {Toggle{0, 1, 1}, Toggle{1, 0, 0}, Toggle{2, 0, 1}}) {
        const PartyModel party{.userId = 3, .name = QStringLiteral("P"), .archive = t.from};
        const qint64 partyId = run(db->insertParty(party));
        // The model was built before the insert and has no id yet, so the copy adds the one the
        // database answered; without it the toggle could not name the row.
        run(ledger->toggleArchiveParty(party.copyWith({.id = partyId}), *currencies));
        // Reads the row back from the database, so the check covers what was stored and not just
        // the holder's list.
        EXPECT_EQ(PartyModel::fromMap(*run(db->getRowById(QStringLiteral("parties"), partyId))).archive, t.archiveTo)
            << "archive from " << t.from;

        const NoteModel note{.userId = 3, .title = QStringLiteral("n"), .pined = t.from};
        const qint64 noteId = run(db->insertNote(note));
        run(notes->togglePinNote(note.copyWith({.id = noteId})));
        EXPECT_EQ(NoteModel::fromMap(*run(db->getRowById(QStringLiteral("notes"), noteId))).pined, t.pinTo)
            << "pin from " << t.from;
    }
}

// The count goes up before the write is tried and stays up when it throws, but no signal is
// emitted and the engine is asked for nothing.
TEST_F(Holders, DatabaseFailureKeepsTheCountRaisedAndStopsTheRest)
{
    // A regular file where the database folder should be: every open fails.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A helper of its own, so the fixture's working database stays untouched; the currencies
    // passed below still belong to the fixture.
    DBHelper broken(DBHelperOptions{.candidateDirs = [blocked] { return QStringList{blocked}; },
                                    .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                    .clock = nullptr,
                                    .preferences = prefs});
    LedgerProvider holder(&broken, &sync);
    int signalsSeen = 0;
    QObject::connect(&holder, &LedgerProvider::changed, [&signalsSeen] { ++signalsSeen; });

    EXPECT_THROW(run(holder.addTransaction(TransactionModel{.userId = 3}, *currencies)), DatabaseError);
    EXPECT_EQ(holder.mutationCount(), 1);
    EXPECT_EQ(signalsSeen, 0);
    EXPECT_TRUE(sync.calls.isEmpty());
}

// After every kind of write the holders hold what a fresh holder reads from the file.
class HolderState : public Holders {
public:
    // Loads new holders from the same database and compares list by list, order included. The
    // label names the step in the failure output. Call it after each group of writes: it also
    // moves the snapshot used by expectEditsLeadHere forward.
    void expectAsFullReload(const char *after)
    {
        SCOPED_TRACE(after);
        // Shares the recorder, so this load adds its own calls to sync.calls; a test that checks
        // those calls has to clear them first or not use this function.
        LedgerProvider fresh(db.get(), &sync);
        run(fresh.loadLedgerData(3, *currencies));
        EXPECT_EQ(ledger->categories(), fresh.categories());
        EXPECT_EQ(ledger->parties(), fresh.parties());
        EXPECT_EQ(ledger->transactions(), fresh.transactions());
        NotesProvider freshNotes(db.get(), &sync);
        run(freshNotes.loadNotes(3));
        EXPECT_EQ(notes->notes(), freshNotes.notes());
        expectEditsLeadHere();
    }

    // The holder's edits, made to the entries it had when last looked at, leave every
    // entry they do not name where it is now; a list that follows them is the holder's.
    void expectEditsLeadHere()
    {
        const QList<TransactionModel> &now = ledger->transactions();
        // Cleared on each call, so it speaks only of the step just checked: it turns true when the
        // holder can list its edits since the last look and that list is not empty.
        editedInPlace = false;
        // Nothing is replayed on the first call, when seenRevision is still 0 and there is no
        // snapshot, or when the holder gives no edit list for that revision.
        if (const auto edits = ledger->entryEditsSince(seenRevision); edits && seenRevision != 0) {
            editedInPlace = !edits->isEmpty();
            // Each known entry starts out filled. An edit blanks or removes its slot, so the slots
            // still filled at the end are the entries the edits claim not to have touched.
            QList<std::optional<TransactionModel>> replayed(seen.cbegin(), seen.cend());
            for (const EntryEdit &e : *edits) {
                // An insert may point just past the end, the other edits may not: with 4 entries,
                // index 4 is valid for Insert but 3 is the highest for Remove and Replace. Indexes
                // refer to the list as left by the edits before. A failed assertion leaves this
                // function only, and the test goes on.
                ASSERT_LE(e.index, replayed.size() - (e.kind == EntryEdit::Insert ? 0 : 1));
                switch (e.kind) {
                case EntryEdit::Insert: replayed.insert(e.index, std::nullopt); break;
                case EntryEdit::Remove: replayed.removeAt(e.index); break;
                case EntryEdit::Replace: replayed[e.index].reset(); break;
                }
            }
            // Sizes must agree before the slots are compared by index. For example, entries A, B,
            // C with Remove 1 and then Insert 0 replay to blank, A, C, so the current list must
            // have three entries with A and C at places 1 and 2.
            ASSERT_EQ(replayed.size(), now.size());
            for (qsizetype i = 0; i < now.size(); ++i) {
                if (replayed[i]) {
                    EXPECT_EQ(*replayed[i], now[i]) << "entry " << i;
                }
            }
        }
        // A copy of its own: the holder's list changes in place.
        seen = QList<TransactionModel>(now.cbegin(), now.cend());
        // Stored together with the snapshot, since the next replay starts from that list and asks
        // for the edits after this revision.
        seenRevision = ledger->entriesRevision();
    }

    QList<TransactionModel> seen;
    quint64 seenRevision = 0;
    // Lets a test demand that a write was reported as edits, which equality with a full reload
    // alone would not show.
    bool editedInPlace = false;

    std::optional<TransactionModel> findEntry(qint64 id) const { return findById(ledger->transactions(), id); }

    // Returns a copy, so a test can change fields and pass the result to an update without
    // touching the holder's list. An id that is not in the list gives nullopt; the callers here
    // dereference at once and rely on the entry being there.
    template <class T>
    static std::optional<T> findById(const QList<T> &list, qint64 id)
    {
        for (const T &item : list)
            if (item.id == id)
                return item;
        return std::nullopt;
    }

    // Builds an entry of user 3, the user the whole fixture loads; an empty party makes an entry
    // that belongs to none.
    TransactionModel entry(std::optional<qint64> party, const char *at, double credit, double debit = 0)
    {
        return TransactionModel{.userId = 3, .partyId = party, .transDatetime = QString::fromLatin1(at),
                                .credit = credit, .debit = debit};
    }
};

// One long story on a single database: each step starts from what the steps before left, so moving
// or removing one changes what the later ones meet.
TEST_F(HolderState, EveryKindOfWriteLeavesWhatAFullReloadGives)
{
    const qint64 a = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Rahim"), .currencyId = 16}));
    const qint64 b = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Karim"), .currencyId = 207}));
    const qint64 food = run(db->insertCategory(CategoryModel{.userId = 3, .name = QStringLiteral("Food")}));
    // Equal dates: the order among them is the ids'.
    for (const char *at : {"2026-01-02 10:00:00", "2026-01-02 10:00:00", "2026-01-01 09:00:00"})
        run(db->insertTransaction(entry(a, at, 10.10, 0.20)));
    // Together with the next entry this covers a second party with a category and an entry with
    // neither.
    run(db->insertTransaction(entry(b, "2026-01-03 08:00:00", 0.30, 5).copyWith({.categoryId = food})));
    run(db->insertTransaction(entry(std::nullopt, "2026-01-02 10:00:00", 7)));
    const qint64 note = run(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("first")}));
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    // Takes the first snapshot, so there are no earlier edits to replay and editedInPlace is not
    // asked about.
    expectAsFullReload("the first load");

    // Three entries already have this exact date, so the place of the new one depends on how the
    // holder orders equal dates; a wrong guess shows up against the reload.
    const qint64 added = run(ledger->addTransaction(entry(a, "2026-01-02 10:00:00", 0.10), *currencies));
    expectAsFullReload("an entry added among equal dates");
    EXPECT_TRUE(editedInPlace);
    // Dated before all the others, so it belongs at the opposite end of the date order from the
    // newest entry.
    run(ledger->addTransaction(entry(b, "2025-12-31 23:59:59", 0, 0.70).copyWith({.categoryId = food}), *currencies));
    expectAsFullReload("an older entry added");
    EXPECT_TRUE(editedInPlace);
    const TransactionModel moved = *findEntry(added);
    // No check follows this update, so the next one must replay the edits of both updates from a
    // single snapshot.
    run(ledger->updateTransaction(moved.copyWith({.partyId = b}), *currencies));
    // Looked up again after the move: starting from the older copy would write the entry back to
    // party a.
    TransactionModel redated = *findEntry(added);
    redated.transDatetime = QStringLiteral("2027-05-05 05:05:05");
    run(ledger->updateTransaction(redated, *currencies));
    expectAsFullReload("an entry moved to another party and date");
    EXPECT_TRUE(editedInPlace);
    // Takes whichever entry stands last, so the edit lands on the final index of the list, the
    // edge of the range for a removal.
    run(ledger->deleteTransaction(ledger->transactions().last().id.value_or(0), 3, *currencies));
    expectAsFullReload("an entry deleted");
    EXPECT_TRUE(editedInPlace);

    const qint64 c = run(ledger->addParty(PartyModel{.userId = 3, .name = QStringLiteral("Abdul"), .currencyId = 16},
                                          *currencies));
    // Changes the name and the currency at once, so both the party's own fields and what depends
    // on its currency must match a fresh load.
    PartyModel renamed = *findById(ledger->parties(), a);
    renamed.name = QStringLiteral("Rahim & Sons");
    renamed.currencyId = 207;
    run(ledger->updateParty(renamed, *currencies));
    // Archives or restores whichever party stands first after the rename; the result is judged by
    // the comparison, not by a fixed value.
    run(ledger->toggleArchiveParty(ledger->parties()[0], *currencies));
    expectAsFullReload("parties added, renamed, archived");

    CategoryModel meals = *findById(ledger->categories(), food);
    meals.name = QStringLiteral("Meals");
    run(ledger->updateCategory(meals, 3));
    run(ledger->addCategory(QStringLiteral("Fuel"), 3));
    run(ledger->loadLedgerData(3, *currencies));
    expectAsFullReload("a category renamed");

    // What a run writes: marks, pulled rows with the server's stamps, currencies.
    run(db->markRowsAsSyncedByUuid(QStringLiteral("transactions"), QStringList{ledger->transactions()[0].uuid}));
    // Written past the ledger with the server's stamps kept, as a pull would do it. The holder is
    // not told here, so its lists are compared only after the loads further down.
    run(db->insertTransaction(entry(c, "2026-02-02 02:02:02", 3).copyWith({.updatedAt = QStringLiteral("2026-02-02T00:00:00.000Z"),
                                                                          .syncStatus = QStringLiteral("synced")}),
                              {.keepServerStamps = true}));
    PartyModel pulled = *findById(ledger->parties(), c);
    pulled.name = QStringLiteral("Abdul Store");
    run(db->updateParty(pulled, {.keepServerStamps = true}));
    // The full list is read, one symbol changed and everything written back, so the other
    // currencies are rewritten with the values they had.
    QList<CurrencyModel> all = run(db->getAllCurrencies());
    for (CurrencyModel &cur : all)
        if (cur.id == 207)
            cur.currencySymbol = QStringLiteral("AED");
    run(db->upsertCurrencies(all));
    run(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("pulled"), .pined = 1}, {.keepServerStamps = true}));
    // Unlike after the holder's own entry edits, editedInPlace is not checked here: a reload after
    // outside writes need only give the right lists, not describe them as edits.
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    expectAsFullReload("a pull");

    // Party b had received three entries by now, and at most one of them was deleted above, so
    // this single call takes several entries out of the list and the replay has to follow them
    // all.
    run(ledger->deleteParty(b, 3, *currencies));
    expectAsFullReload("a party deleted with its entries");
    EXPECT_TRUE(editedInPlace);

    const qint64 n2 = run(notes->addNote(NoteModel{.userId = 3, .title = QStringLiteral("second")}));
    run(notes->togglePinNote(*findById(notes->notes(), n2)));
    // Removes the note from the start of the test, while the pinned second one and the pulled one
    // stay to be compared.
    run(notes->deleteNote(note, 3));
    expectAsFullReload("notes added, pinned, deleted");

    // All four rows share the id 300001, which is allowed because ids count per table, and the
    // entry refers to the restored party and category by that number.
    run(db->restoreUserData({CategoryModel{.id = 300001, .userId = 3, .name = QStringLiteral("Restored")}},
                            {NoteModel{.id = 300001, .userId = 3, .title = QStringLiteral("restored")}},
                            {PartyModel{.id = 300001, .userId = 3, .name = QStringLiteral("Back")}},
                            {entry(300001, "2026-03-03 03:03:03", 4).copyWith({.id = 300001, .categoryId = 300001})}, 3));
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    expectAsFullReload("a restore");

    run(db->clearDeviceCache());
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    expectAsFullReload("the sign-out wipe");
    // Needed beside the comparison, which would also pass if the wipe had left the same entries in
    // the holder and the database.
    EXPECT_TRUE(ledger->transactions().isEmpty());
}

// A load with no relevant write since the last one must keep the lists it has, yet still behave as
// a load towards listeners and the engine.
TEST_F(HolderState, ReloadAfterNothingWasWrittenKeepsTheLoadedLists)
{
    const qint64 a = run(db->insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Rahim")}));
    run(db->insertTransaction(entry(a, "2026-01-02 10:00:00", 10)));
    run(db->insertNote(NoteModel{.userId = 3, .title = QStringLiteral("n")}));
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    // The addresses of the list data are kept because equal contents could also come from a
    // rebuilt list; an unchanged address shows that the holder kept its storage. The pointers are
    // only compared, not read.
    const TransactionModel *entries = ledger->transactions().constData();
    const NoteModel *noteList = notes->notes().constData();
    int signalsSeen = 0;
    QObject::connect(ledger.get(), &LedgerProvider::changed, [&signalsSeen] { ++signalsSeen; });
    // Drops the calls made by the loads above, so the list checked below starts with the second
    // round.
    sync.calls.clear();

    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    EXPECT_EQ(ledger->transactions().constData(), entries);
    EXPECT_EQ(notes->notes().constData(), noteList);
    // Still a reload to its listeners and the engine.
    EXPECT_EQ(signalsSeen, 2);
    // One check comes from each holder, while the signal count above is the ledger's alone. The
    // extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(sync.calls, (QStringList{QStringLiteral("check(3)"), QStringLiteral("check(3)")}));

    // A write elsewhere in the file (the user row) leaves the ledger's lists as they are.
    run(db->insertUser(UserModel{.id = 3, .email = QStringLiteral("a@b.c"), .name = QStringLiteral("A")}));
    run(ledger->loadLedgerData(3, *currencies));
    run(notes->loadNotes(3));
    EXPECT_EQ(ledger->transactions().constData(), entries);
    EXPECT_EQ(notes->notes().constData(), noteList);
}

// Walks from the seeded rows through an unknown id to a server answer and then a server failure;
// the last part relies on the rate stored by the successful refresh.
TEST_F(Holders, CurrenciesFallBackAndRefreshFromTheServer)
{
    run(currencies->loadCurrencies());
    // Stops the test if either currency is missing, since the lines below dereference both.
    ASSERT_TRUE(currencies->primaryCurrency() && currencies->secendCurrency());
    EXPECT_EQ(currencies->primaryCurrency()->id, 16);
    EXPECT_EQ(currencies->secendCurrency()->id, 207);
    EXPECT_FALSE(currencies->primaryCurrency()->phoneCode.isEmpty()); // the seeded row, not the fallback

    // No row has this id, so the provider must answer with its built-in primary currency instead
    // of none.
    run(currencies->loadCurrencies({.primaryId = 999999, .secendId = std::nullopt}));
    EXPECT_EQ(currencies->primaryCurrency(), CurrencyProvider::builtInPrimary());

    FakeServer server;
    auto config = std::make_shared<RemoteConfigService>(RemoteConfigOptions{
        .preferences = prefs,
        .configUrl = server.remoteConfigUrl(),
        .timings = RemoteConfigTimings{.requestLimit = 300ms, .retryPause = 20ms, .refreshLimit = 500ms}});
    ApiClient api(ApiClientOptions{.preferences = prefs,
                                   .deployment = server.deploymentSettings(),
                                   .timings = ApiTimings{.requestLimit = 2s, .retryPause = 20ms, .backupLimit = 2s},
                                   .remoteConfig = config});
    // A separate provider with an API client on the same database; the fixture's own has none and
    // could not refresh.
    CurrencyProvider fromServer(db.get(), &api);
    // The rate is sent as text, "125.5", and must arrive as the number 125.5 in the currency and
    // in the pair rate.
    server.insertRow(QStringLiteral("currencies"),
                     RowMap{{QStringLiteral("id"), 209},
                            {QStringLiteral("country_name"), QStringLiteral("United States")},
                            {QStringLiteral("country_code"), QStringLiteral("US")},
                            {QStringLiteral("currency_code"), QStringLiteral("USD")},
                            {QStringLiteral("currency_name"), QStringLiteral("US Dollar")},
                            {QStringLiteral("currency_symbol"), QStringLiteral("$")},
                            {QStringLiteral("exchange_rate"), QStringLiteral("125.5")},
                            {QStringLiteral("status"), QStringLiteral("active")}});
    // Starts before the refresh, so the empty check covers it, and lives on to catch the failure
    // line of the second one.
    LogCapture log;
    run(fromServer.refreshFromServer(16, 209));
    EXPECT_DOUBLE_EQ(fromServer.secendCurrency()->exchangeRate, 125.5);
    EXPECT_DOUBLE_EQ(fromServer.pairRate(), 125.5);
    EXPECT_TRUE(log.lines().isEmpty());

    // No answer: the cached list is used and the failure is written.
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("currencies"), FakeFault::httpStatus(500));
    run(fromServer.refreshFromServer(16, 209));
    // Compares only the start of the line, because the error text after it is not part of what is
    // tested.
    EXPECT_EQ(log.startingWith(QStringLiteral("[Currency] Server refresh failed, using cached list: ")).size(), 1);
    // The rate of the earlier refresh is still there, so a failed one falls back without losing
    // the stored values.
    EXPECT_DOUBLE_EQ(fromServer.secendCurrency()->exchangeRate, 125.5);
}

TEST_F(Holders, ACurrencyRefreshThatAnswersAfterItsHolderIsGoneTouchesNothing)
{
    // The dashboard leaves its refresh running; the holder may go before the answer.
    FakeServer server;
    // The delay leaves time to destroy the holder between the request and its answer, while
    // staying well under the client's request limit of 2 seconds.
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("currencies"), FakeFault::delayed(300ms));
    ApiClient api(ApiClientOptions{.preferences = prefs,
                                   .deployment = server.deploymentSettings(),
                                   .timings = ApiTimings{.requestLimit = 2s, .retryPause = 20ms, .backupLimit = 2s},
                                   .remoteConfig = nullptr});
    auto holder = std::make_unique<CurrencyProvider>(db.get(), &api);
    // The task is kept in a variable and not awaited, so the test can destroy the holder while it
    // is pending and ask at the end whether it finished.
    QCoro::Task<void> refresh = holder->refreshFromServer(16, 207);
    // Turns the event loop until the server has seen the request, for at most 100 rounds of 50 ms,
    // about 5 seconds. Destroying the holder earlier would not test an answer that is under way.
    for (int i = 0; i < 100 && server.requestCount(QStringLiteral("GetAllRows")) == 0; ++i)
        spin(50ms);
    ASSERT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 1);
    // Only the holder goes; the API client, the server and the database stay alive until the
    // refresh has ended.
    holder.reset();
    spin(700ms); // the answer arrives and the refresh ends; the sanitizer build sees any use of the old holder
    // Shows that the refresh came to its end without its holder instead of staying suspended.
    EXPECT_TRUE(refresh.isReady());
}

} // namespace
} // namespace vk::test
