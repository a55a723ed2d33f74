/*
 * Lets the user change the filter and sort order of a party list and reports each change at once
 * through a callback. Each handler copies m_filter, changes one value and passes the copy to
 * set(), which stores it, calls the callback and lets sync() bring the controls in line. The apply
 * and close buttons therefore only close the dialog, and neither takes a change back. The status
 * box and the reset-all button exist for the home tab alone, so sync() tests them for null.
 */
#include "app/screens/parties/party_filter_dialog.h"

#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/widgets/named_combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// Plain text keeps QLabel from guessing the format, so a translation containing markup characters
// is shown literally.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QComboBox *combo(const QString &name, const QString &accessible, QWidget *parent)
{
    auto *c = new NamedComboBox(parent);
    c->setObjectName(name);
    c->setAccessibleName(accessible);
    return c;
}

} // namespace

// The party list starts with archived and active parties together, sorted by name; the other
// variants use the initial values of PartyListFilter. Both reset buttons go through here, and
// sync() compares against it.
PartyListFilter PartyFilterDialog::defaults(Variant variant)
{
    PartyListFilter f;
    if (variant == Variant::partyList) {
        f.archive.reset();
        f.sort = PartySortOption::nameAsc;
    }
    return f;
}

// Builds the controls first and calls sync() last, which selects the rows for the given filter.
// That does not go through set(), so opening the dialog does not call apply.
PartyFilterDialog::PartyFilterDialog(QWidget *context, Variant variant, const QList<CurrencyModel> &choices,
                                     std::optional<qint64> primaryId, PartyListFilter filter,
                                     std::function<void(const PartyListFilter &)> apply)
    : OverlayDialog(context)
    , m_variant(variant)
    , m_filter(std::move(filter))
    , m_apply(std::move(apply))
{
    setObjectName(QStringLiteral("partyFilterDialog"));
    QWidget *panel = this->panel();
    QVBoxLayout *v = contentLayout();

    auto *title = new QHBoxLayout;
    auto *titleText = heading(appTrStatic(context, "filter_sort_title"), panel);
    QFont tf = titleText->font();
    tf.setPixelSize(17);
    titleText->setFont(tf);
    title->addWidget(titleText, 1);
    auto *close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("filterClose"));
    close->setFont(AppFonts::iconFont(20));
    close->setText(QString(QChar(0xe5cd)));
    close->setAutoRaise(true);
    close->setAccessibleName(appTrStatic(context, "close"));
    connect(close, &QToolButton::clicked, this, [this] { accept(); });
    title->addWidget(close);
    v->addLayout(title);

    if (variant == Variant::homeTab) {
        m_resetAll = new QPushButton(appTrStatic(context, "reset_all"), panel);
        m_resetAll->setObjectName(QStringLiteral("filterResetAll"));
        m_resetAll->setProperty("vkRole", QStringLiteral("textButton"));
        m_resetAll->setStyleSheet(QStringLiteral("color:#EF4444;"));
        m_resetAll->setAccessibleName(m_resetAll->text());
        connect(m_resetAll, &QPushButton::clicked, this, [this] { set(defaults(m_variant)); });
        v->addWidget(m_resetAll, 0, Qt::AlignRight);

        v->addWidget(heading(appTrStatic(context, "filter_party"), panel));
        m_status = combo(QStringLiteral("filterStatus"), appTrStatic(context, "filter_party"), panel);
        // The item data is the archive value itself, and an invalid QVariant stands for no
        // restriction. The "all" row has to stay at index 2, because sync() selects it by that
        // number.
        m_status->addItem(appTrStatic(context, "active_parties"), 0);
        m_status->addItem(appTrStatic(context, "archive_parties"), 1);
        m_status->addItem(appTrStatic(context, "all_parties"), QVariant());
        v->addWidget(m_status);
        // The activated signal is sent for a choice by the user only. sync() can therefore call
        // setCurrentIndex() without ending up in set() again.
        connect(m_status, &QComboBox::activated, this, [this](int i) {
            PartyListFilter f = m_filter;
            const QVariant value = m_status->itemData(i);
            f.archive = value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
            set(f);
        });
    }

    v->addWidget(heading(appTrStatic(context, "filter_currency"), panel));
    m_currency = combo(QStringLiteral("filterCurrency"), appTrStatic(context, "filter_currency"), panel);
    // This row must stay first: sync() selects index 0 when no currency is set. Its invalid data
    // becomes an empty currencyId in the handler below.
    m_currency->addItem(appTrStatic(context, "all_currencies"), QVariant());
    for (const CurrencyModel &c : choices) {
        QString text = c.currencyCode + QStringLiteral(" (") + c.currencySymbol + QLatin1Char(')');
        if (primaryId && c.id == *primaryId)
            text += QStringLiteral(" ★ Primary");
        m_currency->addItem(text, c.id);
    }
    v->addWidget(m_currency);
    connect(m_currency, &QComboBox::activated, this, [this](int i) {
        PartyListFilter f = m_filter;
        const QVariant value = m_currency->itemData(i);
        f.currencyId = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
        set(f);
    });

    v->addWidget(heading(appTrStatic(context, "sort_order"), panel));
    m_sort = combo(QStringLiteral("filterSort"), appTrStatic(context, "sort_order"), panel);
    // The position of a key is its PartySortOption value: row 3 is stored as PartySortOption(3),
    // and sync() uses the value as the row index. A new option has to be added at the matching
    // place here, and the loop's count of 5 raised with it.
    const char *sortKeys[] = {"sort_recent", "sort_name", "sort_high_recv", "sort_high_pay", "sort_newest"};
    for (int i = 0; i < 5; ++i)
        m_sort->addItem(appTrStatic(context, sortKeys[i]), i);
    v->addWidget(m_sort);
    connect(m_sort, &QComboBox::activated, this, [this](int i) {
        const QVariant value = m_sort->itemData(i);
        if (!value.isValid())
            return;
        PartyListFilter f = m_filter;
        f.sort = PartySortOption(value.toInt());
        set(f);
    });

    auto *buttons = new QHBoxLayout;
    auto *reset = new QPushButton(appTrStatic(context, "reset"), panel);
    reset->setObjectName(QStringLiteral("filterReset"));
    reset->setAccessibleName(reset->text());
    reset->setStyleSheet(QStringLiteral("QPushButton{background:#64748B;}"));
    connect(reset, &QPushButton::clicked, this, [this] { set(defaults(m_variant)); });
    auto *applyButton = new QPushButton(appTrStatic(context, "apply"), panel);
    applyButton->setObjectName(QStringLiteral("filterApply"));
    applyButton->setAccessibleName(applyButton->text());
    applyButton->setDefault(true);
    connect(applyButton, &QPushButton::clicked, this, [this] { accept(); });
    buttons->addWidget(reset, 1);
    buttons->addWidget(applyButton, 1);
    v->addLayout(buttons);
    sync();
}

