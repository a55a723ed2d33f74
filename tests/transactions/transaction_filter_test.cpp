/*
 * Checks in memory, with no database or window, which entries the list model shows for a given
 * filter and how it writes them. Entries go in through setEntries, a filter and a fixed "today"
 * through setFilter, and the visible rows are read back through the model's roles. Later tests
 * cover the limits of the text search, the filter's own state, the choice of a currency symbol and
 * a reload into a model already in use. The model tests share one set of entries and some change
 * it by position, so a new or moved entry there changes what many of them expect.
 */
#include "app/screens/transactions/transaction_filter.h"
#include "app/screens/transactions/transaction_list_model.h"

#include <gtest/gtest.h>

#include <functional>

namespace vk::test {
namespace {

// Builds one entry. The party id is made up from the entry id, so entry 1 gets party 101, and an
// entry without a party name gets no party id either.
TransactionModel entry(qint64 id, std::optional<QString> party, std::optional<qint64> currency,
                       std::optional<qint64> categoryId, std::optional<QString> category, double credit, double debit,
                       QString when, QString dateStr = {}, std::optional<QString> note = std::nullopt)
{
    TransactionModel t;
    t.id = id;
    t.userId = 3;
    t.partyName = std::move(party);
    // Asks t.partyName and not the parameter, whose text was moved away on the line before.
    t.partyId = t.partyName ? std::optional<qint64>(id + 100) : std::nullopt;
    t.currencyId = currency;
    t.categoryId = categoryId;
    t.categoryName = std::move(category);
    t.credit = credit;
    t.debit = debit;
    t.transDatetime = std::move(when);
    t.dateStr = std::move(dateStr);
    t.note = std::move(note);
    return t;
}

// Newest first, as the ledger lists them.
QList<TransactionModel> ledgerEntries()
{
    // The first four stand on month edges: the first minute of April, the last of March, the first
    // of March and the last of February. An error of one minute or one day in a range therefore
    // changes the result. Entry 3 has neither credit nor debit, and entries 4 and 3 have no party
    // and no currency.
    return {
        entry(4, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10, 0, QStringLiteral("2024-04-01 00:00:00"),
              QStringLiteral("01/04/2024"), QStringLiteral("lunch")),
        entry(2, QStringLiteral("Karim"), 207, std::nullopt, std::nullopt, 0, 50, QStringLiteral("2024-03-31 23:59:00")),
        entry(1, QStringLiteral("Rahim"), 16, 5, QStringLiteral("Rent"), 100, 0, QStringLiteral("2024-03-01 00:00:00"),
              QStringLiteral("01/03/2024"), QStringLiteral("Paid RENT")),
        entry(3, std::nullopt, std::nullopt, 6, QStringLiteral("Office Supplies"), 0, 0,
              QStringLiteral("2024-02-29 23:59:00")),
        // Dates that do not read: the second by its date text, the first not at all.
        entry(5, QStringLiteral("Sadia Khan"), 16, std::nullopt, std::nullopt, 5, 0, QStringLiteral("garbage")),
        entry(6, QStringLiteral("Nur"), 207, std::nullopt, std::nullopt, 0, 7, QStringLiteral("bad"),
              QStringLiteral("05/03/2024")),
    };
}

// One filter setting and the row titles it must leave. The name becomes part of the test's name,
// so it has to be unique and made of letters, digits or underscores.
struct FilterCase {
    const char *name;
    std::function<void(TransactionFilter &)> set;
    QStringList shown;
    // A day in the middle of March, so that "this month" has entries on both edges; a case can
    // give another day.
    QDate today = QDate(2024, 3, 17);
};

class LedgerFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LedgerFilters, ShowTheEntriesThatPassInLedgerOrder)
{
    const FilterCase &c = GetParam();
    TransactionListModel model;
    // No currencies and no primary currency are passed, as the cases look at titles alone.
    model.setEntries(ledgerEntries(), {}, std::nullopt);
    TransactionFilter filter;
    c.set(filter);
    // Today is handed in, so the date filters give the same result on whatever day the tests run.
    model.setFilter(filter, c.today);
    QStringList shown;
    for (int r = 0; r < model.rowCount(); ++r)
        shown.append(model.data(model.index(r), Qt::DisplayRole).toString());
    EXPECT_EQ(shown, c.shown);
}

// Titles in ledger order. A title is the party name, or else the category as in "Office Supplies",
// or else "General Entry".
const QStringList kAll{"General Entry", "Karim", "Rahim", "Office Supplies", "Sadia Khan", "Nur"};

INSTANTIATE_TEST_SUITE_P(Edges, LedgerFilters, ::testing::Values(
    FilterCase{"AllKeepsUndated", [](TransactionFilter &) {}, kAll},
    FilterCase{"Credit", [](TransactionFilter &f) { f.type = TypeFilter::credit; },
               {"General Entry", "Rahim", "Sadia Khan"}},
    FilterCase{"DebitTakesBothZero", [](TransactionFilter &f) { f.type = TypeFilter::debit; },
               {"Karim", "Office Supplies", "Nur"}},
    FilterCase{"Category", [](TransactionFilter &f) { f.categoryId = 5; }, {"Rahim"}},
    FilterCase{"CurrencyHidesEntriesWithoutParty", [](TransactionFilter &f) { f.currencyId = 16; },
               {"Rahim", "Sadia Khan"}},
    FilterCase{"ThisMonthByDateTextToo", [](TransactionFilter &f) { f.date = DateFilter::thisMonth; },
               {"Karim", "Rahim", "Nur"}},
    FilterCase{"TodayFirstMinute", [](TransactionFilter &f) { f.date = DateFilter::today; }, {"General Entry"},
               QDate(2024, 4, 1)},
    FilterCase{"CustomIncludesFirstAndLastMinute",
               [](TransactionFilter &f) {
                   // Both ends belong to the range: 1 March 00:00 and 31 March 23:59 pass, while
                   // 29 February 23:59 and 1 April 00:00 do not.
                   f.date = DateFilter::custom;
                   f.from = QDate(2024, 3, 1);
                   f.to = QDate(2024, 3, 31);
               },
               {"Karim", "Rahim", "Nur"}},
    FilterCase{"CustomOneDay",
               [](TransactionFilter &f) {
                   f.date = DateFilter::custom;
                   // Equal ends mean that whole day, so the entry at 23:59 passes.
                   f.from = f.to = QDate(2024, 2, 29);
               },
               {"Office Supplies"}},
    FilterCase{"CustomStartAfterEnd",
               [](TransactionFilter &f) {
                   // Ends in the wrong order are not swapped; the range is empty and nothing
                   // shows.
                   f.date = DateFilter::custom;
                   f.from = QDate(2024, 3, 31);
                   f.to = QDate(2024, 3, 1);
               },
               {}},
    FilterCase{"CustomWithAnOpenEnd",
               [](TransactionFilter &f) {
                   // With `to` unset a custom range matches nothing. Were the end taken as open,
                   // the entries dated after 1 January 2020 would show.
                   f.date = DateFilter::custom;
                   f.from = QDate(2020, 1, 1);
               },
               {}},
    FilterCase{"SearchIgnoresCase", [](TransactionFilter &f) { f.search = QStringLiteral("rent"); }, {"Rahim"}},
    FilterCase{"SearchBlankCounts", [](TransactionFilter &f) { f.search = QStringLiteral(" "); },
               {"Rahim", "Office Supplies", "Sadia Khan"}},
    FilterCase{"SearchNeverSpansTwoTexts", [](TransactionFilter &f) { f.search = QStringLiteral("impaid"); }, {}},
    FilterCase{"SearchMissingFieldsNeverMatch", [](TransactionFilter &f) { f.search = QStringLiteral("general"); },
               {}},
    FilterCase{"SearchAndKind",
               [](TransactionFilter &f) {
                   // Both conditions must hold. Of the debit entries Karim, Office Supplies and
                   // Nur, just Karim has an "a".
                   f.search = QStringLiteral("a");
                   f.type = TypeFilter::debit;
               },
               {"Karim"}}),
    [](const ::testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

// Whatever character the search keeps between an entry's texts, a query holding it
// still matches only within one text.
TEST(LedgerSearch, AControlCharacterBetweenTwoTextsMatchesNothing)
{
    TransactionListModel model;
    model.setEntries(ledgerEntries(), {}, std::nullopt);
    // Tries the 32 control characters from 0 to 31 in turn, so the test does not depend on which
    // one the search uses.
    for (char16_t c = 0; c < 0x20; ++c) {
        TransactionFilter filter;
        filter.search = QStringLiteral("rahim") + QChar(c) + QStringLiteral("paid");
        model.setFilter(filter, QDate(2024, 3, 17));
        EXPECT_EQ(model.rowCount(), 0) << int(c);
    }
    // Shows that the same model can still find something, so the zeros above do not come from a
    // search that matches nothing.
    TransactionFilter filter;
    filter.search = QStringLiteral("Paid");
    model.setFilter(filter, QDate(2024, 3, 17));
    EXPECT_EQ(model.rowCount(), 1);
}

// A letter whose lower case is longer moves the texts after it; the search still
// finds each text whole and nothing across two.
TEST(LedgerSearch, ALongerLowerCaseKeepsEachTextApart)
{
    QList<TransactionModel> entries = ledgerEntries();
    // Entry 2 of the list is Rahim. The lowered name is one unit longer than the original, so a
    // position measured on the original text would be one off for the category and note behind it.
    entries[2].partyName = QStringLiteral("\u0130rahim"); // İ lowers to two letters
    TransactionListModel model;
    model.setEntries(entries, {}, std::nullopt);
    const auto count = [&model](const QString &search) {
        TransactionFilter filter;
        filter.search = search;
        model.setFilter(filter, QDate(2024, 3, 17));
        return model.rowCount();
    };
    // The whole note is searched for, so a shift that cut off its first or last letter would show
    // here.
    EXPECT_EQ(count(QStringLiteral("paid rent")), 1);
    EXPECT_EQ(count(QStringLiteral("rent")), 1);
    EXPECT_EQ(count(QStringLiteral("rahim")), 1);
    // "him" is the end of the party name and "paid" the start of the note, the place where a wrong
    // boundary would let two texts meet.
    for (char16_t c = 0; c < 0x20; ++c)
        EXPECT_EQ(count(QStringLiteral("him") + QChar(c) + QStringLiteral("paid")), 0) << int(c);
}

// The search passes over entries by the letters they hold: every kind of letter is
// still found where it stands, and a letter that shares its place with another is not
// taken for it.
TEST(LedgerSearch, EachKindOfLetterIsFoundWhereItStandsAndNowhereElse)
{
    QList<TransactionModel> entries = ledgerEntries();
    // Puts Bengali, Latin, Arabic and Devanagari letters and two sorts of digits into one note, in
    // place of "lunch".
    entries[0].note = QString::fromUtf16(u"বিল ১৭ zoo 42 محمد राहुल");
    TransactionListModel model;
    model.setEntries(entries, {}, std::nullopt);
    const auto shown = [&model](const QString &search) {
        TransactionFilter filter;
        filter.search = search;
        model.setFilter(filter, QDate(2024, 3, 17));
        QStringList names;
        for (int r = 0; r < model.rowCount(); ++r)
            names.append(model.data(model.index(r), Qt::DisplayRole).toString());
        return names;
    };
    const QStringList general{"General Entry"};
    // "Z" must find the "z" of "zoo", and "42 م" may run across a space because both sides lie in
    // the same text. The second loop takes letters a multiple of 28 away from one in the note: ব
    // is U+09AC, and 28 further is U+09C8, which the note does not hold.
    for (const char16_t *q : {u"4", u"2", u"z", u"Z", u"ব", u"১", u"م", u"र", u"ु", u"42 م"})
        EXPECT_EQ(shown(QString::fromUtf16(q)), general) << QString::fromUtf16(q).toStdString();
    // 28 apart: the same shared place as a letter of the note.
    for (const char16_t c : {char16_t(u'ব' + 28), char16_t(u'م' - 28), char16_t(u'र' + 56)})
        EXPECT_TRUE(shown(QString(QChar(c))).isEmpty()) << int(c);
    EXPECT_TRUE(shown(QStringLiteral("q")).isEmpty());
    // The capital K of both names is found by a small "k", and the rows stay in ledger order.
    EXPECT_EQ(shown(QStringLiteral("k")), (QStringList{"Karim", "Sadia Khan"}));
}

TEST(LedgerFilterState, SearchAloneIsNoActiveFilterAndResetKeepsIt)
{
    TransactionFilter f;
    f.search = QStringLiteral("rahim");
    EXPECT_FALSE(f.hasActiveFilter());
    // Choosing a custom range fills the ends that are empty: the first of the month for `from` and
    // the given day for `to`.
    f.chooseCustom(QDate(2026, 5, 17));
    EXPECT_TRUE(f.hasActiveFilter());
    EXPECT_EQ(f.from, QDate(2026, 5, 1));
    EXPECT_EQ(f.to, QDate(2026, 5, 17));
    // With `from` already at 3 February, choosing custom again must not move it back to 1 May.
    f.from = QDate(2026, 2, 3);
    f.chooseCustom(QDate(2026, 5, 17));
    EXPECT_EQ(f.from, QDate(2026, 2, 3)) << "a set end stays";
    f.reset();
    EXPECT_FALSE(f.hasActiveFilter());
    EXPECT_FALSE(f.from || f.to);
    EXPECT_EQ(f.search, QStringLiteral("rahim"));
}

// Walks down the order of choice: the symbol listed for the currency id, then the one the entry
// carries, then the primary currency's, then a fixed taka sign.
TEST(LedgerCard, SymbolFollowsTheCurrencyListThenTheEntryThenThePrimary)
{
    CurrencyModel primary;
    primary.id = 16;
    primary.currencySymbol = QStringLiteral("৳");
    primary.currencyCode = QStringLiteral("BDT");
    CurrencyModel dollar;
    dollar.id = 207;
    dollar.currencySymbol = QStringLiteral("$");
    const QHash<qint64, QString> list{{207, QStringLiteral("$")}};
    TransactionModel t;
    t.currencyId = 207;
    EXPECT_EQ(TransactionListModel::entrySymbol(t, list, primary), QStringLiteral("$"));
    // Id 99 is not in the list, so the entry's own symbol is next in line.
    t.currencyId = 99;
    t.currencySymbol = QStringLiteral("€");
    EXPECT_EQ(TransactionListModel::entrySymbol(t, list, primary), QStringLiteral("€"));
    t.currencySymbol.reset();
    EXPECT_EQ(TransactionListModel::entrySymbol(t, list, primary), QStringLiteral("৳"));
    EXPECT_EQ(TransactionListModel::entrySymbol(t, {}, std::nullopt), QStringLiteral("৳"));
    // Up to here the primary symbol and the fixed one are both ৳ and cannot be told apart. With ₹
    // as primary, the result shows that the primary is really used.
    primary.currencySymbol = QStringLiteral("₹");
    EXPECT_EQ(TransactionListModel::entrySymbol(TransactionModel{}, list, primary), QStringLiteral("₹"));
}

// What the model shows of every row, for every role the cards read.
QStringList shownRows(const TransactionListModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        // The roles come from different enums, so they are cast to int to share one list.
        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole), int(TransactionListModel::EntryIdRole),
                         int(TransactionListModel::AmountTextRole), int(TransactionListModel::DateTextRole),
                         int(TransactionListModel::CategoryNameRole)})
            cells.append(model.data(model.index(r), role).toString());
        out.append(cells.join(u'|'));
    }
    return out;
}

