/*
 * Runs the ledger's database helper against a real SQLite file and checks what it stores as well
 * as what it returns. Calls through db() give coroutine tasks, which runTask carries to a result.
 * raw() then reads the stored columns directly, or plants rows the models could not produce.
 * GoogleTest builds a new fixture for each test, so rows and id counters carry over between the
 * steps of one test but not between tests. Several tests rely on that carry-over, so reordering
 * their steps or table rows changes the expected ids and names.
 */
#include "tests/database/db_fixture.h"

#include <QSet>

using namespace vk;
using namespace vk::test;

namespace {

// Leaves the uuid to the model, so two calls with the same id still describe different records.
// The write-by-id test depends on this: only copyWith on an existing model keeps the identity.
PartyModel party(qint64 user, const QString &name, std::optional<qint64> id = std::nullopt,
                 const QString &status = QStringLiteral("synced"))
{
    // Designated initializers must follow the declaration order of the members, so reordering
    // fields in the model stops these helpers from compiling.
    return PartyModel{.id = id, .userId = user, .name = name, .currencyId = 16,
                      .createdAt = QStringLiteral("2026-01-01 10:00:00.000"), .syncStatus = status};
}

// The display date stays fixed while the caller chooses trans_datetime, the column the ledger
// sorts by. The credit of 10 is checked again in the joined read.
TransactionModel entry(qint64 user, std::optional<qint64> partyId, const QString &at,
                       const QString &status = QStringLiteral("synced"),
                       std::optional<qint64> categoryId = std::nullopt)
{
    return TransactionModel{.userId = user, .partyId = partyId, .dateStr = QStringLiteral("01/01/2026"),
                            .transDatetime = at, .credit = 10, .categoryId = categoryId,
                            .syncStatus = status};
}

// Keeps the order of the list, so comparing the result also checks the sort order of the read.
QStringList names(const QList<CategoryModel> &list)
{
    QStringList out;
    for (const auto &c : list)
        out.append(c.name);
    return out;
}

} // namespace

// A user's ids start at user * 100000 + 1, so user 3 begins at 300001. The next id follows the
// highest one that this user holds inside the block.
TEST_F(DbTest, NewIdsComeFromTheUsersBlock)
{
    EXPECT_EQ(runTask(db().insertParty(party(3, QStringLiteral("first")))), 300001);
    for (int i = 2; i <= 5; ++i)
        runTask(db().insertParty(party(3, QStringLiteral("p"))));
    // Five inserts took 300001 to 300005. Asking for the next id reserves nothing, which is why
    // the same question gives the same answer again below.
    EXPECT_EQ(runTask(db().getNextId(QStringLiteral("parties"), 3)), 300006);

    // A row of user 3 below the block, and another user's row inside it, change nothing.
    runTask(db().insertParty(party(3, QStringLiteral("low"), 12)));
    // 300050 lies in user 3's range but belongs to user 4. If the search for the highest id
    // ignored the owner, the next id would become 300051.
    runTask(db().insertParty(party(4, QStringLiteral("other"), 300050)));
    EXPECT_EQ(runTask(db().getNextId(QStringLiteral("parties"), 3)), 300006);

    // Users 0 and -2 share the block of user 1, so ids stay positive before an account exists.
    // User 7 gives 7 * 100000 + 1 = 700001.
    struct Case { qint64 user; qint64 expected; };
    for (const Case c : {Case{0, 100001}, Case{-2, 100001}, Case{1, 100001}, Case{7, 700001}})
        EXPECT_EQ(runTask(db().getNextId(QStringLiteral("notes"), c.user)), c.expected) << c.user;
    // The insert takes the same path as getNextId: the questions above used up nothing, so the
    // first note of user 0 still gets 100001.
    EXPECT_EQ(runTask(db().insertNote(NoteModel{.userId = 0})), 100001);
}

TEST_F(DbTest, OverlappingInsertsNeverShareAnId)
{
    // QCoro tasks start running when they are created, so collecting them before waiting on one
    // makes the inserts overlap. Calling runTask inside the first loop would run them one after
    // another and test nothing.
    std::vector<QCoro::Task<qint64>> tasks;
    for (int i = 0; i < 20; ++i)
        tasks.push_back(db().insertTransaction(entry(3, std::nullopt, QStringLiteral("2026-01-01 10:00:00"))));
    QSet<qint64> ids;
    for (auto &t : tasks)
        ids.insert(runTask(std::move(t)));
    // The set drops duplicates, so 20 entries mean 20 different ids. The row count then shows that
    // no insert replaced another's row.
    EXPECT_EQ(ids.size(), 20);
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM transactions")), QStringLiteral("20"));
}

