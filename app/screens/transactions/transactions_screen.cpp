/*
 * Shows the ledger as a list that can be searched and filtered, and starts adding, editing and
 * deleting entries. m_filter decides what is shown: the search field and the filter dialog each
 * change their part of it and go through setFilter, which hands it to the model and then refreshes
 * the count, the buttons and the body. A change in the ledger or the currencies goes through
 * reload, which brings the model's rows up to date before applying the same filter. Deleting is a
 * coroutine that may outlive the screen, so it checks a guarded pointer after each wait.
 */
#include "app/screens/transactions/transactions_screen.h"

#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/ledger_widgets.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transaction_list_model.h"
#include "app/screens/transactions/transaction_list_view.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kFilterIcon = 0xe152;
constexpr char16_t kReceiptIcon = 0xe8b0;
const QString kTag = QStringLiteral("Ledger");

} // namespace

TransactionsScreen::TransactionsScreen(LedgerScreenDeps deps, TransactionsScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_deps(deps)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("transactionsScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // A QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // Set before the first reload, so the list is limited to the given category from the start.
    m_filter.categoryId = m_options.initialCategoryId;
    // Must come first: retranslate and reload write to the widgets and the model made here.
    build();
    retranslate();
    // The ledger notifies before and after each reload; only a replaced list is read again.
    connect(m_deps.ledger, &LedgerProvider::changed, this, &TransactionsScreen::reload);
    // The rows carry currency symbols, so a change of currencies needs the same reload as a change
    // of entries.
    connect(m_deps.currencies, &CurrencyProvider::changed, this, &TransactionsScreen::reload);
    // The providers may already hold their data, so the first fill does not wait for a signal.
    reload();
}

TransactionsScreen::~TransactionsScreen()
{
    // An open filter dialog hands its result to this screen, so it goes when the screen does.
    if (m_filterDialog)
        m_filterDialog->dismiss();
}

// Makes the widgets once and leaves their wording to retranslate, so a change of language needs no
// rebuild.
void TransactionsScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("ledgerTitleBar"));
    // The back button is shown only when the options give it something to call.
    if (m_options.onBack) {
        m_bar->setBack(AppTitleBar::Back::shown);
        m_bar->setOnBack(m_options.onBack);
    }
    m_count = new QLabel(m_bar);
    m_count->setObjectName(QStringLiteral("entryCountChip"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.2); color: white;"
                                          " border-radius: 10px; padding: 2px 10px;"));
    m_count->setFixedHeight(24);
    m_count->setAlignment(Qt::AlignCenter);
    auto *chipBox = new QWidget(m_bar);
    auto *chipLayout = new QVBoxLayout(chipBox);
    chipLayout->setContentsMargins(0, 0, 8, 0);
    chipLayout->addWidget(m_count, 0, Qt::AlignVCenter);
    m_bar->addWidget(chipBox);
    column->addWidget(m_bar);

    auto *searchBox = new QFrame(this);
    searchBox->setObjectName(QStringLiteral("searchRow"));
    searchBox->setFixedHeight(46);
    // The name in the selector keeps the border on the frame alone; the text field inside has its
    // own border removed, so the two look like one box.
    searchBox->setStyleSheet(QStringLiteral("QFrame#searchRow { background: white; border: 1px solid #E2E8F0;"
                                            " border-radius: 12px; }"
                                            " QLineEdit { border: none; padding: 0px; }"));
    auto *row = new QHBoxLayout(searchBox);
    row->setContentsMargins(10, 4, 6, 4);
    row->addWidget(new IconGlyph(AppIcons::search, 20, AppColors::color(AppColors::slate), searchBox));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("ledgerSearchField"));
    row->addWidget(m_search, 1);
    m_clear = slateIconButton(QStringLiteral("ledgerSearchClear"), AppIcons::close, 18, searchBox);
    m_clear->hide();
    row->addWidget(m_clear);
    m_filterButton = new QToolButton(searchBox);
    m_filterButton->setObjectName(QStringLiteral("ledgerFilterButton"));
    m_filterButton->setFixedSize(34, 34);
    m_filterButton->setFont(AppFonts::iconFont(20));
    m_filterButton->setText(QString(QChar(kFilterIcon)));
    row->addWidget(m_filterButton);
    auto *searchWrap = new QVBoxLayout;
    searchWrap->setContentsMargins(16, 12, 16, 4);
    searchWrap->addWidget(searchBox);
    column->addLayout(searchWrap);
    column->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, this));

    // Filters on each change of the text. Starting from a copy of m_filter keeps what was chosen
    // in the dialog.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        TransactionFilter f = m_filter;
        f.search = text;
        setFilter(f);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing the field fires textChanged, which takes the search out of the filter and hides
        // this button; the focus then goes back to the field.
        m_search->clear();
        m_search->setFocus();
    });
    connect(m_filterButton, &QToolButton::clicked, this, &TransactionsScreen::showFilterDialog);

    m_body = new QStackedWidget(this);
    m_model = new TransactionListModel(this);
    m_list = new TransactionListView(m_body);
    m_list->setObjectName(QStringLiteral("ledgerList"));
    m_list->setModel(m_model);
    m_body->addWidget(m_list);
    connect(m_list, &TransactionListView::openRequested, this,
            [this](int r) { openEditor(m_model->entryAt(r)); });
    connect(m_list, &TransactionListView::menuRequested, this, &TransactionsScreen::showMenu);
    connect(m_list, &TransactionListView::deleteRequested, this,
            [this](int r, bool swiped) { detach(deleteEntry(r, swiped), kTag); });

    // The second page of the body. It is shown when no row passes the filter, so also for a search
    // that finds nothing in a full ledger.
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("ledgerEmptyState"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(16, 24, 16, 16);
    auto *card = new QFrame(m_empty);
    card->setProperty("vkRole", QStringLiteral("card"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(8);
    auto *icon = new IconGlyph(kReceiptIcon, 40, AppColors::color(AppColors::accent), card);
    // The radius is half the fixed size of 72, which turns the square into a circle.
    icon->setStyleSheet(QStringLiteral("background: #EEF2FF; border-radius: 36px;"));
    icon->setFixedSize(72, 72);
    cardColumn->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyTitle = new ElidedLabel({}, card);
    m_emptyTitle->setObjectName(QStringLiteral("ledgerEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    QFont tf = m_emptyTitle->font();
    tf.setBold(true);
    tf.setPixelSize(16);
    m_emptyTitle->setFont(tf);
    m_emptyText = new ElidedLabel({}, card);
    m_emptyText->setObjectName(QStringLiteral("ledgerEmptyText"));
    m_emptyText->setAlignment(Qt::AlignHCenter);
    m_emptyText->setProperty("vkRole", QStringLiteral("muted"));
    cardColumn->addWidget(m_emptyTitle);
    cardColumn->addWidget(m_emptyText);
    emptyColumn->addWidget(card);
    emptyColumn->addWidget(new BannerAdWidget(BannerAdWidget::kMediumRectangle, m_empty));
    emptyColumn->addStretch(1);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);

    // A child of the screen but not in the column, so it floats over the list; resizeEvent gives
    // it its place.
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("ledgerAddButton"));
    m_add->setProperty("vkRole", QStringLiteral("fab"));
    m_add->setFont(AppFonts::iconFont(28));
    m_add->setText(AppIcons::text(AppIcons::add));
    connect(m_add, &QToolButton::clicked, this, [this] { openEditor(std::nullopt); });

    setTabOrder(m_search, m_clear);
    setTabOrder(m_clear, m_filterButton);
    setTabOrder(m_filterButton, m_list);
    setTabOrder(m_list, m_add);
}

void TransactionsScreen::retranslate()
{
    m_bar->setTitle(appTrStatic(this, "ledger"));
    m_search->setPlaceholderText(appTrStatic(this, "search_ledger_hint"));
    m_search->setAccessibleName(appTrStatic(this, "search"));
    m_clear->setToolTip(appTrStatic(this, "clear_search"));
    // The button's own text is an icon glyph, which a screen reader cannot read out, so the
    // tooltip serves as its name.
    m_clear->setAccessibleName(m_clear->toolTip());
    m_filterButton->setToolTip(appTrStatic(this, "filter_entries"));
    m_filterButton->setAccessibleName(m_filterButton->toolTip());
    m_list->setAccessibleName(appTrStatic(this, "ledger"));
    m_emptyTitle->setText(appTrStatic(this, "no_entries"));
    m_emptyText->setText(appTrStatic(this, "tap_first_entry"));
    m_add->setToolTip(appTrStatic(this, "received"));
    m_add->setAccessibleName(m_add->toolTip());
    // Subscribes the screen to language changes.
    appTr(this, "ledger");
}

void TransactionsScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TransactionsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At least 56 by 56, and 16 pixels from the bottom and the end side. In a screen 400 wide a
    // button of 56 gets x = 400 - 56 - 16 = 328, or 16 right-to-left.
    const QSize s = m_add->sizeHint().expandedTo({56, 56});
    const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - s.width() - 16;
    m_add->setGeometry(x, height() - s.height() - 16, s.width(), s.height());
    // Keeps the button above the body, which covers the same area.
    m_add->raise();
}

// The rows are brought in line with the ledger first, since the filter works on them. Today's date
// is read anew on each call, so a screen left open past midnight does not keep filtering by the
// old day.
void TransactionsScreen::reload()
{
    m_model->followEntries(*m_deps.ledger, m_deps.currencies->currencies(), m_deps.currencies->primaryCurrency());
    m_model->setFilter(m_filter, localNow(m_deps.clockRef()).date());
    refreshFilterView();
}

void TransactionsScreen::setFilter(const TransactionFilter &filter)
{
    // Stored before the refresh, which reads it; the model comes before the refresh too, since its
    // row count is shown.
    m_filter = filter;
    m_model->setFilter(m_filter, localNow(m_deps.clockRef()).date());
    refreshFilterView();
}

// Brings the widgets in line with m_filter and the model, so both must be up to date when it is
// called. The chip counts the rows that pass the filter, not the whole ledger.
void TransactionsScreen::refreshFilterView()
{
    m_count->setText(QString::number(m_model->rowCount()));
    m_clear->setVisible(!m_filter.search.isEmpty());
    const bool active = m_filter.hasActiveFilter();
    m_filterButton->setCheckable(true);
    m_filterButton->setChecked(active);
    m_filterButton->setStyleSheet(
        active ? QStringLiteral("QToolButton { background: #6366F1; color: white; border: none; border-radius: 17px; }")
               : QStringLiteral("QToolButton { background: #EEF2FF; color: #6366F1; border: none; border-radius: 17px; }"));
    m_body->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget *>(m_list) : m_empty);
}

