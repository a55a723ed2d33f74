#include "app/screens/statements/statement_filter_dialog.h"

#include "app/screens/transactions/date_pick_dialog.h"
#include "app/screens/transactions/ledger_widgets.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/named_combo_box.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {
const QString kAll = QStringLiteral("All");
} // namespace

QDateTime firstOfMonth(const QDateTime &now)
{
    const QDate today = now.date();
    return QDate(today.year(), today.month(), 1).startOfDay();
}

StatementFilterDialog::StatementFilterDialog(QWidget *context, QStringList categoryNames, StatementFilters filters,
                                             QDateTime now, OnChange onChange, OnStoreOrder onStoreOrder)
    : OverlayDialog(context)
    , m_categories(std::move(categoryNames))
    , m_filters(std::move(filters))
    , m_now(std::move(now))
    , m_onChange(std::move(onChange))
    , m_onStoreOrder(std::move(onStoreOrder))
{
    setObjectName(QStringLiteral("statementFilterDialog"));
    setPanelMaximumWidth(420);
    build();
    retranslate();
}

void StatementFilterDialog::build()
{
    QWidget *p = panel();
    auto *head = new QHBoxLayout;
    m_title = new ElidedLabel({}, p);
    m_title->setObjectName(QStringLiteral("statementFilterTitle"));
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPixelSize(18);
    m_title->setFont(tf);
    head->addWidget(m_title, 1);
    m_close = slateIconButton(QStringLiteral("statementFilterClose"), AppIcons::close, 22, p);
    connect(m_close, &QToolButton::clicked, this, [this] { accept(true); });
    head->addWidget(m_close);
    contentLayout()->addLayout(head);

    const auto field = [&](QLabel *&label, const char *labelName, QComboBox *&box, const char *boxName) {
        label = new QLabel(p);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setTextFormat(Qt::PlainText);
        box = new NamedComboBox(p);
        box->setObjectName(QString::fromLatin1(boxName));
        label->setBuddy(box);
        contentLayout()->addWidget(label);
        contentLayout()->addWidget(box);
    };
    field(m_typeLabel, "statementTypeLabel", m_type, "statementTypeCombo");
    field(m_categoryLabel, "statementCategoryLabel", m_category, "statementCategoryCombo");
    field(m_dateLabel, "statementDateLabel", m_date, "statementDateCombo");

    m_range = new QWidget(p);
    auto *range = new QHBoxLayout(m_range);
    range->setContentsMargins(0, 0, 0, 0);
    m_from = new AppButton({}, m_range);
    m_from->setObjectName(QStringLiteral("statementFromButton"));
    m_to = new AppButton({}, m_range);
    m_to->setObjectName(QStringLiteral("statementToButton"));
    range->addWidget(m_from);
    range->addWidget(m_to);
    contentLayout()->addWidget(m_range);
    connect(m_from, &QPushButton::clicked, this, [this] { detach(pickEnd(true), QStringLiteral("Statement")); });
    connect(m_to, &QPushButton::clicked, this, [this] { detach(pickEnd(false), QStringLiteral("Statement")); });

    field(m_sortLabel, "statementSortLabel", m_sort, "statementSortCombo");

    auto *buttons = new QHBoxLayout;
    m_reset = new AppButton({}, p);
    m_reset->setObjectName(QStringLiteral("statementResetButton"));
    m_reset->setStyleSheet(QStringLiteral("background: #64748B; color: white; border-radius: 8px; padding: 8px;"));
    m_apply = new AppButton({}, p);
    m_apply->setObjectName(QStringLiteral("statementApplyButton"));
    m_apply->setStyleSheet(QStringLiteral("background: #6366F1; color: white; border-radius: 8px; padding: 8px;"));
    buttons->addWidget(m_reset);
    buttons->addWidget(m_apply);
    contentLayout()->addLayout(buttons);

    connect(m_reset, &QPushButton::clicked, this, [this] {
        change([](StatementFilters &f) { f = StatementFilters{}; });
        if (m_onStoreOrder)
            m_onStoreOrder(StatementSortOrder::newest);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { accept(true); });
    connect(m_type, &QComboBox::activated, this, [this](int) {
        const auto type = StatementTypeFilter(m_type->currentData().toInt());
        change([type](StatementFilters &f) { f.type = type; });
    });
    connect(m_category, &QComboBox::activated, this, [this](int) {
        const QString name = m_category->currentData().toString();
        change([name](StatementFilters &f) { f.category = name; });
    });
    connect(m_date, &QComboBox::activated, this, [this](int) {
        const auto date = StatementDateFilter(m_date->currentData().toInt());
        const QDateTime now = m_now;
        change([date, now](StatementFilters &f) {
            f.date = date;
            if (date != StatementDateFilter::custom)
                return;
            if (!f.customFrom)
                f.customFrom = firstOfMonth(now);
            if (!f.customTo)
                f.customTo = now;
        });
    });
    connect(m_sort, &QComboBox::activated, this, [this](int) {
        const auto order = StatementSortOrder(m_sort->currentData().toInt());
        change([order](StatementFilters &f) { f.sortOrder = order; });
        if (m_onStoreOrder)
            m_onStoreOrder(order);
    });

    setTabOrder(m_close, m_type);
    setTabOrder(m_type, m_category);
    setTabOrder(m_category, m_date);
    setTabOrder(m_date, m_from);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_sort);
    setTabOrder(m_sort, m_reset);
    setTabOrder(m_reset, m_apply);
}

