#pragma once

#include "app/screens/statements/document/statement_rows.h"
#include "app/widgets/overlay_dialog.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QToolButton;

namespace vk {

class AppButton;
class ElidedLabel;

// The statement's filter dialog. Every choice takes effect at once through
// onChange, so the statement behind it changes while it is open; Apply and the
// close button only close it, and a click outside keeps the choices as well.
// Picking an order, and Reset, also store the order through onStoreOrder.
class StatementFilterDialog : public OverlayDialog {
    Q_OBJECT
public:
    using OnChange = std::function<void(const StatementFilters &)>;
    using OnStoreOrder = std::function<void(StatementSortOrder)>;

    StatementFilterDialog(QWidget *context, QStringList categoryNames, StatementFilters filters, QDateTime now,
                          OnChange onChange, OnStoreOrder onStoreOrder);

    const StatementFilters &filters() const { return m_filters; }
    // The calendar of one end of the custom range; answers when it closed.
    QCoro::Task<void> pickEnd(bool from);

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void retranslate();
    void refresh();
    void change(const std::function<void(StatementFilters &)> &edit);

    QStringList m_categories;
    StatementFilters m_filters;
    QDateTime m_now;
    OnChange m_onChange;
    OnStoreOrder m_onStoreOrder;
    bool m_refreshing = false;

    ElidedLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_typeLabel = nullptr, *m_categoryLabel = nullptr, *m_dateLabel = nullptr, *m_sortLabel = nullptr;
    QComboBox *m_type = nullptr, *m_category = nullptr, *m_date = nullptr, *m_sort = nullptr;
    QWidget *m_range = nullptr;
    AppButton *m_from = nullptr, *m_to = nullptr, *m_reset = nullptr, *m_apply = nullptr;
};

// The start of the custom range when none was picked: the first day of now's month.
QDateTime firstOfMonth(const QDateTime &now);

} // namespace vk