// The id alone does not decide which row is written. The uuid is matched first; a row without uuid
// is taken over only by its own owner; otherwise a record whose id is occupied gets a fresh one.
TEST_F(DbTest, WriteByIdUpdatesOnlyTheSameRow)
{
    const PartyModel original = party(3, QStringLiteral("Original"), 42);
    runTask(db().insertParty(original));
    // Rows without uuid, as an old file may hold: owned by another user and by user 3.
    auto r = raw();
    // Written with plain SQL because a model would bring a uuid along, and these rows must have
    // none.
    r.exec(QStringLiteral("INSERT INTO parties (id, user_id, name) VALUES (43, 5, 'Legacy other'), "
                          "(44, 3, 'Legacy own')"));

    struct Case {
        const char *name;
        PartyModel record;
        qint64 expectedId;
        const char *check; // the names of rows 42, 43 and 44 afterwards
    };
    // The cases run in order on one database. Each refused id uses up the next number of the
    // block, hence 300001, 300002 and 300003, and row 77 made by the fifth case is the occupied id
    // in the seventh.
    const Case cases[] = {
        {"same uuid updates the row", original.copyWith({.name = QStringLiteral("Renamed")}), 42,
         "Renamed|Legacy other|Legacy own"},
        {"another uuid gets a fresh id", party(3, QStringLiteral("Intruder"), 42), 300001,
         "Renamed|Legacy other|Legacy own"},
        {"a row without uuid of another owner is kept", party(3, QStringLiteral("Mine"), 43), 300002,
         "Renamed|Legacy other|Legacy own"},
        {"a row without uuid of the same owner is updated", party(3, QStringLiteral("Own"), 44), 44,
         "Renamed|Legacy other|Own"},
        {"an id without row is inserted under it", party(3, QStringLiteral("Given"), 77), 77,
         "Renamed|Legacy other|Own"},
        {"no id takes the next of the block", party(3, QStringLiteral("New")), 300003,
         "Renamed|Legacy other|Own"},
        // A screen's copy older than a pull: its row is held under another id.
        {"an edit whose id holds another row goes to its own row",
         original.copyWith({.id = 77, .name = QStringLiteral("Followed")}), 42, "Followed|Legacy other|Own"},
        {"an edit whose id holds no row goes to its own row",
         original.copyWith({.id = 90, .name = QStringLiteral("Again")}), 42, "Again|Legacy other|Own"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // updateParty returns the id the record ended up under, which may differ from the id
        // passed in. Callers that keep the old id would point at another row.
        EXPECT_EQ(runTask(db().updateParty(c.record)), c.expectedId);
        EXPECT_EQ(r.rows(QStringLiteral("SELECT name FROM parties WHERE id IN (42, 43, 44) ORDER BY id"))
                      .join(u'|'),
                  QString::fromLatin1(c.check));
        // The first check shows that rows 42 to 44 hold what they should; this one shows that the
        // written name really sits under the returned id.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT name FROM parties WHERE id = %1").arg(c.expectedId)),
                  c.record.name);
    }
    // Rows 42, 43 and 44, then 300001, 300002, 77 and 300003 make seven. The two edits that
    // followed their uuid back to row 42 added none.
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM parties")), QStringLiteral("7"));
}

// A local write replaces the record's update time and device with the current time and this
// device's id. With keepServerStamps the values in the record are stored as they came.
TEST_F(DbTest, WritesStampTimeAndDeviceUnlessAskedToKeepTheServers)
{
    const QString mine = device->deviceId();
    PartyModel pulled = party(3, QStringLiteral("Pulled"), 9);
    pulled.updatedAt = QStringLiteral("2025-12-31T23:59:59.999Z");
    pulled.deviceId = QStringLiteral("server-device");

    // The record carries the server's stamps here too, yet without the option they are
    // overwritten. The expected time is the fixture's fixed clock.
    runTask(db().insertParty(pulled));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT updated_at, device_id FROM parties WHERE id = 9")),
              QStringLiteral("2026-03-05T07:04:09.120Z|") + mine);

    // The same record again, now with the option: the stamps the insert discarded reach the row,
    // because the model itself was never changed.
    runTask(db().updateParty(pulled, {.keepServerStamps = true}));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT updated_at, device_id FROM parties WHERE id = 9")),
              QStringLiteral("2025-12-31T23:59:59.999Z|server-device"));

    // Users follow the same rule through their own insert and update, so the option is checked for
    // them separately.
    UserModel user{.id = 3, .email = QStringLiteral("a@x.org"), .name = QStringLiteral("Ann")};
    user.deviceId = QStringLiteral("server-device");
    runTask(db().insertUser(user));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT device_id FROM users WHERE id = 3")), mine);
    runTask(db().updateUser(user, {.keepServerStamps = true}));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT device_id FROM users WHERE id = 3")),
              QStringLiteral("server-device"));
}