TEST(LedgerListReload, AReloadThatChangesSomeEntriesShowsWhatAFreshListShows)
{
    const CurrencyModel taka{.id = 16, .currencySymbol = QStringLiteral("৳")};
    const CurrencyModel dollar{.id = 207, .currencySymbol = QStringLiteral("$")};
    TransactionListModel kept;
    QList<TransactionModel> entries = ledgerEntries();
    kept.setEntries(entries, {taka}, taka);
    TransactionFilter search;
    // The search is set on this model once and must still hold after each reload below, without
    // another setFilter.
    search.search = QStringLiteral("ra");
    kept.setFilter(search, QDate(2024, 3, 17));

    // The edits build on one another, so the positions refer to the list as the earlier ones left
    // it. After entry 9 is added in front, index 2 is Karim. Removing two from index 1 then takes
    // entries 4 and 1, leaving 9, 3, 5 and 6, so the renamed party is that of entry 3. It starts
    // to match "ra" through "Traders".
    const std::vector<std::pair<const char *, std::function<void(QList<TransactionModel> &, QList<CurrencyModel> &)>>> edits{
        {"an entry added first", [](auto &l, auto &) { l.prepend(entry(9, QStringLiteral("Rahima"), 16, std::nullopt, std::nullopt, 1, 0, QStringLiteral("2024-05-01 00:00:00"))); }},
        {"an entry removed", [](auto &l, auto &) { l.removeAt(2); }},
        {"two entries removed in a row", [](auto &l, auto &) { l.remove(1, 2); }},
        {"a party renamed", [](auto &l, auto &) { l[1].partyName = QStringLiteral("Karim Traders"); }},
        {"a note changed", [](auto &l, auto &) { l[0].note = QStringLiteral("rahim paid"); }},
        {"an entry moved to the end", [](auto &l, auto &) { l.move(0, l.size() - 1); }},
        {"the currency symbols changed", [&dollar](auto &, auto &c) { c.append(dollar); }},
    };
    QList<CurrencyModel> currencies{taka};
    for (const auto &[what, edit] : edits) {
        SCOPED_TRACE(what);
        QList<TransactionModel> next = entries; // shares every entry's texts, as a reload does
        edit(next, currencies);
        kept.setEntries(next, currencies, taka);
        TransactionListModel fresh;
        // Copies the entries into a list of its own, so this model starts from nothing the kept
        // one has worked out.
        fresh.setEntries(QList<TransactionModel>(next.cbegin(), next.cend()), currencies, taka);
        fresh.setFilter(search, QDate(2024, 3, 17));
        EXPECT_EQ(shownRows(kept), shownRows(fresh));
        // The next edit starts from this state, as one reload follows another.
        entries = next;
    }
}

} // namespace
} // namespace vk::test