// Gives the primary currency, the secend one and those that some entry uses. Walking the currency
// list, and not the collected ids, keeps its order and leaves out ids it does not contain. With
// currencies 1 to 4, primary 1, no secend and entries in 3, the result is 1 and 3.
QList<CurrencyModel> TransactionsScreen::filterCurrencies() const
{
    QSet<qint64> used;
    for (const TransactionModel &t : m_deps.ledger->transactions())
        if (t.currencyId)
            used.insert(*t.currencyId);
    const auto &primary = m_deps.currencies->primaryCurrency();
    const auto &secend = m_deps.currencies->secendCurrency();
    QList<CurrencyModel> out;
    for (const CurrencyModel &c : m_deps.currencies->currencies())
        if ((primary && primary->id == c.id) || (secend && secend->id == c.id) || used.contains(c.id))
            out.append(c);
    return out;
}

void TransactionsScreen::showFilterDialog()
{
    // One dialog at a time: a further request while it is there does nothing.
    if (m_filterDialog)
        return;
    // The callback runs later, when the screen may be gone, so it holds a guarded pointer and not
    // this.
    QPointer<TransactionsScreen> self = this;
    m_filterDialog = new TransactionFilterDialog(this, m_deps.ledger->categories(), filterCurrencies(), m_filter,
                                                 localNow(m_deps.clockRef()).date(),
                                                 [self](const TransactionFilter &f) {
                                                     if (!self)
                                                         return;
                                                     TransactionFilter next = f;
                                                     // The search belongs to the text field. Taking the
                                                     // current one, and not the one in the dialog's
                                                     // result, keeps the field and the filter in step.
                                                     next.search = self->m_filter.search;
                                                     self->setFilter(next);
                                                 });
    m_filterDialog->open();
}