// The device identity belongs to a helper instance, not to the process. Were it held in a shared
// static, both notes would carry the same id.
TEST_F(DbTest, TwoDevicesInOneProcessStampTheirOwnIdentity)
{
    // Declared before the device so that it is destroyed after it; the directory must outlive the
    // database that is open inside it.
    QTemporaryDir otherDir;
    Device other(QStringList{otherDir.path()});
    runTask(db().insertNote(NoteModel{.userId = 3}));
    runTask(other.db->insertNote(NoteModel{.userId = 3}));
    const QString mine = raw().scalar(QStringLiteral("SELECT device_id FROM notes"));
    // Opens the second device's own file. raw() would read the fixture's database and see the
    // first note.
    const QString theirs =
        RawDb(runTask(other.db->database())).scalar(QStringLiteral("SELECT device_id FROM notes"));
    EXPECT_EQ(mine, device->deviceId());
    EXPECT_EQ(theirs, other.deviceId());
    EXPECT_NE(mine, theirs);
}

TEST_F(DbTest, DefaultCategoriesAreWrittenOnceAndAgainWhenAllAreDeleted)
{
    // Alphabetical, as the read returns them. The order of writing differs and shows in the ids
    // further down.
    const QStringList byName{"Expense", "General", "Loan", "Personal", "Purchase", "Rent", "Salary", "Sales"};
    // Two first reads that overlap write the defaults once.
    auto firstRead = db().getCategories(3);
    auto secondRead = db().getCategories(3);
    const auto first = runTask(std::move(firstRead));
    EXPECT_EQ(names(first), byName);
    EXPECT_EQ(names(runTask(std::move(secondRead))), byName);
    // DISTINCT folds the eight rows into one line, which proves they share these values.
    // created_at is local time, one hour ahead here, while updated_at is UTC with a Z.
    EXPECT_EQ(raw().rows(QStringLiteral("SELECT DISTINCT sync_status, created_at, updated_at, device_id "
                                        "FROM categories")),
              QStringList{QStringLiteral("pending_insert|2026-03-05 08:04:09.120|2026-03-05T07:04:09.120Z|")
                          + device->deviceId()});
    // The ids show the order of writing: General took 300001 and Personal 300008.
    EXPECT_EQ(raw().rows(QStringLiteral("SELECT id, name FROM categories ORDER BY id")),
              (QStringList{"300001|General", "300002|Sales", "300003|Purchase", "300004|Salary",
                           "300005|Rent", "300006|Expense", "300007|Loan", "300008|Personal"}));

    // These categories are still pending_insert, yet deleting them only marks them, as the case
    // table of the delete test shows. The marked rows stay in the table but no longer count as
    // present.
    for (const auto &c : first)
        runTask(db().deleteCategory(*c.id));
    EXPECT_EQ(names(runTask(db().getCategories(3))), byName);
    // Eight marked rows plus eight new defaults.
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM categories")), QStringLiteral("16"));
}

