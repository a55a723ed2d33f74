/*
 * Lets the user edit a TransactionFilter through three combo boxes and a period block. The
 * constructor creates the controls, fills their rows and then sets them from m_filter. After that
 * a user's choice goes the other way: a handler reads the chosen row's item data and hands
 * change() a small function that edits the filter, so no handler here writes m_filter itself.
 * Picking an end of the range is a coroutine, because the date picker has to be awaited before the
 * edit can be made.
 */
#include "app/screens/transactions/transaction_filter_dialog.h"

#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

namespace vk {

TransactionFilterDialog::TransactionFilterDialog(QWidget *context, QList<CategoryModel> categories,
                                                 QList<CurrencyModel> currencies, TransactionFilter filter,
                                                 QDate today, OnChange onChange)
    : FilterDialog(context, std::move(filter), std::move(onChange))
    , m_categories(std::move(categories))
    , m_currencies(std::move(currencies))
    , m_today(today)
{
    setObjectName(QStringLiteral("transactionFilterDialog"));
    setPanelMaximumWidth(420);
    // build() has to come first, since the other two use the widgets it creates. Called from this
    // constructor, both reach this class's overrides, which a call from the base constructor would
    // not.
    build();
    retranslate();
    refresh();
}

void TransactionFilterDialog::build()
{
    m_head = addFilterHeader(this, QStringLiteral("filterTitle"), QStringLiteral("filterCloseButton"));
    connect(m_head.close, &QToolButton::clicked, this, [this] { dismiss(); });
    m_type = addFilterField(this, QStringLiteral("typeLabel"), QStringLiteral("typeFilterCombo"));
    m_category = addFilterField(this, QStringLiteral("categoryLabel"), QStringLiteral("categoryFilterCombo"));
    m_currency = addFilterField(this, QStringLiteral("currencyLabel"), QStringLiteral("currencyFilterCombo"));
    // The callback only starts pickEnd() and does not wait for a day; true asks for the start of
    // the range, false for its end.
    m_period = addPeriodBlock(this,
                              {.label = QStringLiteral("dateLabel"),
                               .choice = QStringLiteral("dateFilterCombo"),
                               .from = QStringLiteral("fromDateButton"),
                               .to = QStringLiteral("toDateButton")},
                              [this](bool from) { detach(pickEnd(from), QStringLiteral("Ledger")); });
    m_buttons = addFilterButtons(this, QStringLiteral("filterResetButton"), QStringLiteral("filterApplyButton"));
    connect(m_buttons.reset, &QPushButton::clicked, this, [this] { change([](TransactionFilter &f) { f.reset(); }); });
    connect(m_buttons.apply, &QPushButton::clicked, this, [this] { accept(true); });

    // Qt emits activated only for a user's choice, not when code refills a box or selects a row,
    // so retranslate() and refresh() do not set off these handlers.
    connect(m_type.box, &QComboBox::activated, this, [this](int) {
        const auto type = TypeFilter(m_type.box->currentData().toInt());
        change([type](TransactionFilter &f) { f.type = type; });
    });
    connect(m_category.box, &QComboBox::activated, this, [this](int) {
        // The "all" row carries an invalid QVariant, which becomes no id; a row carrying 7 sets
        // categoryId to 7.
        const QVariant v = m_category.box->currentData();
        change([v](TransactionFilter &f) {
            f.categoryId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    });
    connect(m_currency.box, &QComboBox::activated, this, [this](int) {
        const QVariant v = m_currency.box->currentData();
        change([v](TransactionFilter &f) {
            f.currencyId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    });
    connect(m_period.field.box, &QComboBox::activated, this, [this](int) {
        const auto date = DateFilter(m_period.field.box->currentData().toInt());
        const QDate today = m_today;
        // On 14 March with neither end set, custom gives 1 to 14 March. The other choices leave
        // from and to alone, so going back to custom finds the earlier range.
        change([date, today](TransactionFilter &f) {
            if (date == DateFilter::custom)
                f.chooseCustom(today);
            else
                f.date = date;
        });
    });
}

// The rows are made again because their labels are translated; their data is an enum value or an
// id, which stays the same in each language.
void TransactionFilterDialog::retranslate()
{
    m_refreshing = true;
    m_head.retranslate(this, "filter_entries");
    m_type.retranslate(this, "transaction_type");
    m_category.retranslate(this, "category_label");
    m_currency.retranslate(this, "currency_label");

    m_type.box->clear();
    m_type.box->addItem(appTrStatic(this, "all_types"), int(TypeFilter::all));
    m_type.box->addItem(appTrStatic(this, "received"), int(TypeFilter::credit));
    m_type.box->addItem(appTrStatic(this, "give"), int(TypeFilter::debit));
    m_category.box->clear();
    m_category.box->addItem(appTrStatic(this, "all_categories"), QVariant());
    for (const CategoryModel &c : m_categories)
        m_category.box->addItem(c.name, c.id ? QVariant(*c.id) : QVariant());
    m_currency.box->clear();
    m_currency.box->addItem(appTrStatic(this, "all_currencies"), QVariant());
    for (const CurrencyModel &c : m_currencies)
        m_currency.box->addItem(c.currencyCode + QStringLiteral(" (") + c.currencySymbol + QStringLiteral(")"), c.id);
    m_period.retranslate(this, "date_label",
                         {int(DateFilter::all), int(DateFilter::today), int(DateFilter::thisMonth),
                          int(DateFilter::custom)});
    m_buttons.retranslate(this);
    m_refreshing = false;
    // clear() dropped the selection of each box; this sets it again from m_filter.
    refresh();
}

void TransactionFilterDialog::refresh()
{
    selectData(m_type.box, int(m_filter.type));
    selectData(m_category.box, m_filter.categoryId ? QVariant(*m_filter.categoryId) : QVariant());
    selectData(m_currency.box, m_filter.currencyId ? QVariant(*m_filter.currencyId) : QVariant());
    // An unset end shows the given word instead of a date; 5 March 2024 shows as "05 Mar 2024".
    const auto end = [this](const std::optional<QDate> &d, const char *unset) {
        const QString label =
            d ? leftToRightIn(this, d->toString(QStringLiteral("dd MMM yyyy"))) : QString::fromLatin1(unset);
        return PeriodBlock::End{label, label};
    };
    m_period.show(int(m_filter.date), m_filter.date == DateFilter::custom, end(m_filter.from, "From"),
                  end(m_filter.to, "To"));
}

QCoro::Task<void> TransactionFilterDialog::pickEnd(bool from)
{
    // The dialog may be destroyed while the picker is open, so self is tested after the wait,
    // before change() is called on it.
    QPointer<TransactionFilterDialog> self = this;
    const std::optional<QDate> current = from ? m_filter.from : m_filter.to;
    const std::optional<QDate> day = co_await DatePickDialog::pick(this, current.value_or(m_today));
    if (!self || !day)
        co_return;
    change([from, d = *day](TransactionFilter &f) { (from ? f.from : f.to) = d; });
}

} // namespace vk