// An empty entry opens the editor for a new one. Without a Navigator around the screen nothing
// happens.
void TransactionsScreen::openEditor(const std::optional<TransactionModel> &entry)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    nav->push(new AddEditTransactionScreen(m_deps, {.isCredit = true, .transaction = entry}));
}

void TransactionsScreen::showMenu(int row, const QPoint &globalPos)
{
    // entryAt does not check its row, so it is checked here.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because the menu stays open while the event loop runs, and a reload could change the
    // list under a reference.
    const TransactionModel entry = m_model->entryAt(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("entryMenu"));
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(QString(), this, [this, entry] { openEditor(entry); });
    edit->setObjectName(QStringLiteral("entryMenuEdit"));
    edit->setText(appTrStatic(this, "edit_entry"));
    const std::optional<qint64> id = entry.id;
    QAction *del = menu->addAction(QString(), this, [this, id] {
        // Without an id the entry cannot be found again. With one, the rows now shown are searched
        // for it, and if a reload or the filter has taken it out, nothing is deleted.
        if (!id)
            return;
        // The row may have moved while the menu was open.
        for (int r = 0; r < m_model->rowCount(); ++r)
            if (m_model->entryAt(r).id == id) {
                detach(deleteEntry(r, false), kTag);
                return;
            }
    });
    del->setObjectName(QStringLiteral("entryMenuDelete"));
    del->setText(appTrStatic(this, "delete"));
    menu->popup(globalPos);
}