// A row the server may know is kept as pending_delete so that the deletion can still be pushed. A
// row that is still pending_insert is removed at once, except for categories, which are marked in
// either case.
TEST_F(DbTest, DeleteRulesDependOnWhetherTheRowWasEverPushed)
{
    const qint64 synced = runTask(db().insertParty(party(3, QStringLiteral("S"))));
    const qint64 t1 = runTask(db().insertTransaction(entry(3, synced, QStringLiteral("2026-01-01 10:00:00"))));
    const qint64 t2 = runTask(db().insertTransaction(entry(3, synced, QStringLiteral("2026-01-02 10:00:00"))));
    // The only entry of this party that was never pushed, so it must vanish while t1 and t2 are
    // marked.
    const qint64 t3 = runTask(db().insertTransaction(
        entry(3, synced, QStringLiteral("2026-01-03 10:00:00"), QStringLiteral("pending_insert"))));

    // The result counts the party alone, not the three entries that went with it.
    EXPECT_EQ(runTask(db().deleteParty(synced)), 1);
    EXPECT_EQ(raw().rows(QStringLiteral("SELECT id, sync_status FROM transactions ORDER BY id")),
              (QStringList{QString::number(t1) + "|pending_delete", QString::number(t2) + "|pending_delete"}));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT sync_status FROM parties")), QStringLiteral("pending_delete"));
    // Marked rows are hidden from reads, even when archived parties are asked for.
    EXPECT_TRUE(runTask(db().getParties(3, true)).isEmpty());
    EXPECT_TRUE(runTask(db().getTransactions(3)).isEmpty());
    Q_UNUSED(t3);

    // The party's entries alone, with the same rule; another party's entry stays.
    const qint64 other = runTask(db().insertParty(party(3, QStringLiteral("O"))));
    const qint64 kept = runTask(db().insertTransaction(entry(3, other, QStringLiteral("2026-01-04 10:00:00"))));
    const qint64 p2 = runTask(db().insertParty(party(3, QStringLiteral("T"))));
    const qint64 t4 = runTask(db().insertTransaction(entry(3, p2, QStringLiteral("2026-01-05 10:00:00"))));
    const qint64 t5 = runTask(db().insertTransaction(
        entry(3, p2, QStringLiteral("2026-01-06 10:00:00"), QStringLiteral("pending_insert"))));
    // Returns 1 although two entries are affected: t4 is marked and t5 is removed.
    EXPECT_EQ(runTask(db().deleteTransactionsByPartyId(p2)), 1);
    const QString byId = QStringLiteral("SELECT sync_status FROM transactions WHERE id = %1");
    EXPECT_EQ(raw().scalar(byId.arg(t4)), QStringLiteral("pending_delete"));
    // scalar gives an empty string when no row matches, which is how a removed row is recognised
    // here and in the loop below.
    EXPECT_EQ(raw().scalar(byId.arg(t5)), QString());
    EXPECT_EQ(raw().scalar(byId.arg(kept)), QStringLiteral("synced"));
    EXPECT_EQ(runTask(db().deleteTransactionsByPartyId(p2)), 0); // marked once

    // insert takes the status to store and remove calls the matching delete. std::function accepts
    // a member function pointer with the object as first argument, so &DBHelper::deleteNote fits
    // without a lambda.
    struct Case {
        const char *name;
        std::function<QCoro::Task<qint64>(DBHelper &, const QString &)> insert;
        std::function<QCoro::Task<int>(DBHelper &, qint64)> remove;
        const char *table;
        const char *status;
        const char *after; // the row's status afterwards, or "gone"
    };
    const auto insertNote = [](DBHelper &h, const QString &s) {
        return h.insertNote(NoteModel{.userId = 3, .syncStatus = s});
    };
    const auto insertCategory = [](DBHelper &h, const QString &s) {
        return h.insertCategory(CategoryModel{.userId = 3, .name = QStringLiteral("C"), .syncStatus = s});
    };
    const auto insertEntry = [](DBHelper &h, const QString &s) {
        return h.insertTransaction(entry(3, std::nullopt, QStringLiteral("2026-01-01 10:00:00"), s));
    };
    const auto insertParty = [](DBHelper &h, const QString &s) {
        return h.insertParty(party(3, QStringLiteral("P"), std::nullopt, s));
    };
    // pending_update counts as pushed, since the server already holds an earlier state of the row.
    // The category line is the exception: never pushed, but still marked.
    const Case cases[] = {
        {"note never pushed", insertNote, &DBHelper::deleteNote, "notes", "pending_insert", "gone"},
        {"note synced", insertNote, &DBHelper::deleteNote, "notes", "synced", "pending_delete"},
        {"note edited", insertNote, &DBHelper::deleteNote, "notes", "pending_update", "pending_delete"},
        {"category never pushed", insertCategory, &DBHelper::deleteCategory, "categories",
         "pending_insert", "pending_delete"},
        {"entry never pushed", insertEntry, &DBHelper::deleteTransaction, "transactions",
         "pending_insert", "gone"},
        {"entry synced", insertEntry, &DBHelper::deleteTransaction, "transactions", "synced",
         "pending_delete"},
        {"party never pushed", insertParty, &DBHelper::deleteParty, "parties", "pending_insert", "gone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = runTask(c.insert(db(), QString::fromLatin1(c.status)));
        EXPECT_EQ(runTask(c.remove(db(), id)), 1);
        // The table name is put into the SQL text because a bound parameter cannot stand for a
        // table.
        const QString status = raw().scalar(
            QStringLiteral("SELECT sync_status FROM %1 WHERE id = %2").arg(QLatin1String(c.table)).arg(id));
        EXPECT_EQ(status.isEmpty() ? QStringLiteral("gone") : status, QString::fromLatin1(c.after));
    }
    // An id without a row is no error; the count is simply 0.
    EXPECT_EQ(runTask(db().deleteNote(999)), 0);
}

TEST_F(DbTest, JoinedTransactionsAreNewestFirstWithMissingPartsLeftEmpty)
{
    auto r = raw();
    r.exec(QStringLiteral("INSERT INTO currencies (id, country_name, country_code, currency_code, "
                          "currency_name, currency_symbol) VALUES (900, 'X', 'XX', 'XXX', 'X', 'x')"));
    // Dollar has a currency that exists. Lost points to currency 777, which does not, so its entry
    // keeps the party name and currency id but has no code or symbol.
    const qint64 dollars = runTask(db().insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Dollar"), .currencyId = 209}));
    const qint64 lost = runTask(db().insertParty(PartyModel{.userId = 3, .name = QStringLiteral("Lost"), .currencyId = 777}));
    const qint64 cat = runTask(db().insertCategory(CategoryModel{.userId = 3, .name = QStringLiteral("Rent")}));
    runTask(db().insertTransaction(entry(3, dollars, QStringLiteral("2026-01-02 09:00:00"), QStringLiteral("synced"), cat)));
    // Category 4242 and, in the next entry, party 5555 have no row. The entries must still be
    // returned, as a left join would do; an inner join would drop them.
    runTask(db().insertTransaction(entry(3, lost, QStringLiteral("2026-01-03 09:00:00"), QStringLiteral("synced"), 4242)));
    runTask(db().insertTransaction(entry(3, 5555, QStringLiteral("2026-01-01 09:00:00"))));
    runTask(db().insertTransaction(entry(3, std::nullopt, QStringLiteral("2026-01-04 09:00:00"))));
    // This entry of user 4 and the following one marked pending_delete are newer than the rest, so
    // a missing filter would put them at the top of the list. Six are inserted and four remain.
    runTask(db().insertTransaction(entry(4, dollars, QStringLiteral("2026-01-05 09:00:00"))));
    runTask(db().insertTransaction(entry(3, dollars, QStringLiteral("2026-01-06 09:00:00"), QStringLiteral("pending_delete"))));
    // Ids stored as text still join.
    r.exec(QStringLiteral("UPDATE transactions SET party_id = CAST(party_id AS TEXT) WHERE trans_datetime LIKE '2026-01-02%'"));

    const auto list = runTask(db().getTransactions(3));
    // ASSERT stops the test here on a wrong size; the loop and the list[2] checks below would
    // otherwise index past the end.
    ASSERT_EQ(list.size(), 4);
    struct Expect {
        const char *at;
        std::optional<QString> party;
        std::optional<qint64> currency;
        std::optional<QString> code, symbol, category;
    };
    const Expect expected[] = {
        {"2026-01-04 09:00:00", {}, {}, {}, {}, {}},
        {"2026-01-03 09:00:00", QStringLiteral("Lost"), 777, {}, {}, {}},
        {"2026-01-02 09:00:00", QStringLiteral("Dollar"), 209, QStringLiteral("USD"), QStringLiteral("$"), QStringLiteral("Rent")},
        {"2026-01-01 09:00:00", {}, {}, {}, {}, {}},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].at);
        const auto &t = list[i];
        EXPECT_EQ(t.transDatetime, QString::fromLatin1(expected[i].at));
        EXPECT_EQ(t.partyName, expected[i].party);
        // An entry has no currency of its own: the id comes from its party, so it is empty when
        // the party is missing and 777 for Lost.
        EXPECT_EQ(t.currencyId, expected[i].currency);
        EXPECT_EQ(t.currencyCode, expected[i].code);
        EXPECT_EQ(t.currencySymbol, expected[i].symbol);
        EXPECT_EQ(t.categoryName, expected[i].category);
        EXPECT_EQ(t.credit, 10.0);
        EXPECT_EQ(t.userId, 3);
        EXPECT_EQ(t.syncStatus, QStringLiteral("synced"));
    }
    EXPECT_EQ(list[2].partyId, dollars);
    EXPECT_EQ(list[2].categoryId, cat);
}

