#pragma once

#include "app/screens/shared/filter_dialog_kit.h"
#include "app/screens/statements/document/statement_rows.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace vk {

// The statement's filter dialog. Every choice takes effect at once through
// onChange, so the statement behind it changes while it is open; Apply and the
// close button only close it, and a click outside keeps the choices as well.
// Picking an order, and Reset, also store the order through onStoreOrder.
class StatementFilterDialog : public FilterDialog<StatementFilters> {
    Q_OBJECT
public:
    using OnStoreOrder = std::function<void(StatementSortOrder)>;

    StatementFilterDialog(QWidget *context, QStringList categoryNames, StatementFilters filters, QDateTime now,
                          OnChange onChange, OnStoreOrder onStoreOrder);

    const StatementFilters &filters() const { return m_filter; }
    // The calendar of one end of the custom range; answers when it closed.
    QCoro::Task<void> pickEnd(bool from);

private:
    void build();
    void retranslate() override;
    void refresh() override;

    QStringList m_categories;
    QDateTime m_now;
    OnStoreOrder m_onStoreOrder;

    FilterHeader m_head;
    FilterField m_type, m_category, m_sort;
    PeriodBlock m_period;
    FilterButtons m_buttons;
};

// The start of the custom range when none was picked: the first day of now's month.
QDateTime firstOfMonth(const QDateTime &now);

} // namespace vk
