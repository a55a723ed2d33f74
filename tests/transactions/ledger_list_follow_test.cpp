/*
 * Checks that list models kept up to date through change signals show the same rows as models
 * filled from scratch. One list is unfiltered and one has a search; both refresh from the ledger
 * whenever the ledger or the currencies report a change. After each step of one long scenario,
 * fresh models with the same filters are compared with them row by row. The steps build on each
 * other, so their order matters.
 */
#include "app/screens/transactions/transaction_list_model.h"
#include "tests/transactions/ledger_screen_fixture.h"

namespace vk::test {
namespace {

// What the model shows of every row, for every role the cards read.
QStringList shownRows(const TransactionListModel &model)
{
    // One string per row with its role values joined by a bar, so a mismatch in order, count or
    // text appears in the failure output.
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole), int(TransactionListModel::EntryIdRole),
                         int(TransactionListModel::AmountTextRole), int(TransactionListModel::DateTextRole),
                         int(TransactionListModel::CategoryNameRole)})
            cells.append(model.data(model.index(r), role).toString());
        out.append(cells.join(u'|'));
    }
    return out;
}

class FollowedList : public LedgerScreens {
public:
    // The id stays unset, and the callers take it from the insert or from the ledger. The date
    // text is derived from the timestamp, so "2024-05-01 10:00:00" gives "01/05/2024".
    TransactionModel entry(std::optional<qint64> party, const char *at, double credit, const char *note = "")
    {
        TransactionModel t;
        t.userId = kUser;
        t.partyId = party;
        t.transDatetime = QString::fromLatin1(at);
        t.dateStr = QDateTime::fromString(t.transDatetime, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
        t.credit = credit;
        t.note = QString::fromLatin1(note);
        return t;
    }

    // Both lists, the one with a search as well, against lists given the holder's
    // entries afresh.
    void expectAsFresh(const char *after)
    {
        // Names the step in each failure message, since the same checks run after every one.
        SCOPED_TRACE(after);
        for (TransactionListModel *model : {&all, &searched}) {
            TransactionListModel fresh;
            fresh.setEntries(QList<TransactionModel>(ledger->transactions().cbegin(), ledger->transactions().cend()),
                             currencies->currencies(), currencies->primaryCurrency());
            // The reference must use the followed list's own filter and the same day, or the two
            // would differ for reasons unrelated to following.
            fresh.setFilter(model->filter(), QDate(2024, 5, 17));
            EXPECT_EQ(shownRows(*model), shownRows(fresh));
            // The total ignores the filter: even the searched list must count every entry of the
            // ledger.
            EXPECT_EQ(model->totalCount(), ledger->transactions().size());
        }
    }

    TransactionListModel all, searched;
};

TEST_F(FollowedList, ShowsAfterEveryWriteWhatAListOfTheHoldersEntriesShows)
{
    const qint64 rahim = addParty(QStringLiteral("Rahim"), 16);
    const qint64 karim = addParty(QStringLiteral("Karim"), 207);
    // Written straight to the database, so the ledger holds these only after the reload below.
    for (const char *at : {"2024-05-01 10:00:00", "2024-04-01 10:00:00", "2024-03-01 10:00:00", "2024-02-01 10:00:00"})
        runTask(db->insertTransaction(entry(rahim, at, 10, "rice")));
    runTask(db->insertTransaction(entry(karim, "2024-04-15 09:00:00", 5, "rahim's friend")));
    reload();
    TransactionFilter search;
    // Occurs, ignoring case, in the name Rahim and in the note on Karim's entry, but not in the
    // name Karim.
    search.search = QStringLiteral("ra");
    searched.setFilter(search, QDate(2024, 5, 17));
    all.setFilter(TransactionFilter{}, QDate(2024, 5, 17));
    for (TransactionListModel *model : {&all, &searched}) {
        // The model is the connection's context object, so the connection ends when the model is
        // destroyed. The lambda copies the pointer, which changes with each turn of the loop.
        QObject::connect(ledger.get(), &LedgerProvider::changed, model, [this, model] {
            model->followEntries(*ledger, currencies->currencies(), currencies->primaryCurrency());
        });
        QObject::connect(currencies.get(), &CurrencyProvider::changed, model, [this, model] {
            model->followEntries(*ledger, currencies->currencies(), currencies->primaryCurrency());
        });
        // The reload ran before the signals were connected, so the first fill has to be asked for
        // directly.
        model->followEntries(*ledger, currencies->currencies(), currencies->primaryCurrency());
    }
    expectAsFresh("the first load");

    // The id is kept because later steps change the entry's place in the list.
    const qint64 newest = runTask(ledger->addTransaction(entry(karim, "2024-05-16 08:00:00", 7, "rahim"), *currencies));
    expectAsFresh("the newest entry added");
    runTask(ledger->addTransaction(entry(rahim, "2024-03-15 12:00:00", 3), *currencies));
    expectAsFresh("an entry added in the middle");
    TransactionModel moved = *std::find_if(ledger->transactions().cbegin(), ledger->transactions().cend(),
                                           [newest](const TransactionModel &t) { return t.id == newest; });
    moved.transDatetime = QStringLiteral("2024-01-01 00:00:00");
    // The old note contained "ra" and the new one does not, so this write touches the search as
    // well as the order.
    moved.note = QStringLiteral("moved");
    runTask(ledger->updateTransaction(moved, *currencies));
    expectAsFresh("an entry moved to the end and its note changed");
    runTask(ledger->deleteTransaction(ledger->transactions()[1].id.value_or(0), kUser, *currencies));
    expectAsFresh("an entry deleted");

    PartyModel renamed = *std::find_if(ledger->parties().cbegin(), ledger->parties().cend(),
                                       [rahim](const PartyModel &p) { return p.id == rahim; });
    // The new name still contains "ra", while the currency goes from 16 to 207, the one Karim
    // already has.
    renamed.name = QStringLiteral("Karim Rahman");
    renamed.currencyId = 207;
    runTask(ledger->updateParty(renamed, *currencies));
    expectAsFresh("a party renamed, in another currency");

    // Many entries at once (a pull), then a hidden card whose entry goes.
    for (int i = 0; i < 80; ++i) {
        // Months run from 1 to 5 and days from 10 to 27, so i = 0 gives 2024-01-10 and i = 79
        // gives 2024-05-17. The pair repeats only after 90 steps, so all eighty dates differ.
        const QByteArray at = QStringLiteral("2024-0%1-%2 07:00:00").arg(1 + i % 5).arg(10 + i % 18).toLatin1();
        runTask(db->insertTransaction(entry(i % 3 ? rahim : karim, at.constData(), i, i % 2 ? "ravi" : "")));
    }
    reload();
    expectAsFresh("eighty entries pulled");
    // Read before the deletion, after which this position no longer holds the same entry.
    const qint64 hidden = ledger->transactions()[3].id.value_or(0);
    // Fresh lists know nothing of hidden cards, so the comparison waits until the entry is gone
    // from the ledger too.
    all.hideEntry(hidden);
    searched.hideEntry(hidden);
    runTask(ledger->deleteTransaction(hidden, kUser, *currencies));
    expectAsFresh("a hidden entry deleted");

    QList<CurrencyModel> list = runTask(db->getAllCurrencies());
    // Both parties use currency 207 by now, so the new symbol concerns the entries of each.
    for (CurrencyModel &c : list)
        if (c.id == 207)
            c.currencySymbol = QStringLiteral("US$");
    runTask(db->upsertCurrencies(list));
    runTask(currencies->loadCurrencies());
    expectAsFresh("a currency's symbol changed");

    runTask(db->clearDeviceCache());
    reload();
    expectAsFresh("the ledger read anew");
}

} // namespace
} // namespace vk::test
