#pragma once

#include "app/models/currency_model.h"
#include "app/models/transaction_model.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vk {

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
    CategoryTotals(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                   const std::optional<CurrencyModel> &primary);

    // A category without entries comes to 0 in the primary currency.
    QList<CategoryAmount> amountsOf(qint64 categoryId) const;

private:
    QHash<qint64, QList<CategoryAmount>> m_byCategory;
    CategoryAmount m_zero;
};

// "<symbol> <amount>": the absolute net with two decimals.
QString categoryAmountText(const CategoryAmount &amount);

} // namespace vk
