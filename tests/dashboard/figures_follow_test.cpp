// The figures kept up to date change by change (each party's latest activity, the
// parties' order, the categories' totals, the count of rows waiting for the server, the rows the reconcile
// leaves) equal a full recomputation after every kind of write and after a pull that
// brings deletes made on another device.
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/categories/category_totals.h"
#include "app/screens/parties/party_filter_sort.h"
#include "tests/sync/sync_fixture.h"

#include <sqlite3.h>

namespace vk::test {
namespace {

// Used for the user on the server and on the device, so that both sides mean the same account.
const QString kOwner = QStringLiteral("owner@example.com");

// Adds a second, deliberately simple way of finding each figure, so that the quick way used by the
// program has something independent to be compared with.
class FiguresFollow : public SyncFixture {
protected:
    // Rows waiting for the server, counted by walking every row of the four tables.
    int pendingByWalk()
    {
        sqlite3 *raw = nullptr;
        // Opens the same database file on a connection of its own, so the count does not pass
        // through the code it is meant to check.
        sqlite3_open(run(device->db->database()).toUtf8().constData(), &raw);
        int total = 0;
        for (const char *table : {"categories", "parties", "transactions", "notes"}) {
            sqlite3_stmt *s = nullptr;
            // NOT INDEXED makes SQLite read the table itself. An index that had gone out of step
            // with its rows could otherwise falsify both counts alike.
            const QByteArray sql = QByteArray("SELECT sync_status FROM ") + table + " NOT INDEXED WHERE user_id = 1";
            sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto *status = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
                // Any status other than "synced" counts as waiting, for example "pending_insert".
                // A row without a status does not count.
                total += status && qstrcmp(status, "synced") != 0 ? 1 : 0;
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(raw);
        return total;
    }

    // The user's uuids of a table, here and on the server.
    QSet<QString> localUuids(const QString &table)
    {
        QSet<QString> out;
        for (const RowMap &row : run(device->db->getAllRowsForUser(table, 1)))
            out.insert(text(row, "uuid"));
        return out;
    }
    QSet<QString> serverUuids(const QString &table)
    {
        QSet<QString> out;
        // The user id is compared as text, so it does not matter whether the server's row holds it
        // as a number or a string.
        for (const RowMap &row : server.rows(table))
            if (text(row, "user_id") == QLatin1String("1"))
                out.insert(text(row, "uuid"));
        return out;
    }

    // Waits until the engine has no operation in progress, so that work started by an earlier
    // write does not overlap with the run the test starts itself.
    void settleEngine()
    {
        ASSERT_TRUE(waitFor([&] { return device->sync->activeOperations() == 0; }, 10s));
    }

    // Created inside the test, after the server knows the user. As a member of this class it is
    // destroyed before the base class's part of the fixture.
    std::unique_ptr<Device> device;
};

// Builds a new entry without an id. The display date is the same throughout, so only the timestamp
// passed in decides which entry is the latest.
TransactionModel entry(qint64 party, const char *at, double credit, std::optional<qint64> category = std::nullopt)
{
    return TransactionModel{.userId = 1,
                            .partyId = party,
                            .dateStr = QStringLiteral("01/03/2026"),
                            .transDatetime = QString::fromLatin1(at),
                            .credit = credit,
                            .categoryId = category,
                            .syncStatus = QStringLiteral("pending_insert")};
}

TEST_F(FiguresFollow, FollowedFiguresEqualAFullRecomputationAfterEveryKindOfChange)
{
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), 1}, {QStringLiteral("email"), kOwner}});
    device = std::make_unique<Device>(server);
    device->addUser(1, kOwner);
    Device &d = *device;
    CurrencyProvider currencies(d.db.get(), nullptr);
    LedgerProvider ledger(d.db.get(), d.sync.get());
    run(currencies.loadCurrencies());
    const qint64 alice = run(ledger.addParty(PartyModel{.userId = 1, .name = QStringLiteral("Alice")}, currencies));
    const qint64 bob = run(ledger.addParty(PartyModel{.userId = 1, .name = QStringLiteral("Bob")}, currencies));
    const qint64 carol = run(ledger.addParty(PartyModel{.userId = 1, .name = QStringLiteral("Carol")}, currencies));
    const QList<CategoryModel> cats = run(d.db->getCategories(1));
    ASSERT_GE(cats.size(), 2);
    const qint64 food = *cats[0].id, rent = *cats[1].id;
    // Odd numbers go to Alice and even ones to Bob, and multiples of 3 to rent: Bob gets 10, 12
    // and 14, Alice 11, 13 and 15, with 10 and 13 under rent. A party's three entries share one
    // timestamp, so ties occur as well.
    for (int i = 0; i < 6; ++i)
        run(ledger.addTransaction(entry(i % 2 ? alice : bob, i % 2 ? "2026-03-01 10:00:00" : "2026-03-02 09:00:00", 10 + i,
                                        i % 3 ? food : rent),
                                  currencies));
    run(ledger.addTransaction(entry(carol, "2026-03-03 08:00:00", 5), currencies));
    settleEngine();
    run(d.sync->runSync(1));
    // Reads the ledger again because the run may have changed the stored rows behind the
    // provider's back.
    run(ledger.loadLedgerData(1, currencies));

    const auto idOfEntry = [&](qint64 party, const QString &at) -> qint64 {
        for (const TransactionModel &t : ledger.transactions())
            if (t.partyId == party && t.transDatetime == at)
                return t.id.value_or(0);
        return 0;
    };
    // Finds the latest entry by a plain scan. The timestamps have a fixed width from year to
    // second, so comparing them as text gives the order in time. On a tie the first one listed
    // wins, and a party without entries yields an entry without an id.
    const auto latestOf = [&](qint64 party) {
        const TransactionModel *best = nullptr;
        for (const TransactionModel &t : ledger.transactions())
            if (t.partyId == party && (!best || t.transDatetime > best->transDatetime))
                best = &t;
        return best ? *best : TransactionModel{};
    };

    struct Step {
        const char *what;
        std::function<void()> change;
    };
    // The steps build on one another, so their order matters: each starts from the data its
    // predecessors left, already synchronised.
    const std::vector<Step> steps{
        {"an entry added that becomes its party's latest",
         [&] { run(ledger.addTransaction(entry(alice, "2026-04-01 10:00:00", 99), currencies)); }},
        {"an entry added earlier than its party's latest",
         [&] { run(ledger.addTransaction(entry(bob, "2026-01-01 10:00:00", 7, rent), currencies)); }},
        {"an entry moved to another category",
         [&] {
             // Changes the category and the debit in one update, so the old category has to lose
             // the old amount and the new one gain the changed amount.
             TransactionModel t = latestOf(bob);
             t.categoryId = t.categoryId == food ? rent : food;
             t.debit = 500;
             run(ledger.updateTransaction(t, currencies));
         }},
        {"a party's latest entry moved earlier",
         [&] {
             // This is the entry of 99 added in the first step. Moved to 2025 it falls behind the
             // others, and Alice's latest activity has to go back to 2026-03-01 10:00:00.
             TransactionModel t = latestOf(alice);
             t.transDatetime = QStringLiteral("2025-12-31 10:00:00");
             run(ledger.updateTransaction(t, currencies));
         }},
        {"an entry moved to another party",
         [&] {
             // Bob keeps 2026-03-02 09:00:00 as his latest time because his other March entries
             // share it. Carol's stays at 2026-03-03, since the entry she receives is older.
             TransactionModel t = latestOf(bob);
             t.partyId = carol;
             run(ledger.updateTransaction(t, currencies));
         }},
        {"a party's latest entry deleted",
         [&] { run(ledger.deleteTransaction(latestOf(alice).id.value_or(0), 1, currencies)); }},
        {"a party deleted with its entries", [&] { run(ledger.deleteParty(carol, 1, currencies)); }},
        {"a pull bringing an entry and deletes made on another device",
         [&] {
             // Another device deleted one of Bob's entries and one of Alice's, and
             // added one for Bob; this device's next run pulls and reconciles.
             QStringList goneUuids;
             for (const TransactionModel &t : ledger.transactions())
                 if (t.partyId == bob && goneUuids.size() < 1)
                     goneUuids.append(t.uuid);
             goneUuids.append(latestOf(alice).uuid);
             // The table is emptied and refilled without the two entries. Their rows are then
             // simply absent on the server, and the device has to find that out when it
             // reconciles.
             QList<RowMap> keep;
             for (const RowMap &row : server.rows(QStringLiteral("transactions")))
                 if (!goneUuids.contains(text(row, "uuid")))
                     keep.append(row);
             server.clearTable(QStringLiteral("transactions"));
             for (const RowMap &row : keep)
                 server.insertRow(QStringLiteral("transactions"), row);
             // The server numbers its parties independently of the device, so Bob is looked up
             // there by uuid and the new entry gets the server's id for him.
             const auto bobOnServer = serverRow(QStringLiteral("parties"), text(*run(d.db->getRowById(QStringLiteral("parties"), bob)), "uuid"));
             ASSERT_TRUE(bobOnServer.has_value());
             server.insertRow(QStringLiteral("transactions"),
                              RowMap{{QStringLiteral("uuid"), newUuid()},
                                     {QStringLiteral("user_id"), 1},
                                     {QStringLiteral("party_id"), idOf(*bobOnServer)},
                                     {QStringLiteral("trans_datetime"), QStringLiteral("2026-05-01 10:00:00")},
                                     {QStringLiteral("credit"), 3},
                                     {QStringLiteral("updated_at"), QStringLiteral("2026-05-01T04:00:00.000Z")}});
         }},
    };

    // Asked once before the first step, so that later answers have to come from following the
    // changes and not from a first full calculation.
    PartyActivity followed;
    (void)followed.of(ledger);
    CategoryTotalsFollower totals;
    (void)totals.of(ledger, currencies.currencies(), currencies.primaryCurrency());
    // Compares the followed figures with ones built from nothing: the latest activity, the order
    // of parties that results from it, the category totals and the number of waiting rows.
    const auto recomputedEqual = [&](const char *when) {
        SCOPED_TRACE(when);
        const QHash<qint64, QString> full = latestActivityByParty(ledger.transactions());
        EXPECT_EQ(followed.of(ledger), full);
        const auto order = [&](const QHash<qint64, QString> &activity) {
            QList<qint64> ids;
            for (const PartyModel &p : sortParties(ledger.parties(), PartySortOption::recentActivity, activity))
                ids.append(p.id.value_or(0));
            return ids;
        };
        EXPECT_EQ(order(followed.of(ledger)), order(full));
        const CategoryTotals &kept = totals.of(ledger, currencies.currencies(), currencies.primaryCurrency());
        const CategoryTotals summed(ledger.transactions(), currencies.currencies(), currencies.primaryCurrency());
        for (const qint64 category : {food, rent, qint64{-1}})
            EXPECT_EQ(kept.amountsOf(category), summed.amountsOf(category)) << category;
        EXPECT_EQ(run(d.db->countPendingSyncRows(1)), pendingByWalk());
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Checked before the sync as well as after it: here a single write has just been followed,
        // while further down the ledger has been loaded anew.
        recomputedEqual("after the change");
        // The debounced run: pushes, pulls, reconciles; then the screens read anew.
        settleEngine();
        ASSERT_EQ(run(d.sync->runSync(1)).outcome, SyncOutcome::done);
        run(ledger.loadLedgerData(1, currencies));
        recomputedEqual("after the run");
        // Equal sets mean that no deleted row is left on the device and that every local row has
        // reached the server.
        for (const QString &table : {QStringLiteral("parties"), QStringLiteral("transactions")})
            EXPECT_EQ(localUuids(table), serverUuids(table)) << table.toStdString();
    }
    // Proves that the last step really brought its entry in. If the pull had done nothing, the
    // comparisons alone might still have agreed.
    EXPECT_NE(idOfEntry(bob, QStringLiteral("2026-05-01 10:00:00")), 0); // the pulled entry
}

} // namespace
} // namespace vk::test