// The choices and the primary id are worked out once, here, and the dialog keeps no reference to
// either provider. Currencies or parties that change while it is open do not alter its list.
PartyFilterDialog *PartyFilterDialog::openFor(QWidget *context, Variant variant, const CurrencyProvider &currencies,
                                           const LedgerProvider &ledger, PartyListFilter filter,
                                           std::function<void(const PartyListFilter &)> apply)
{
    const QList<CurrencyModel> choices = partyCurrencyChoices(currencies.primaryCurrency(), currencies.secendCurrency(),
                                                              currencies.currencies(), ledger.parties());
    std::optional<qint64> primaryId;
    if (currencies.primaryCurrency())
        primaryId = currencies.primaryCurrency()->id;
    auto *dialog = new PartyFilterDialog(context, variant, choices, primaryId, std::move(filter), std::move(apply));
    dialog->open();
    return dialog;
}

// The one way a user's change gets into m_filter. The new value is stored before the callback
// runs, and sync() comes last, so a reset also moves the boxes the user did not touch.
void PartyFilterDialog::set(const PartyListFilter &filter)
{
    // Search text is the list's own; the dialog never changes it.
    PartyListFilter f = filter;
    // Also needed for a reset, where the filter comes from defaults() and does not carry the
    // current search text.
    f.search = m_filter.search;
    m_filter = f;
    // Calling an empty std::function would throw, so a dialog opened without a callback just keeps
    // the filter to itself.
    if (m_apply)
        m_apply(m_filter);
    sync();
}

void PartyFilterDialog::sync()
{
    if (m_status) {
        // No archive value selects row 2, "all". A value that no row has makes findData() answer
        // -1 and falls back to the same row, while m_filter keeps the value.
        const int i = m_filter.archive ? m_status->findData(*m_filter.archive) : 2;
        m_status->setCurrentIndex(i < 0 ? 2 : i);
    }
    const int ci = m_filter.currencyId ? m_currency->findData(*m_filter.currencyId) : 0;
    // A filter currency that no choice has any more still shows as set.
    if (ci < 0 && m_filter.currencyId) {
        // With currency 9 set and no row for it, findData() gives -1, and a row with the data 9 is
        // appended and selected. The next sync() finds that row, so it is added only once; it
        // stays in the box even after another currency is chosen.
        m_currency->addItem(QStringLiteral("CURR ($)"), *m_filter.currencyId);
        m_currency->setCurrentIndex(m_currency->count() - 1);
    } else {
        m_currency->setCurrentIndex(ci);
    }
    m_sort->setCurrentIndex(int(m_filter.sort));
    if (m_resetAll) {
        const PartyListFilter d = defaults(m_variant);
        // Reset-all shows only while there is something to reset. Any set currency counts as a
        // change, and the search text is left out because a reset does not touch it.
        m_resetAll->setVisible(m_filter.archive != d.archive || m_filter.currencyId || m_filter.sort != d.sort);
    }
}

} // namespace vk
