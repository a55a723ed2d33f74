#pragma once

#include "app/models/category_model.h"
#include "app/models/currency_model.h"
#include "app/screens/transactions/transaction_filter.h"
#include "app/widgets/overlay_dialog.h"

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace vk {

class AppButton;
class ElidedLabel;

// The ledger's filter dialog. Every choice takes effect at once through onChange;
// Apply only closes it and any other way of closing keeps the choices too. Its
// category and currency lists are the ones it opened with.
class TransactionFilterDialog : public OverlayDialog {
    Q_OBJECT
public:
    using OnChange = std::function<void(const TransactionFilter &)>;

    TransactionFilterDialog(QWidget *context, QList<CategoryModel> categories, QList<CurrencyModel> currencies,
                            TransactionFilter filter, QDate today, OnChange onChange);

    const TransactionFilter &filter() const { return m_filter; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void retranslate();
    void refresh();
    void change(const std::function<void(TransactionFilter &)> &edit);
    QCoro::Task<void> pickEnd(bool from);

    QList<CategoryModel> m_categories;
    QList<CurrencyModel> m_currencies;
    TransactionFilter m_filter;
    QDate m_today;
    OnChange m_onChange;
    bool m_refreshing = false;

    ElidedLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_typeLabel = nullptr, *m_categoryLabel = nullptr, *m_currencyLabel = nullptr,
                 *m_dateLabel = nullptr;
    QComboBox *m_type = nullptr, *m_category = nullptr, *m_currency = nullptr, *m_date = nullptr;
    QWidget *m_range = nullptr;
    AppButton *m_from = nullptr, *m_to = nullptr, *m_reset = nullptr, *m_apply = nullptr;
};

} // namespace vk