// Each read has its own order, and the rows are inserted out of that order so that it cannot come
// from insertion.
TEST_F(DbTest, PartiesNotesAndCurrenciesReadInTheirOrders)
{
    runTask(db().insertParty(party(3, QStringLiteral("beta"))));
    runTask(db().insertParty(party(3, QStringLiteral("Zed"))));
    PartyModel archived = party(3, QStringLiteral("Alpha"));
    archived.archive = 1;
    runTask(db().insertParty(archived));
    runTask(db().insertParty(party(4, QStringLiteral("Other user"))));

    const auto namesOf = [](const QList<PartyModel> &l) {
        QStringList out;
        for (const auto &p : l)
            out.append(p.name);
        return out;
    };
    // Names compare by byte value, so the capital Z (0x5A) comes before the small b (0x62). A
    // case-insensitive sort would turn these two around. The archived party appears only when the
    // second argument is true.
    EXPECT_EQ(namesOf(runTask(db().getParties(3))), (QStringList{"Zed", "beta"}));
    EXPECT_EQ(namesOf(runTask(db().getParties(3, true))), (QStringList{"Alpha", "Zed", "beta"}));

    runTask(db().insertNote(NoteModel{.userId = 3, .title = QStringLiteral("old"), .createdAt = QStringLiteral("2026-01-01 10:00:00.000")}));
    runTask(db().insertNote(NoteModel{.userId = 3, .title = QStringLiteral("new"), .createdAt = QStringLiteral("2026-02-01 10:00:00.000")}));
    // The oldest of the three, yet it must come first: the pin outranks the date, and the dates
    // then run from new to old.
    runTask(db().insertNote(NoteModel{.userId = 3, .title = QStringLiteral("pinned"), .pined = 1, .createdAt = QStringLiteral("2025-01-01 10:00:00.000")}));
    QStringList titles;
    for (const auto &n : runTask(db().getNotes(3)))
        titles.append(n.title.value_or(QString()));
    EXPECT_EQ(titles, (QStringList{"pinned", "new", "old"}));

    const auto currencies = runTask(db().getAllCurrencies());
    // The currencies are seeded with the database, since nothing was inserted here. Adding one to
    // the seed changes this count and may change the first or last country.
    ASSERT_EQ(currencies.size(), 55);
    EXPECT_EQ(currencies.first().countryName, QStringLiteral("Afghanistan"));
    EXPECT_EQ(currencies.last().countryName, QStringLiteral("Yemen"));

    // Upserts replace by id and fill the native symbol from the symbol.
    runTask(db().upsertCurrencies({CurrencyModel{.id = 209, .countryName = QStringLiteral("United States"),
                                                 .currencyCode = QStringLiteral("USD"),
                                                 .currencySymbol = QStringLiteral("US$"), .exchangeRate = 121.5}}));
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT currency_symbol, symbol_native, exchange_rate FROM currencies WHERE id = 209")),
              QStringLiteral("US$|US$|121.5"));
}

