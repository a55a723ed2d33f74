/*
 * Turns a party statement's filters into a form of combo boxes and two date buttons. The base
 * dialog's m_filter holds the state: handlers read the value stored with the picked entry, not its
 * translated text, and hand change() a small lambda that edits the filters. build() creates the
 * widgets and their connections, retranslate() refills the combos in the current language, and
 * refresh() then selects the entries that match m_filter. The constructor must call build() first,
 * because retranslate() writes to the widgets it creates.
 */
#include "app/screens/statements/statement_filter_dialog.h"

#include "app/screens/transactions/date_pick_dialog.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace vk {

namespace {
// Stored as the data of the "all" category entry and left untranslated, so the filter value stays
// the same whatever language the entry is shown in.
const QString kAll = QStringLiteral("All");
} // namespace

// Only the date of now counts: 17 May 14:30 gives the start of 1 May, in local time.
QDateTime firstOfMonth(const QDateTime &now)
{
    const QDate today = now.date();
    return QDate(today.year(), today.month(), 1).startOfDay();
}

StatementFilterDialog::StatementFilterDialog(QWidget *context, QStringList categoryNames, StatementFilters filters,
                                             QDateTime now, OnChange onChange, OnStoreOrder onStoreOrder)
    : FilterDialog(context, std::move(filters), std::move(onChange))
    , m_categories(std::move(categoryNames))
    , m_now(std::move(now))
    , m_onStoreOrder(std::move(onStoreOrder))
{
    setObjectName(QStringLiteral("statementFilterDialog"));
    setPanelMaximumWidth(420);
    build();
    retranslate();
}

void StatementFilterDialog::build()
{
    m_head = addFilterHeader(this, QStringLiteral("statementFilterTitle"), QStringLiteral("statementFilterClose"));
    connect(m_head.close, &QToolButton::clicked, this, [this] { accept(true); });
    m_type = addFilterField(this, QStringLiteral("statementTypeLabel"), QStringLiteral("statementTypeCombo"));
    m_category = addFilterField(this, QStringLiteral("statementCategoryLabel"), QStringLiteral("statementCategoryCombo"));
    // The lambda's argument tells which end was clicked, true for the start. pickEnd() is a
    // coroutine that waits for the calendar, so it is detached and the click handler returns at
    // once.
    m_period = addPeriodBlock(this,
                              {.label = QStringLiteral("statementDateLabel"),
                               .choice = QStringLiteral("statementDateCombo"),
                               .from = QStringLiteral("statementFromButton"),
                               .to = QStringLiteral("statementToButton")},
                              [this](bool from) { detach(pickEnd(from), QStringLiteral("Statement")); });
    m_sort = addFilterField(this, QStringLiteral("statementSortLabel"), QStringLiteral("statementSortCombo"));
    m_buttons = addFilterButtons(this, QStringLiteral("statementResetButton"), QStringLiteral("statementApplyButton"));

    // Assigning a fresh StatementFilters also empties both custom ends, so choosing the custom
    // range afterwards fills them with defaults again. The order goes out separately, through its
    // own callback.
    connect(m_buttons.reset, &QPushButton::clicked, this, [this] {
        change([](StatementFilters &f) { f = StatementFilters{}; });
        if (m_onStoreOrder)
            m_onStoreOrder(StatementSortOrder::newest);
    });
    connect(m_buttons.apply, &QPushButton::clicked, this, [this] { accept(true); });
    // The combos are connected through activated, which Qt emits only when the user picks an
    // entry. Refilling or selecting from code therefore does not come back here as a change.
    connect(m_type.box, &QComboBox::activated, this, [this](int) {
        const auto type = StatementTypeFilter(m_type.box->currentData().toInt());
        change([type](StatementFilters &f) { f.type = type; });
    });
    connect(m_category.box, &QComboBox::activated, this, [this](int) {
        const QString name = m_category.box->currentData().toString();
        change([name](StatementFilters &f) { f.category = name; });
    });
    connect(m_period.field.box, &QComboBox::activated, this, [this](int) {
        const auto date = StatementDateFilter(m_period.field.box->currentData().toInt());
        // Copied so that the lambda below carries its own values and does not need the dialog.
        const QDateTime now = m_now;
        change([date, now](StatementFilters &f) {
            f.date = date;
            if (date != StatementDateFilter::custom)
                return;
            // Only an empty end gets a default: with now at 17 May 14:30 the range becomes 1 May
            // 00:00 to 17 May 14:30. Ends picked earlier survive a switch to another period and
            // back, since choosing a period clears neither.
            if (!f.customFrom)
                f.customFrom = firstOfMonth(now);
            if (!f.customTo)
                f.customTo = now;
        });
    });
    connect(m_sort.box, &QComboBox::activated, this, [this](int) {
        const auto order = StatementSortOrder(m_sort.box->currentData().toInt());
        change([order](StatementFilters &f) { f.sortOrder = order; });
        if (m_onStoreOrder)
            m_onStoreOrder(order);
    });

    // Each call starts from the widget that ended the previous one; the chain gives the intended
    // order only if the calls stay in this sequence.
    setTabOrder(m_head.close, m_type.box);
    setTabOrder(m_type.box, m_category.box);
    setTabOrder(m_category.box, m_period.field.box);
    setTabOrder(m_period.field.box, m_period.from);
    setTabOrder(m_period.from, m_period.to);
    setTabOrder(m_period.to, m_sort.box);
    setTabOrder(m_sort.box, m_buttons.reset);
    setTabOrder(m_buttons.reset, m_buttons.apply);
}