// Asks first, then deletes, and brings the card back if that fails. Both waits let the event loop
// run, so rows may move meanwhile; the entry is copied before the first wait and addressed by its
// id afterwards. swiped says that the card was left shifted by a drag.
QCoro::Task<void> TransactionsScreen::deleteEntry(int row, bool swiped)
{
    QPointer<TransactionsScreen> self = this;
    if (row < 0 || row >= m_model->rowCount())
        co_return;
    const TransactionModel entry = m_model->entryAt(row);
    // Without an id there is nothing to ask the ledger for; a shifted card just goes back to its
    // place.
    if (!entry.id) {
        m_list->clearSwipe();
        co_return;
    }
    const bool yes = co_await showConfirmDialog(this, {.title = appTrStatic(this, "delete_trans_q"),
                                                       .message = appTrStatic(this, "delete_trans_confirm"),
                                                       .confirmLabel = appTrStatic(this, "delete"),
                                                       .confirmColor = AppColors::color(AppColors::error)});
    // Comes before any use of a member: if the screen was destroyed during the question, this no
    // longer points to it.
    if (!self)
        co_return;
    // Done before looking at the answer, since the shift has to end either way; after a yes, a
    // swiped card is then hidden.
    m_list->clearSwipe();
    if (!yes)
        co_return;
    // Tested before the card is hidden, so leaving here needs no undoing.
    if (!m_deps.ownerId()) {
        AppToast::error(appTrStatic(this, "entry_no_user"), this);
        co_return;
    }
    const qint64 id = *entry.id;
    // Only a swiped card disappears at once. One deleted from the menu or the keyboard stays until
    // the list itself changes.
    if (swiped)
        m_model->hideEntry(id);
    LedgerProvider *ledger = m_deps.ledger;
    CurrencyProvider *currencies = m_deps.currencies;
    // The handler just notes the failure, because bringing the card back touches the screen, which
    // must first be known to exist.
    bool failed = false;
    try {
        co_await ledger->deleteTransaction(id, entry.userId, *currencies);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Ledger] Delete failed: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (!self || !failed)
        co_return;
    self->m_model->showEntry(id);
    // A card that comes back changes the row count, on which the chip and the choice between list
    // and empty page depend.
    self->refreshFilterView();
    AppToast::error(appTrStatic(self, "entry_delete_fail"), self);
}

} // namespace vk