// Only the letters A to Z are folded. An accented letter must match exactly, so É finds the stored
// address while é does not.
TEST_F(DbTest, UsersAreFoundByIdAndByEmailFoldingAsciiCaseOnly)
{
    runTask(db().insertUser(UserModel{.id = 3, .email = QStringLiteral("Ann.Lee@Example.org"), .name = QStringLiteral("Ann")}));
    runTask(db().insertUser(UserModel{.id = 4, .email = QStringLiteral("ÉLISE@example.org"), .name = QStringLiteral("Élise")}));

    struct Case { const char *email; std::optional<qint64> id; };
    const Case cases[] = {
        {"ann.lee@example.org", 3},
        {"ANN.LEE@EXAMPLE.ORG", 3},
        {"ÉLISE@EXAMPLE.ORG", 4},
        {"élise@example.org", std::nullopt},
        {"nobody@example.org", std::nullopt},
    };
    for (const auto &c : cases) {
        // fromUtf8 is needed for the accented letters; fromLatin1, used elsewhere for plain ASCII,
        // would read the two bytes of É as two characters.
        const auto user = runTask(db().getUserByEmail(QString::fromUtf8(c.email)));
        EXPECT_EQ(user ? user->id : std::nullopt, c.id) << c.email;
    }
    EXPECT_EQ(runTask(db().getUserById(3))->name, QStringLiteral("Ann"));
    EXPECT_EQ(runTask(db().getUserById(99)), std::nullopt);

    // The same address from the server replaces the local row.
    runTask(db().insertUser(UserModel{.id = 100001, .email = QStringLiteral("Ann.Lee@Example.org"), .name = QStringLiteral("Ann S")}));
    // User 3 is gone and 100001 holds the address, so the email identifies a user even when the id
    // differs.
    EXPECT_EQ(raw().rows(QStringLiteral("SELECT id, name FROM users ORDER BY id")),
              (QStringList{"4|Élise", "100001|Ann S"}));

    // Without an id there is no row to aim at, so nothing is written and the count is 0.
    EXPECT_EQ(runTask(db().updateUser(UserModel{.email = QStringLiteral("x@y.z")})), 0);
    EXPECT_EQ(runTask(db().updateUser(UserModel{.id = 4, .email = QStringLiteral("ÉLISE@example.org"), .name = QStringLiteral("E")})), 1);
}