void StatementFilterDialog::retranslate()
{
    m_refreshing = true;
    m_title->setText(appTrStatic(this, "filter_statement"));
    m_close->setToolTip(appTrStatic(this, "close"));
    m_close->setAccessibleName(m_close->toolTip());
    const std::pair<QLabel *, const char *> labels[] = {{m_typeLabel, "transaction_type"},
                                                        {m_categoryLabel, "category"},
                                                        {m_dateLabel, "date_range"},
                                                        {m_sortLabel, "sort_order"}};
    for (const auto &[label, key] : labels)
        label->setText(appTrStatic(this, key));
    m_type->setAccessibleName(m_typeLabel->text());
    m_category->setAccessibleName(m_categoryLabel->text());
    m_date->setAccessibleName(m_dateLabel->text());
    m_sort->setAccessibleName(m_sortLabel->text());

    m_type->clear();
    m_type->addItem(appTrStatic(this, "all"), int(StatementTypeFilter::all));
    m_type->addItem(appTrStatic(this, "received_only"), int(StatementTypeFilter::received));
    m_type->addItem(appTrStatic(this, "given_only"), int(StatementTypeFilter::given));
    m_category->clear();
    m_category->addItem(appTrStatic(this, "all"), kAll);
    for (const QString &name : m_categories)
        if (name != kAll)
            m_category->addItem(name, name);
    m_date->clear();
    m_date->addItem(appTrStatic(this, "all_time"), int(StatementDateFilter::all));
    m_date->addItem(appTrStatic(this, "today"), int(StatementDateFilter::today));
    m_date->addItem(appTrStatic(this, "this_month"), int(StatementDateFilter::thisMonth));
    m_date->addItem(appTrStatic(this, "custom_range"), int(StatementDateFilter::custom));
    m_sort->clear();
    m_sort->addItem(appTrStatic(this, "sort_newest"), int(StatementSortOrder::newest));
    m_sort->addItem(appTrStatic(this, "sort_oldest"), int(StatementSortOrder::oldest));
    m_reset->setLabel(appTrStatic(this, "reset"));
    m_reset->setAccessibleName(m_reset->label());
    m_apply->setLabel(appTrStatic(this, "apply"));
    m_apply->setAccessibleName(m_apply->label());
    m_refreshing = false;
    refresh();
}

void StatementFilterDialog::refresh()
{
    const auto select = [](QComboBox *box, const QVariant &value) {
        const int i = box->findData(value);
        box->setCurrentIndex(i < 0 ? 0 : i);
    };
    select(m_type, int(m_filters.type));
    select(m_category, m_filters.category);
    select(m_date, int(m_filters.date));
    select(m_sort, int(m_filters.sortOrder));
    m_range->setVisible(m_filters.date == StatementDateFilter::custom);
    const auto endText = [](const std::optional<QDateTime> &d, const QString &unset) {
        return d ? d->toString(QStringLiteral("dd/MM/yy")) : unset;
    };
    m_from->setLabel(endText(m_filters.customFrom, QStringLiteral("From")));
    m_from->setAccessibleName(QStringLiteral("From ") + m_from->label());
    m_to->setLabel(endText(m_filters.customTo, QStringLiteral("To")));
    m_to->setAccessibleName(QStringLiteral("To ") + m_to->label());
}

void StatementFilterDialog::change(const std::function<void(StatementFilters &)> &edit)
{
    if (m_refreshing)
        return;
    edit(m_filters);
    refresh();
    if (m_onChange)
        m_onChange(m_filters);
}

QCoro::Task<void> StatementFilterDialog::pickEnd(bool from)
{
    QPointer<StatementFilterDialog> self = this;
    const std::optional<QDateTime> current = from ? m_filters.customFrom : m_filters.customTo;
    const std::optional<QDate> day = co_await DatePickDialog::pick(this, current ? current->date() : m_now.date());
    if (!self || !day)
        co_return;
    change([from, start = day->startOfDay()](StatementFilters &f) { (from ? f.customFrom : f.customTo) = start; });
}

void StatementFilterDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    OverlayDialog::changeEvent(event);
}

} // namespace vk
