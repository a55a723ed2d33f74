#pragma once

#include "app/models/currency_model.h"
#include "app/models/transaction_model.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vk {

class LedgerProvider;
struct EntryEdit;

// What a category's entries come to in one currency: received minus given, in cents.
struct CategoryAmount {
    qint64 currencyId = 0; // 0: no currency known (no primary currency loaded)
    QString symbol{};
    qint64 netCents = 0;

    bool receivable() const { return netCents >= 0; }
    bool operator==(const CategoryAmount &) const = default;
};

// The nets of every category, per currency: an entry counts in its party's currency
// (an entry without a party in the primary one), and amounts of different currencies
// are never added together. Each list holds the primary currency first, then the
// others by currency code. Entries without a category are left out.
class CategoryTotals {
public:
    CategoryTotals() = default;
    CategoryTotals(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                   const std::optional<CurrencyModel> &primary);

    // A category without entries comes to 0 in the primary currency.
    QList<CategoryAmount> amountsOf(qint64 categoryId) const;

private:
    friend class CategoryTotalsFollower;
    // Sums the entries whose index `take` accepts.
    template <class Take>
    void build(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
               const std::optional<CurrencyModel> &primary, Take take);

    QHash<qint64, QList<CategoryAmount>> m_byCategory;
    CategoryAmount m_zero;
};

// CategoryTotals of the ledger holder's entries, kept up to date with its edits: a
// change of a few entries sums again only the categories those entries are or were in.
class CategoryTotalsFollower {
public:
    const CategoryTotals &of(const LedgerProvider &ledger, const QList<CurrencyModel> &currencies,
                             const std::optional<CurrencyModel> &primary);

private:
    void rebuild(const QList<TransactionModel> &entries);
    bool follow(const QList<EntryEdit> &edits, const QList<TransactionModel> &entries);

    const LedgerProvider *m_ledger = nullptr;
    quint64 m_revision = 0;
    QList<CurrencyModel> m_currencies;
    std::optional<CurrencyModel> m_primary;
    QList<qint64> m_category; // each entry's category at its index (kNoCategory for none)
    CategoryTotals m_totals;
};

// "<symbol> <amount>": the absolute net with two decimals.
QString categoryAmountText(const CategoryAmount &amount);

} // namespace vk
