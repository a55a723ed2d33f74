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
        calls.append(QStringLiteral("delete-by-id(%1#%2,%3)").arg(table).arg(id).arg(userId));
        co_return;
    }
    QCoro::Task<void> immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId) override
    {
        calls.append(QStringLiteral("delete(%1#%2,%3)").arg(table).arg(id).arg(userId));
        deleted.insert(table, uuid);
        co_return;
    }
    QStringList calls;
    QHash<QString, QString> deleted; // table -> uuid the delete named
    QList<RowMap> rows;
};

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
        currencies = std::make_unique<CurrencyProvider>(db.get(), nullptr);
        ledger = std::make_unique<LedgerProvider>(db.get(), &sync);
        notes = std::make_unique<NotesProvider>(db.get(), &sync);
    }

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

struct HolderCase {
    const char *name;
    // Runs the operation on a ledger that holds one synced party (id P), entry (id T),
    // category (id C) and note (id N) of user 3; answers the id the engine should name.
    std::function<qint64(Holders &, qint64 P, qint64 T, qint64 C, qint64 N)> op;
    int notifications;
    QStringList expectedCalls; // "%id" stands for the answered id
    bool notesHolder = false;
};

class HolderOperations : public Holders, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HolderOperations, CountNotifyAndHandTheRowToTheEngine)
{
    const HolderCase &c = GetParam();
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
    const QList<std::pair<QString, qint64>> rowsBefore{{QStringLiteral("parties"), party},
                                                       {QStringLiteral("transactions"), entry},
                                                       {QStringLiteral("categories"), cat},
                                                       {QStringLiteral("notes"), note}};
    for (const auto &[table, rowId] : rowsBefore)
        uuidBefore.insert(table, run(db->getRowById(table, rowId))->value(QStringLiteral("uuid")).textForm().value_or(QString()));

    const qint64 id = c.op(*this, party, entry, cat, note);

