#include "app/screens/categories/category_totals.h"

#include "app/screens/statements/document/statement_rows.h"
#include "app/utils/display_amount.h"

#include <algorithm>
#include <cstdlib>

namespace vk {

CategoryTotals::CategoryTotals(const QList<TransactionModel> &entries, const QList<CurrencyModel> &currencies,
                               const std::optional<CurrencyModel> &primary)
{
    QHash<qint64, const CurrencyModel *> byId;
    for (const CurrencyModel &c : currencies)
        byId.insert(c.id, &c);
    const qint64 primaryId = primary ? primary->id : 0;
    m_zero = {primaryId, primary ? primary->currencySymbol : QString(), 0};

    QHash<qint64, QString> codes;
    for (const TransactionModel &e : entries) {
        if (!e.categoryId)
            continue;
        const qint64 currencyId = e.partyId && e.currencyId ? *e.currencyId : primaryId;
        QList<CategoryAmount> &amounts = m_byCategory[*e.categoryId];
        auto it = std::find_if(amounts.begin(), amounts.end(),
                               [&](const CategoryAmount &a) { return a.currencyId == currencyId; });
        if (it == amounts.end()) {
            CategoryAmount a{currencyId, {}, 0};
            if (const CurrencyModel *c = byId.value(currencyId)) {
                a.symbol = c->currencySymbol;
                codes.insert(currencyId, c->currencyCode);
            } else if (currencyId == primaryId) {
                a.symbol = m_zero.symbol;
            } else {
                a.symbol = e.currencySymbol.value_or(QString());
                codes.insert(currencyId, e.currencyCode.value_or(QString()));
            }
            amounts.append(a);
            it = amounts.end() - 1;
        }
        it->netCents += toCents(e.credit) - toCents(e.debit);
    }
    for (QList<CategoryAmount> &amounts : m_byCategory) {
        std::sort(amounts.begin(), amounts.end(), [&](const CategoryAmount &a, const CategoryAmount &b) {
            if ((a.currencyId == primaryId) != (b.currencyId == primaryId))
                return a.currencyId == primaryId;
            const QString ca = codes.value(a.currencyId), cb = codes.value(b.currencyId);
            return ca != cb ? ca < cb : a.currencyId < b.currencyId;
        });
    }
}

QList<CategoryAmount> CategoryTotals::amountsOf(qint64 categoryId) const
{
    const auto it = m_byCategory.constFind(categoryId);
    if (it == m_byCategory.cend())
        return {m_zero};
    return *it;
}

QString categoryAmountText(const CategoryAmount &amount)
{
    return displayAmount(amount.symbol, double(std::llabs(amount.netCents)) / 100);
}

} // namespace vk
