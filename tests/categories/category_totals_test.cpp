/*
 * Checks how entries add up to the amounts on a category's row, one per currency. Small builders
 * turn short table rows into transactions, CategoryTotals sums them, and the result is flattened
 * to strings so that order, symbol, amount and direction are compared in one go. Credit counts up
 * and debit down; the sign decides between receivable and payable, and the text shows only the
 * size.
 */
#include "app/screens/categories/category_totals.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

CurrencyModel currency(qint64 id, const char *code, const QString &symbol)
{
    CurrencyModel c;
    c.id = id;
    c.currencyCode = QString::fromLatin1(code);
    c.currencySymbol = symbol;
    return c;
}

// Short form for the tables: {1, 16, 0, 250} is a debit of 250 in category 1 for a party whose
// currency is 16.
struct Entry {
    std::optional<qint64> category;
    std::optional<qint64> currency; // the party's currency; none: no party
    double credit = 0, debit = 0;
};

TransactionModel entry(const Entry &e)
{
    TransactionModel t;
    t.categoryId = e.category;
    // Party and currency are set together or not at all; an entry with neither falls to the
    // primary currency.
    if (e.currency) {
        t.partyId = 50;
        t.currencyId = e.currency;
    }
    t.credit = e.credit;
    t.debit = e.debit;
    return t;
}

// What each category's row shows: "<amount>|<r or p>" per currency, in row order.
QStringList shown(const CategoryTotals &totals, qint64 category)
{
    QStringList out;
    for (const CategoryAmount &a : totals.amountsOf(category))
        out.append(categoryAmountText(a) + (a.receivable() ? QStringLiteral("|r") : QStringLiteral("|p")));
    return out;
}

TEST(CategoryTotals, EachCurrencyStandsApartPrimaryFirst)
{
    const QString nbsp(QChar(0x00A0));
    const QList<CurrencyModel> currencies{currency(4, "EUR", QStringLiteral("€")), currency(16, "BDT", QStringLiteral("৳")),
                                          currency(209, "USD", QStringLiteral("$"))};
    // The primary sits in the middle of the list, so its first place in the output cannot come
    // from the list's order.
    const std::optional<CurrencyModel> primary = currencies[1];
    // In doubles 0.10 + 0.20 - 0.30 leaves about 5.6e-17; in cents 10 + 20 - 30 is exactly 0, and
    // zero counts as receivable.
    struct Case {
        const char *name;
        QList<Entry> entries;
        QStringList expected; // category 1
    } cases[] = {
        {"no entries: zero in the primary currency", {{2, 16, 5, 0}}, {"৳" + nbsp + "0.00|r"}},
        {"one currency: received 100, gave 250", {{1, 16, 100, 0}, {1, 16, 0, 250}}, {"৳" + nbsp + "150.00|p"}},
        {"an entry without a party counts in the primary", {{1, std::nullopt, 40, 0}, {1, 16, 2, 0}},
         {"৳" + nbsp + "42.00|r"}},
        {"two currencies are never added", {{1, 209, 50, 0}, {1, 16, 100, 0}},
         {"৳" + nbsp + "100.00|r", "$" + nbsp + "50.00|r"}},
        {"others by code after the primary", {{1, 209, 0, 5}, {1, 4, 1, 0}, {1, 16, 0, 1}},
         {"৳" + nbsp + "1.00|p", "€" + nbsp + "1.00|r", "$" + nbsp + "5.00|p"}},
        {"whole cents decide: 0.10 + 0.20 - 0.30 is settled", {{1, 16, 0.10, 0}, {1, 16, 0.20, 0}, {1, 16, 0, 0.30}},
         {"৳" + nbsp + "0.00|r"}},
        {"entries without a category count nowhere", {{std::nullopt, 16, 0, 99}}, {"৳" + nbsp + "0.00|r"}},
    };
    for (const Case &c : cases) {
        QList<TransactionModel> entries;
        for (const Entry &e : c.entries)
            entries.append(entry(e));
        EXPECT_EQ(shown(CategoryTotals(entries, currencies, primary), 1), c.expected) << c.name;
    }
}

TEST(CategoryTotals, UnknownCurrenciesAndNoPrimary)
{
    // A party currency missing from the list shows the symbol its entry was read with.
    TransactionModel odd = entry({1, 999, 7, 0});
    odd.currencySymbol = QStringLiteral("¤");
    const CategoryTotals withOdd({odd}, {currency(16, "BDT", QStringLiteral("৳"))}, currency(16, "BDT", QStringLiteral("৳")));
    EXPECT_EQ(shown(withOdd, 1), QStringList({QStringLiteral("¤") + QChar(0x00A0) + QStringLiteral("7.00|r")}));

    // Before the currencies are loaded there is no symbol at all.
    const CategoryTotals none({entry({1, std::nullopt, 0, 3})}, {}, std::nullopt);
    // Without a symbol the no-break space goes too. A category with no entries still gets one zero
    // amount.
    EXPECT_EQ(shown(none, 1), QStringList({QStringLiteral("3.00|p")}));
    EXPECT_EQ(shown(none, 2), QStringList({QStringLiteral("0.00|r")}));
}

} // namespace
} // namespace vk
