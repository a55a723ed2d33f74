#include "app/screens/transactions/transaction_filter_dialog.h"

#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "app/screens/transactions/ledger_widgets.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_icons.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/named_combo_box.h"

#include <QFrame>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

QLabel *fieldLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QComboBox *combo(const QString &name, QWidget *parent)
{
    auto *box = new NamedComboBox(parent);
    box->setObjectName(name);
    return box;
}

void selectData(QComboBox *box, const QVariant &value)
{
    const int i = box->findData(value);
    box->setCurrentIndex(i < 0 ? 0 : i);
}

} // namespace

TransactionFilterDialog::TransactionFilterDialog(QWidget *context, QList<CategoryModel> categories,
                                                 QList<CurrencyModel> currencies, TransactionFilter filter,
                                                 QDate today, OnChange onChange)
    : OverlayDialog(context)
    , m_categories(std::move(categories))
    , m_currencies(std::move(currencies))
    , m_filter(std::move(filter))
    , m_today(today)
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("transactionFilterDialog"));
    setPanelMaximumWidth(420);
    build();
    retranslate();
    refresh();
}

void TransactionFilterDialog::build()
{
    QWidget *p = panel();
    auto *head = new QHBoxLayout;
    m_title = new ElidedLabel({}, p);
    m_title->setObjectName(QStringLiteral("filterTitle"));
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPixelSize(18);
    m_title->setFont(tf);
    head->addWidget(m_title, 1);
    m_close = slateIconButton(QStringLiteral("filterCloseButton"), AppIcons::close, 22, p);
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(m_close);
    contentLayout()->addLayout(head);

    auto addField = [&](QLabel *&label, const char *labelName, QComboBox *&box, const char *boxName) {
        label = fieldLabel(QString::fromLatin1(labelName), p);
        box = combo(QString::fromLatin1(boxName), p);
        label->setBuddy(box);
        contentLayout()->addWidget(label);
        contentLayout()->addWidget(box);
    };
    addField(m_typeLabel, "typeLabel", m_type, "typeFilterCombo");
    addField(m_categoryLabel, "categoryLabel", m_category, "categoryFilterCombo");
    addField(m_currencyLabel, "currencyLabel", m_currency, "currencyFilterCombo");
    addField(m_dateLabel, "dateLabel", m_date, "dateFilterCombo");

    m_range = new QWidget(p);
    auto *range = new QHBoxLayout(m_range);
    range->setContentsMargins(0, 0, 0, 0);
    m_from = new AppButton({}, m_range);
    m_from->setObjectName(QStringLiteral("fromDateButton"));
    m_to = new AppButton({}, m_range);
    m_to->setObjectName(QStringLiteral("toDateButton"));
    range->addWidget(m_from);
    range->addWidget(m_to);
    contentLayout()->addWidget(m_range);
    connect(m_from, &QPushButton::clicked, this, [this] { detach(pickEnd(true), QStringLiteral("Ledger")); });
    connect(m_to, &QPushButton::clicked, this, [this] { detach(pickEnd(false), QStringLiteral("Ledger")); });

    auto *buttons = new QHBoxLayout;
    m_reset = new AppButton({}, p);
    m_reset->setObjectName(QStringLiteral("filterResetButton"));
    m_reset->setStyleSheet(QStringLiteral("background: #64748B; color: white; border-radius: 8px; padding: 8px;"));
    m_apply = new AppButton({}, p);
    m_apply->setObjectName(QStringLiteral("filterApplyButton"));
    m_apply->setStyleSheet(QStringLiteral("background: #6366F1; color: white; border-radius: 8px; padding: 8px;"));
    buttons->addWidget(m_reset);
    buttons->addWidget(m_apply);
    contentLayout()->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, this, [this] { change([](TransactionFilter &f) { f.reset(); }); });
    connect(m_apply, &QPushButton::clicked, this, [this] { accept(true); });

    connect(m_type, &QComboBox::activated, this, [this](int) {
        const auto type = TypeFilter(m_type->currentData().toInt());
        change([type](TransactionFilter &f) { f.type = type; });
    });
    connect(m_category, &QComboBox::activated, this, [this](int) {
        const QVariant v = m_category->currentData();
        change([v](TransactionFilter &f) {
            f.categoryId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    });
    connect(m_currency, &QComboBox::activated, this, [this](int) {
        const QVariant v = m_currency->currentData();
        change([v](TransactionFilter &f) {
            f.currencyId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    });
    connect(m_date, &QComboBox::activated, this, [this](int) {
        const auto date = DateFilter(m_date->currentData().toInt());
        const QDate today = m_today;
        change([date, today](TransactionFilter &f) {
            if (date == DateFilter::custom)
                f.chooseCustom(today);
            else
                f.date = date;
        });
    });
}

void TransactionFilterDialog::retranslate()
{
    m_refreshing = true;
    m_title->setText(appTrStatic(this, "filter_entries"));
    m_close->setToolTip(appTrStatic(this, "close"));
    m_close->setAccessibleName(appTrStatic(this, "close"));
    const std::pair<QLabel *, const char *> labels[] = {{m_typeLabel, "transaction_type"},
                                                        {m_categoryLabel, "category_label"},
                                                        {m_currencyLabel, "currency_label"},
                                                        {m_dateLabel, "date_label"}};
    for (const auto &[label, key] : labels)
        label->setText(appTrStatic(this, key));
    m_type->setAccessibleName(m_typeLabel->text());
    m_category->setAccessibleName(m_categoryLabel->text());
    m_currency->setAccessibleName(m_currencyLabel->text());
    m_date->setAccessibleName(m_dateLabel->text());

    m_type->clear();
    m_type->addItem(appTrStatic(this, "all_types"), int(TypeFilter::all));
    m_type->addItem(appTrStatic(this, "received"), int(TypeFilter::credit));
    m_type->addItem(appTrStatic(this, "give"), int(TypeFilter::debit));
    m_category->clear();
    m_category->addItem(appTrStatic(this, "all_categories"), QVariant());
    for (const CategoryModel &c : m_categories)
        m_category->addItem(c.name, c.id ? QVariant(*c.id) : QVariant());
    m_currency->clear();
    m_currency->addItem(appTrStatic(this, "all_currencies"), QVariant());
    for (const CurrencyModel &c : m_currencies)
        m_currency->addItem(c.currencyCode + QStringLiteral(" (") + c.currencySymbol + QStringLiteral(")"), c.id);
    m_date->clear();
    m_date->addItem(appTrStatic(this, "all_time"), int(DateFilter::all));
    m_date->addItem(appTrStatic(this, "today"), int(DateFilter::today));
    m_date->addItem(appTrStatic(this, "this_month"), int(DateFilter::thisMonth));
    m_date->addItem(appTrStatic(this, "custom_range"), int(DateFilter::custom));
    m_reset->setLabel(appTrStatic(this, "reset"));
    m_reset->setAccessibleName(m_reset->label());
    m_apply->setLabel(appTrStatic(this, "apply"));
    m_apply->setAccessibleName(m_apply->label());
    m_refreshing = false;
    refresh();
}

void TransactionFilterDialog::refresh()
{
    selectData(m_type, int(m_filter.type));
    selectData(m_category, m_filter.categoryId ? QVariant(*m_filter.categoryId) : QVariant());
    selectData(m_currency, m_filter.currencyId ? QVariant(*m_filter.currencyId) : QVariant());
    selectData(m_date, int(m_filter.date));
    m_range->setVisible(m_filter.date == DateFilter::custom);
    const auto endText = [this](const std::optional<QDate> &d, const char *unset) {
        return d ? leftToRightIn(this, d->toString(QStringLiteral("dd MMM yyyy"))) : QString::fromLatin1(unset);
    };
    m_from->setLabel(endText(m_filter.from, "From"));
    m_from->setAccessibleName(m_from->label());
    m_to->setLabel(endText(m_filter.to, "To"));
    m_to->setAccessibleName(m_to->label());
}

void TransactionFilterDialog::change(const std::function<void(TransactionFilter &)> &edit)
{
    if (m_refreshing)
        return;
    edit(m_filter);
    refresh();
    if (m_onChange)
        m_onChange(m_filter);
}

QCoro::Task<void> TransactionFilterDialog::pickEnd(bool from)
{
    QPointer<TransactionFilterDialog> self = this;
    const std::optional<QDate> current = from ? m_filter.from : m_filter.to;
    const std::optional<QDate> day = co_await DatePickDialog::pick(this, current.value_or(m_today));
    if (!self || !day)
        co_return;
    change([from, d = *day](TransactionFilter &f) { (from ? f.from : f.to) = d; });
}

void TransactionFilterDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    OverlayDialog::changeEvent(event);
}

} // namespace vk