// Triggers make a statement fail partway through an operation that touches several tables. What
// earlier statements changed must then be rolled back.
TEST_F(DbTest, MultiStatementWritesAreAllOrNothing)
{
    const qint64 p = runTask(db().insertParty(party(3, QStringLiteral("P"))));
    runTask(db().insertTransaction(entry(3, p, QStringLiteral("2026-01-01 10:00:00"))));
    runTask(db().insertCategory(CategoryModel{.userId = 3, .name = QStringLiteral("C")}));
    runTask(db().insertNote(NoteModel{.userId = 3}));
    auto r = raw();
    // Sorting by the letter of the table and then by id gives both snapshots the same order, so a
    // plain string comparison is enough.
    const QString before = r.rows(QStringLiteral(
        "SELECT 'p', id, user_id, sync_status FROM parties UNION ALL "
        "SELECT 't', id, user_id, sync_status FROM transactions UNION ALL "
        "SELECT 'c', id, user_id, sync_status FROM categories ORDER BY 1, 2")).join(u';');

    // The last statement of each operation fails.
    r.exec(QStringLiteral("CREATE TRIGGER no_party_change BEFORE UPDATE ON parties "
                          "BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
    r.exec(QStringLiteral("CREATE TRIGGER no_party_delete BEFORE DELETE ON parties "
                          "BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
    r.exec(QStringLiteral("CREATE TRIGGER no_note_move BEFORE UPDATE ON notes "
                          "BEGIN SELECT RAISE(ABORT, 'blocked'); END"));

    // The party and its entry are synced, so this delete would mark both. Only the write to
    // parties is blocked, and the entry's status in the second snapshot shows whether its mark was
    // undone.
    EXPECT_EQ(expectDatabaseError(db().deleteParty(p)).message(), QStringLiteral("blocked"));
    EXPECT_EQ(expectDatabaseError(db().hardDeleteParty(p)).message(), QStringLiteral("blocked"));
    EXPECT_EQ(expectDatabaseError(db().reassignLocalUserId(3, 100001)).message(), QStringLiteral("blocked"));
    const QString after = r.rows(QStringLiteral(
        "SELECT 'p', id, user_id, sync_status FROM parties UNION ALL "
        "SELECT 't', id, user_id, sync_status FROM transactions UNION ALL "
        "SELECT 'c', id, user_id, sync_status FROM categories ORDER BY 1, 2")).join(u';');
    EXPECT_EQ(after, before);

    // With the triggers gone the same call succeeds, which also shows that the failed attempts did
    // not leave a transaction open.
    for (const char *trigger : {"no_party_change", "no_party_delete", "no_note_move"})
        r.exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(trigger)));
    runTask(db().reassignLocalUserId(3, 100001));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM transactions WHERE user_id = 100001")), QStringLiteral("1"));
    // Only the owner changes. The note keeps 300001, although new ids of user 100001 would come
    // from another block.
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT id FROM notes WHERE user_id = 100001")), QStringLiteral("300001"));
}

TEST_F(DbTest, UnknownTableNamesNeverReachSql)
{
    // A real table that is not accepted here, a name with extra SQL behind it, and a name in the
    // wrong case: the match is exact, although SQLite itself ignores case in table names.
    for (const QString &name : {QStringLiteral("users"), QStringLiteral("parties; DROP TABLE notes"),
                               QStringLiteral("Parties")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(expectDatabaseError(db().getPendingSyncRows(name, 3)).kind(), DatabaseError::Kind::badArgument);
        EXPECT_EQ(expectDatabaseError(db().getNextId(name, 3)).kind(), DatabaseError::Kind::badArgument);
        // Unlike the two reads, the delete does not fail on such a name but reports 0 rows.
        EXPECT_EQ(runTask(db().hardDeleteRow(name, 1)), 0);
    }
    EXPECT_EQ(raw().scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'notes'")), QStringLiteral("1"));
}

// The load reads parties and categories once instead of joining them to every entry;
// every entry must come out as the joined query of the ledger gives it.
TEST_F(DbTest, LoadedEntriesEqualTheJoinedQuery)
{
    auto r = raw();
    // Party 0 exists because text without a leading number casts to 0. Party 8 has another owner
    // and is marked deleted, yet entries still get its name: the joined query filters entries, not
    // parties. The currency ids come as number, text, real, NULL and an id without a currency.
    r.exec(QStringLiteral(
        "INSERT INTO parties (id, uuid, user_id, name, currency_id, sync_status) VALUES "
        "(0, 'p0', 3, 'Zero', 16, 'synced'), (7, 'p7', 3, 'Seven', '209', 'synced'), "
        "(8, 'p8', 4, 'Other user', 4, 'pending_delete'), (9, 'p9', 3, 'No currency', NULL, 'synced'), "
        "(10, 'p10', 3, 'Lost currency', 999, 'synced'), (11, 'p11', 3, 'Real currency', 16.0, 'synced')"));
    r.exec(QStringLiteral("INSERT INTO categories (id, uuid, user_id, name) VALUES (5, 'c5', 3, 'Rent'), "
                          "(6, 'c6', 4, 'Theirs')"));
    struct Entry {
        const char *party;
        const char *category;
    };
    // SQLite's integer cast reads the leading number and drops the rest, so ' 7', '7abc', 7.0 and
    // the blob X'37' all mean 7, and '5.9' means 5. 'abc' gives 0 and finds party Zero; 'x' and ''
    // give 0 too, but there is no category 0. NULL stays NULL and joins nothing.
    const Entry entries[] = {
        {"7", "5"},        {"'7'", "'5'"},  {"7.0", "5.0"},   {"' 7'", "6"},  {"'abc'", "'x'"},
        {"NULL", "NULL"},  {"8", "99"},     {"9", "NULL"},    {"10", "5"},    {"11", "'5.9'"},
        {"12345", "-1"},   {"'7abc'", "''"}, {"X'37'", "5"},
    };
    int i = 0;
    for (const Entry &e : entries) {
        ++i;
        // The first arg fills every %1, so entry 3 gets uuid u3, credit 3.5 and created_at c3. The
        // minute is padded to two digits, keeping the times distinct and in text order; the lists
        // can then be compared by position.
        r.exec(QStringLiteral("INSERT INTO transactions (id, uuid, user_id, party_id, category_id, date_str, "
                              "trans_datetime, credit, debit, note, created_at, updated_at, device_id, sync_status) "
                              "VALUES (%1, 'u%1', 3, %2, %3, '01/01/2026', '2026-01-01 10:%4:00', %1.5, '2.25', "
                              "%5, 'c%1', 'U%1', 'd', 'synced')")
                   .arg(i)
                   .arg(QLatin1String(e.party), QLatin1String(e.category))
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .arg(i % 2 ? QStringLiteral("NULL") : QStringLiteral("'note'")));
    }

    const QByteArray joined =
        "SELECT t.*, p.name AS party_name, p.currency_id AS party_currency_id, c.currency_code, "
        "c.currency_symbol, cat.name AS category_name FROM transactions t "
        "LEFT JOIN parties p ON CAST(t.party_id AS INTEGER) = CAST(p.id AS INTEGER) "
        "LEFT JOIN currencies c ON CAST(p.currency_id AS INTEGER) = CAST(c.id AS INTEGER) "
        "LEFT JOIN categories cat ON CAST(t.category_id AS INTEGER) = CAST(cat.id AS INTEGER) "
        "WHERE t.user_id = 3 AND t.sync_status != 'pending_delete' ORDER BY t.trans_datetime DESC";
    // A connection of its own, because readRowMap needs the live statement with its column types,
    // and not the joined text that the raw helper returns.
    sqlite3 *handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &handle), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, joined.constData(), -1, &s, nullptr), SQLITE_OK);
    QList<TransactionModel> expected;
    while (sqlite3_step(s) == SQLITE_ROW) {
        RowMap row = readRowMap(s);
        // The record takes its currency id from the party's.
        row.set(QStringLiteral("currency_id"), row.value(QStringLiteral("party_currency_id")));
        expected.append(TransactionModel::fromMap(row));
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized statement.
    sqlite3_finalize(s);
    sqlite3_close(handle);

    const QList<TransactionModel> loaded = runTask(db().getTransactions(3));
    ASSERT_EQ(loaded.size(), qsizetype(std::size(entries)));
    for (qsizetype k = 0; k < loaded.size(); ++k)
        EXPECT_EQ(loaded[k], expected[k]) << loaded[k].uuid.toStdString();
    // The last entry is the oldest, number 1, with party 7 whose currency is the text '209'. Fixed
    // values here make sure the two sides do not agree merely by both being empty.
    EXPECT_EQ(loaded.back().partyName, QStringLiteral("Seven"));
    EXPECT_EQ(loaded.back().currencyCode, QStringLiteral("USD"));
}

// Parties and categories of the load are built from their columns; they must read as
// their record maps read the same rows.
TEST_F(DbTest, LoadedPartiesAndCategoriesEqualTheirRecordMaps)
{
    auto r = raw();
    // Each row stores its values in another type. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so an id read through a double would come out as ...992. Row 2 has a NULL
    // sync_status.
    r.exec(QStringLiteral(
        "INSERT INTO parties (id, uuid, user_id, name, currency_id, archive, phone, address, created_at, "
        "updated_at, device_id, sync_status) VALUES "
        "(1, 'a', 3, 'Plain', 16, 0, '+880 1', 'Road', 'c', 'u', 'd', 'synced'), "
        "(2, 'b', '3', 'Text ids', '209', '0', NULL, NULL, 'c', 'u', NULL, NULL), "
        "(3, 'c', 3, 'Real ids', 16.0, 0.0, 5, 2.5, 7, 8.5, 'd', 'pending_update'), "
        "(9007199254740993, 'd', 3, 'Huge id', 'x', '', '', '', '', '', '', 'synced'), "
        "(5, 'e', 3, 'Archived', 16, 1, X'41', NULL, 'c', 'u', 'd', 'synced')"));
    r.exec(QStringLiteral(
        "INSERT INTO categories (id, uuid, user_id, name, created_at, updated_at, device_id, sync_status) VALUES "
        "(1, 'k1', 3, 'Rent', 'c', 'u', 'd', 'synced'), (2, 'k2', '3', 'Text user', 'c', 'u', NULL, NULL), "
        "(3, 'k3', 3, 'Numbers', 1, 2.5, 3, 'pending_insert')"));

    // Reads the rows by the slower path through record maps, which serves as the reference. The
    // result is a list of maps, so the statement and connection can be closed before the models
    // are built.
    const auto byMap = [&](const QString &sql) {
        QList<RowMap> rows;
        sqlite3 *handle = nullptr;
        sqlite3_open(QFile::encodeName(path()).constData(), &handle);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.append(readRowMap(s));
        sqlite3_finalize(s);
        sqlite3_close(handle);
        return rows;
    };
    QList<PartyModel> parties;
    // Repeats the filter and order of the load, since the lists are compared by position.
    // Comparing NULL with != gives NULL, not true, so rows without a sync_status are left out on
    // both sides.
    for (const RowMap &row : byMap(QStringLiteral("SELECT * FROM parties WHERE user_id = 3 AND "
                                                  "sync_status != 'pending_delete' ORDER BY name ASC")))
        parties.append(PartyModel::fromMap(row));
    QList<CategoryModel> categories;
    for (const RowMap &row : byMap(QStringLiteral("SELECT * FROM categories WHERE user_id = 3 AND "
                                                  "sync_status != 'pending_delete' ORDER BY name ASC")))
        categories.append(CategoryModel::fromMap(row));

    // Archived parties are included because the reference query does not filter on archive.
    EXPECT_EQ(runTask(db().getParties(3, true)), parties);
    EXPECT_EQ(runTask(db().getCategories(3)), categories);
    // Five parties were inserted and the one with a NULL status is left out. The count also rules
    // out that two empty lists were compared.
    EXPECT_EQ(parties.size(), 4);
}
