#pragma once

#include "app/models/category_model.h"
#include "app/models/currency_model.h"
#include "app/screens/shared/filter_dialog_kit.h"
#include "app/screens/transactions/transaction_filter.h"

#include <functional>

namespace vk {

// The ledger's filter dialog. Every choice takes effect at once through onChange;
// Apply only closes it and any other way of closing keeps the choices too. Its
// category and currency lists are the ones it opened with.
class TransactionFilterDialog : public FilterDialog<TransactionFilter> {
    Q_OBJECT
public:
    TransactionFilterDialog(QWidget *context, QList<CategoryModel> categories, QList<CurrencyModel> currencies,
                            TransactionFilter filter, QDate today, OnChange onChange);

    const TransactionFilter &filter() const { return m_filter; }

private:
    void build();
    void retranslate() override;
    void refresh() override;
    QCoro::Task<void> pickEnd(bool from);

    QList<CategoryModel> m_categories;
    QList<CurrencyModel> m_currencies;
    QDate m_today;

    FilterHeader m_head;
    FilterField m_type, m_category, m_currency;
    PeriodBlock m_period;
    FilterButtons m_buttons;
};

} // namespace vk