    EXPECT_EQ((c.notesHolder ? notes->mutationCount() : ledger->mutationCount()) - before, 1);
    EXPECT_EQ(c.notesHolder ? notesSignals : ledgerSignals, c.notifications);
    QStringList expected;
    for (QString call : c.expectedCalls)
        expected.append(call.replace(QStringLiteral("%id"), QString::number(id)));
    EXPECT_EQ(sync.calls, expected);
    for (auto it = sync.deleted.cbegin(); it != sync.deleted.cend(); ++it) {
        EXPECT_FALSE(it.value().isEmpty());
        EXPECT_EQ(it.value(), uuidBefore.value(it.key())) << it.key().toStdString();
    }
    // What goes to the engine is the server form of the stored row: no sync status.
    for (const RowMap &row : sync.rows) {
        EXPECT_FALSE(row.contains(QStringLiteral("sync_status")));
        EXPECT_EQ(row.value(QStringLiteral("id")), RowValue(id));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HolderOperations,
    ::testing::Values(
        HolderCase{"AddParty",
                   [](Holders &h, qint64, qint64, qint64, qint64) {
                       return Holders::run(h.ledger->addParty(PartyModel{.userId = 3, .name = QStringLiteral("Karim")}, *h.currencies));
                   },
                   2, {QStringLiteral("check(3)"), QStringLiteral("upsert(parties#%id,3)"), QStringLiteral("schedule(3)")}},
        HolderCase{"UpdateParty",
                   [](Holders &h, qint64 p, qint64, qint64, qint64) {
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
    run(db->insertTransaction(
        TransactionModel{.userId = 3, .transDatetime = QStringLiteral("2026-01-02 00:00:00"), .debit = 99}));

    run(ledger->loadLedgerData(3, *currencies));
    ASSERT_EQ(ledger->parties().size(), 2);
    EXPECT_EQ(ledger->parties()[0].id, a);
    EXPECT_DOUBLE_EQ(ledger->parties()[0].totalCredit, 30.30);
    EXPECT_DOUBLE_EQ(ledger->parties()[0].totalDebit, 2);
    EXPECT_EQ(ledger->parties()[1].totalCredit + ledger->parties()[1].totalDebit, 0);
    EXPECT_EQ(ledger->categories().size(), 8); // the defaults of a new user
    EXPECT_EQ(ledger->getTransactionsForParty(a).size(), 2);
    EXPECT_TRUE(ledger->getTransactionsForParty(b).isEmpty());
    EXPECT_EQ(ledger->mutationCount(), 0);
}

TEST_F(Holders, TogglesFlipOnlyTheKnownValue)
{
    struct Toggle {
        qint64 from;
        qint64 archiveTo;
        qint64 pinTo;
    };
    for (const Toggle t : {Toggle{0, 1, 1}, Toggle{1, 0, 0}, Toggle{2, 0, 1}}) {
        const PartyModel party{.userId = 3, .name = QStringLiteral("P"), .archive = t.from};
        const qint64 partyId = run(db->insertParty(party));
        run(ledger->toggleArchiveParty(party.copyWith({.id = partyId}), *currencies));
        EXPECT_EQ(PartyModel::fromMap(*run(db->getRowById(QStringLiteral("parties"), partyId))).archive, t.archiveTo)
            << "archive from " << t.from;

        const NoteModel note{.userId = 3, .title = QStringLiteral("n"), .pined = t.from};
        const qint64 noteId = run(db->insertNote(note));
        run(notes->togglePinNote(note.copyWith({.id = noteId})));
        EXPECT_EQ(NoteModel::fromMap(*run(db->getRowById(QStringLiteral("notes"), noteId))).pined, t.pinTo)
            << "pin from " << t.from;
    }
}

TEST_F(Holders, DatabaseFailureKeepsTheCountRaisedAndStopsTheRest)
{
    // A regular file where the database folder should be: every open fails.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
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

TEST_F(Holders, CurrenciesFallBackAndRefreshFromTheServer)
{
    run(currencies->loadCurrencies());
    ASSERT_TRUE(currencies->primaryCurrency() && currencies->secendCurrency());
    EXPECT_EQ(currencies->primaryCurrency()->id, 16);
    EXPECT_EQ(currencies->secendCurrency()->id, 207);
    EXPECT_FALSE(currencies->primaryCurrency()->phoneCode.isEmpty()); // the seeded row, not the fallback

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
    CurrencyProvider fromServer(db.get(), &api);
    server.insertRow(QStringLiteral("currencies"),
                     RowMap{{QStringLiteral("id"), 209},
                            {QStringLiteral("country_name"), QStringLiteral("United States")},
                            {QStringLiteral("country_code"), QStringLiteral("US")},
                            {QStringLiteral("currency_code"), QStringLiteral("USD")},
                            {QStringLiteral("currency_name"), QStringLiteral("US Dollar")},
                            {QStringLiteral("currency_symbol"), QStringLiteral("$")},
                            {QStringLiteral("exchange_rate"), QStringLiteral("125.5")},
                            {QStringLiteral("status"), QStringLiteral("active")}});
    LogCapture log;
    run(fromServer.refreshFromServer(16, 209));
    EXPECT_DOUBLE_EQ(fromServer.secendCurrency()->exchangeRate, 125.5);
    EXPECT_DOUBLE_EQ(fromServer.pairRate(), 125.5);
    EXPECT_TRUE(log.lines().isEmpty());

    // No answer: the cached list is used and the failure is written.
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("currencies"), FakeFault::httpStatus(500));
    run(fromServer.refreshFromServer(16, 209));
    EXPECT_EQ(log.startingWith(QStringLiteral("[Currency] Server refresh failed, using cached list: ")).size(), 1);
    EXPECT_DOUBLE_EQ(fromServer.secendCurrency()->exchangeRate, 125.5);
}

} // namespace
} // namespace vk::test