void StatementFilterDialog::retranslate()
{
    // Stays true while the combos are emptied and refilled, when their current entries do not
    // reflect m_filter, and is dropped before refresh() selects the right ones.
    m_refreshing = true;
    m_head.retranslate(this, "filter_statement");
    m_type.retranslate(this, "transaction_type");
    m_category.retranslate(this, "category");
    m_sort.retranslate(this, "sort_order");

    // Without clear(), a second run for another language would append the entries again.
    m_type.box->clear();
    m_type.box->addItem(appTrStatic(this, "all"), int(StatementTypeFilter::all));
    m_type.box->addItem(appTrStatic(this, "received_only"), int(StatementTypeFilter::received));
    m_type.box->addItem(appTrStatic(this, "given_only"), int(StatementTypeFilter::given));
    m_category.box->clear();
    m_category.box->addItem(appTrStatic(this, "all"), kAll);
    // Category names are data and are shown as they are. One equal to kAll is skipped because the
    // entry above already carries that value: All, Food, Rent gives three entries, not four.
    for (const QString &name : m_categories)
        if (name != kAll)
            m_category.box->addItem(name, name);
    m_period.retranslate(this, "date_range",
                         {int(StatementDateFilter::all), int(StatementDateFilter::today),
                          int(StatementDateFilter::thisMonth), int(StatementDateFilter::custom)});
    m_sort.box->clear();
    m_sort.box->addItem(appTrStatic(this, "sort_newest"), int(StatementSortOrder::newest));
    m_sort.box->addItem(appTrStatic(this, "sort_oldest"), int(StatementSortOrder::oldest));
    m_buttons.retranslate(this);
    m_refreshing = false;
    refresh();
}

void StatementFilterDialog::refresh()
{
    selectData(m_type.box, int(m_filter.type));
    selectData(m_category.box, m_filter.category);
    selectData(m_sort.box, int(m_filter.sortOrder));
    // Builds two strings for an end of the range: a start of 1 May 2024 gives "01/05/24" and "From
    // 01/05/24".
    const auto end = [](const std::optional<QDateTime> &d, const QString &unset) {
        const QString label = d ? d->toString(QStringLiteral("dd/MM/yy")) : unset;
        return PeriodBlock::End{label, unset + u' ' + label};
    };
    m_period.show(int(m_filter.date), m_filter.date == StatementDateFilter::custom,
                  end(m_filter.customFrom, QStringLiteral("From")), end(m_filter.customTo, QStringLiteral("To")));
}

// Opens the calendar on the end's present date, or on the date of m_now while that end is empty.
QCoro::Task<void> StatementFilterDialog::pickEnd(bool from)
{
    QPointer<StatementFilterDialog> self = this;
    const std::optional<QDateTime> current = from ? m_filter.customFrom : m_filter.customTo;
    const std::optional<QDate> day = co_await DatePickDialog::pick(this, current ? current->date() : m_now.date());
    // The dialog may be destroyed while the calendar is open, so self is tested before any member
    // is touched. An empty day means nothing was picked, and the filters stay unchanged.
    if (!self || !day)
        co_return;
    // The conditional yields a reference to the chosen member, so one assignment serves both ends.
    change([from, start = day->startOfDay()](StatementFilters &f) { (from ? f.customFrom : f.customTo) = start; });
}

} // namespace vk
