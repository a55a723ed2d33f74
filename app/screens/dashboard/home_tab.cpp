/*
 * Lays out the home tab and keeps it in step with the ledger, the currencies and the dashboard's
 * filter. The filter lives in DashboardScreen, not here: the search field and the chip write a
 * changed copy back to it, and refresh() reads it again to rebuild overview, cards and controls. A
 * language change ends in refresh() too, because many texts depend on data. Clicks and keys on the
 * list arrive through eventFilter() and lead to a party's page or its menu, whose entries go
 * through runMenuAction().
 */
#include "app/screens/dashboard/home_tab.h"

#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/all_currencies_summary_screen.h"
#include "app/screens/dashboard/dashboard_figures.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/parties/party_delete_dialog.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/services/party_notification_service.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/elided_label.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/display_amount.h"
#include "app/utils/format_number.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/display_flags.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "app/widgets/progress_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace vk {

namespace {

inline constexpr char16_t kPeopleIcon = 0xe7fb;
inline constexpr char16_t kArrowDown = 0xe5db;
inline constexpr char16_t kArrowUp = 0xe5d8;

QLabel *plain(const QString &name, QWidget *parent, int px = 0, bool bold = false)
{
    return plainLabel(name, parent, px, bold);
}

} // namespace

QString overviewAmountText(const CurrencyModel &currency, double total)
{
    // Kept whole, so an Arabic-script symbol does not turn the label right to left.
    return keepLeftToRight(displayAmount(currency.currencySymbol, formatNumber(total)));
}

// ---- the tab ------------------------------------------------------------------------

HomeTab::HomeTab(DashboardScreen &dashboard, AppScope &scope, DisplayFlags *displayFlags, QWidget *titleBar,
                 QWidget *parent)
    : QWidget(parent)
    , m_dashboard(dashboard)
    , m_scope(scope)
    , m_currencies(scope.currencies())
    , m_ledger(scope.ledger())
    , m_displayFlags(displayFlags)
{
    setObjectName(QStringLiteral("homeTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The bar is made by the caller; from here on it is this tab's child and is destroyed with it.
    titleBar->setParent(this);
    column->addWidget(titleBar);

    m_overview = new QWidget(this);
    m_overview->setObjectName(QStringLiteral("financialOverview"));
    auto *ov = new QVBoxLayout(m_overview);
    ov->setContentsMargins(16, 4, 16, 0);
    auto *head = new QHBoxLayout;
    m_overviewTitle = plain(QStringLiteral("overviewTitle"), m_overview, 16, true);
    head->addWidget(m_overviewTitle, 1);
    m_viewAll = new QPushButton(m_overview);
    m_viewAll->setObjectName(QStringLiteral("viewAllCurrencies"));
    m_viewAll->setProperty("vkRole", QStringLiteral("textButton"));
    connect(m_viewAll, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->push(new AllCurrenciesSummaryScreen(m_scope));
    });
    head->addWidget(m_viewAll);
    ov->addLayout(head);
    m_overviewRows = new QVBoxLayout;
    m_overviewRows->setSpacing(8);
    ov->addLayout(m_overviewRows);
    column->addWidget(m_overview);

    const SearchField search = makeSearchField(QStringLiteral("party"), this);
    QFrame *searchBox = search.box;
    m_search = search.edit;
    m_clearSearch = search.clear;
    m_filterButton = search.filter;
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(searchBox);
    column->addLayout(searchRow);

    // Runs for typing, for the clear button and for setText() in refresh(). Only the search text
    // of the copied filter changes, so currency and sort order stay as they were.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        PartyListFilter f = m_dashboard.homeFilter();
        f.search = text;
        m_dashboard.setHomeFilter(f);
    });
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_filterButton, &QToolButton::clicked, this, [this] { m_dashboard.showFilterDialog(); });

    m_chip = new QFrame(this);
    m_chip->setObjectName(QStringLiteral("currencyFilterChip"));
    m_chip->setStyleSheet(QStringLiteral("#currencyFilterChip{background:#EEF2FF;border-radius:14px;}"));
    auto *chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(12, 2, 4, 2);
    m_chipText = plain(QStringLiteral("currencyFilterChipText"), m_chip, 13);
    chipRow->addWidget(m_chipText);
    m_chipClose = glyphButton(QStringLiteral("currencyFilterChipClose"), AppIcons::close, 16, m_chip);
    chipRow->addWidget(m_chipClose);
    // Drops only the currency from the filter; the search text and the sort order are kept.
    connect(m_chipClose, &QToolButton::clicked, this, [this] {
        PartyListFilter f = m_dashboard.homeFilter();
        f.currencyId.reset();
        m_dashboard.setHomeFilter(f);
    });
    auto *chipLine = new QHBoxLayout;
    chipLine->setContentsMargins(16, 0, 16, 0);
    chipLine->addWidget(m_chip);
    chipLine->addStretch(1);
    column->addLayout(chipLine);
    column->addWidget(new BannerAdWidget(QSize(320, 50), this));

    // Three pages share this place: list, empty state and loading ring. refresh() picks one of
    // them by widget, so the order of adding them does not matter.
    m_listStack = new QStackedWidget(this);
    m_model = new PartyListModel(this);
    m_list = new QListView(m_listStack);
    m_list->setObjectName(QStringLiteral("partyList"));
    m_list->setModel(m_model);
    m_delegate = new PartyRowDelegate(PartyRowDelegate::Lead::sideStrip, m_list);
    m_list->setItemDelegate(m_delegate);
    // The view measures one row and uses that size for them all, so the delegate has to give every
    // card the same height.
    m_list->setUniformItemSizes(true);
    // The cards are as wide as the list: lay them out again whenever it resizes.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // Two filters are needed: mouse events go to the viewport, key events to the list view itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_listStack->addWidget(m_list);

    m_empty = new QWidget(m_listStack);
    m_empty->setObjectName(QStringLiteral("partyEmptyState"));
    auto *ev = new QVBoxLayout(m_empty);
    ev->addStretch(1);
    auto *people = new QLabel(QString(QChar(kPeopleIcon)), m_empty);
    people->setFont(AppFonts::iconFont(56));
    people->setAlignment(Qt::AlignCenter);
    people->setStyleSheet(QStringLiteral("color:#94A3B8;"));
    ev->addWidget(people);
    m_emptyText = plain(QStringLiteral("partyEmptyText"), m_empty, 15);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    ev->addWidget(m_emptyText);
    m_emptyAdd = new QPushButton(m_empty);
    m_emptyAdd->setObjectName(QStringLiteral("partyEmptyAdd"));
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] { m_dashboard.showAddEditPartyDialog(); });
    ev->addWidget(m_emptyAdd, 0, Qt::AlignCenter);
    ev->addWidget(new BannerAdWidget(QSize(300, 250), m_empty), 0, Qt::AlignCenter);
    ev->addStretch(2);
    m_listStack->addWidget(m_empty);

    // Until the ledger's first load has filled the lists, an empty list is no answer.
    m_loading = new QWidget(m_listStack);
    m_loading->setObjectName(QStringLiteral("partyLoading"));
    auto *lv = new QVBoxLayout(m_loading);
    lv->addStretch(1);
    auto *ring = new ProgressRing(AppColors::color(AppColors::accent), 34, m_loading);
    ring->setObjectName(QStringLiteral("partyLoadingRing"));
    lv->addWidget(ring, 0, Qt::AlignCenter);
    m_loadingText = plain(QStringLiteral("partyLoadingText"), m_loading, 14);
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setWordWrap(true);
    m_loadingText->setProperty("vkRole", QStringLiteral("muted"));
    lv->addWidget(m_loadingText);
    lv->addStretch(2);
    m_listStack->addWidget(m_loading);
    column->addWidget(m_listStack, 1);

    // Each call ties only two widgets together, so the pairs have to form an unbroken chain in the
    // order of the screen.
    setTabOrder(m_viewAll, m_search);
    setTabOrder(m_search, m_clearSearch);
    setTabOrder(m_clearSearch, m_filterButton);
    setTabOrder(m_filterButton, m_chipClose);
    setTabOrder(m_chipClose, m_list);
    // Comes last because it and the refresh() it ends with use the widgets, the model and the
    // delegate made above.
    retranslate();
}

void HomeTab::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the fixed texts again. Texts that depend on data, such as the overview captions, the chip
// and the empty message, are built in refresh(), so the call at the end is what translates them.
void HomeTab::retranslate()
{
    m_overviewTitle->setText(appTr(this, "financial_overview"));
    m_viewAll->setText(appTr(this, "view_all") + QStringLiteral(" ›"));
    m_viewAll->setAccessibleName(appTr(this, "view_all"));
    m_search->setPlaceholderText(appTr(this, "search_party_hint"));
    m_search->setAccessibleName(appTr(this, "search_party_hint"));
    m_clearSearch->setAccessibleName(appTr(this, "close"));
    m_filterButton->setAccessibleName(appTr(this, "filter_sort_title"));
    m_filterButton->setToolTip(m_filterButton->accessibleName());
    m_chipClose->setAccessibleName(appTr(this, "close"));
    m_list->setAccessibleName(appTr(this, "parties"));
    m_emptyAdd->setText(QStringLiteral("+  ") + appTr(this, "add_new_party"));
    m_emptyAdd->setAccessibleName(appTr(this, "add_new_party"));
    m_loadingText->setText(appTr(this, "ledger_loading"));
    m_loading->setAccessibleName(m_loadingText->text());
    m_delegate->receivableText = appTr(this, "receivable");
    m_delegate->payableText = appTr(this, "payable");
    m_model->setStatusTexts(m_delegate->receivableText, m_delegate->payableText);
    refresh();
}

// Filters first and sorts after: the overview gets the filtered parties, not the whole ledger, and
// only the cards need the sorted list. The whole set of cards is replaced each time, so a row
// number from before a refresh may point to another party afterwards.
void HomeTab::refresh()
{
    const PartyListFilter &filter = m_dashboard.homeFilter();
    const QList<PartyModel> listed = filterParties(m_ledger.parties(), filter);
    rebuildOverview(listed);

    const QList<PartyModel> sorted =
        sortParties(listed, filter.sort, m_activity.of(m_ledger));
    QList<PartyCard> cards;
    cards.reserve(sorted.size());
    const QSet<int> &reminders = m_dashboard.pendingReminderIds();
    for (const PartyModel &p : sorted) {
        const CurrencyModel c = shownPartyCurrency(m_currencies, p.currencyId, QStringLiteral("$"));
        // The sign in whole cents: 0.30 - (0.10 + 0.20) is receivable 0.00, not payable.
        const qint64 cents = partyBalanceCents(p);
        // The sign travels apart from the amount: a balance of -1250 cents becomes 12.5 with the
        // flag false, and exactly 0 cents has the flag true. A party without an id is looked up as
        // 0 among the reminders.
        cards.append({p, displayAmount(c.currencySymbol, double(std::llabs(cents)) / 100), cents >= 0,
                      PartyNotificationService::hasPendingIn(reminders, p.id.value_or(0))});
    }
    m_model->setCards(std::move(cards));

    // Loading is shown only while there is nothing to list; parties that are already there are
    // shown even before the first load has finished.
    if (sorted.isEmpty() && !m_ledger.hasLoaded()) {
        m_listStack->setCurrentWidget(m_loading);
    } else if (sorted.isEmpty()) {
        m_emptyText->setText(filter.search.isEmpty()
                                 ? appTrStatic(this, "no_parties_filter")
                                 : appTrStatic(this, "no_parties_match") + QStringLiteral(" \"") + filter.search
                                       + QLatin1Char('"'));
        m_listStack->setCurrentWidget(m_empty);
    } else {
        m_listStack->setCurrentWidget(m_list);
    }

    m_clearSearch->setVisible(!filter.search.isEmpty());
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the field and the filter differ. While the user types, the two already match and the cursor
    // stays put.
    if (m_search->text() != filter.search)
        m_search->setText(filter.search);
    const bool highlighted = filter.currencyId.has_value();
    m_filterButton->setStyleSheet(highlighted ? QStringLiteral("QToolButton{background:#6366F1;color:white;border-radius:17px;}")
                                              : QStringLiteral("QToolButton{background:#EEF2FF;color:#6366F1;border-radius:17px;}"));
    m_chip->setVisible(filter.currencyId.has_value());
    if (filter.currencyId) {
        // A currency id that is not in the list still shows the chip, as CURR ($), so the filter
        // can be taken off.
        const auto c = currencyById(m_currencies.currencies(), *filter.currencyId);
        m_chipText->setText(appTrStatic(this, "currency_label") + QLatin1Char(' ')
                            + (c ? c->currencyCode : QStringLiteral("CURR")) + QStringLiteral(" (")
                            + (c ? c->currencySymbol : QStringLiteral("$")) + QLatin1Char(')'));
    }
}

// Builds the overview rows anew from the filtered parties: one line per currency, each with a
// receivable card and a payable card. The first row is styled and named as the primary one, a
// later row as secondary.
void HomeTab::rebuildOverview(const QList<PartyModel> &listed)
{
    // takeAt() returns null once the layout is empty, which ends the loop. A taken item belongs to
    // the caller, and deleting it does not delete its widget, so both are released; deleteLater()
    // puts the widget's end off until control is back in the event loop.
    while (QLayoutItem *item = m_overviewRows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    QList<CurrencyTotals> rows =
        overviewRows(m_currencies.primaryCurrency(), m_currencies.secendCurrency(), m_currencies.currencies(), listed);
    // Without a DisplayFlags object the second row is shown. When it is switched off only row 0
    // stays: of two rows the second is cut, a single row is left alone.
    const bool showSecond = !m_displayFlags || m_displayFlags->showSecondarySum();
    if (rows.size() > 1 && !showSecond)
        rows.resize(1);
    m_overview->setVisible(!rows.isEmpty());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const CurrencyTotals &row = rows[r];
        auto *line = new QWidget(m_overview);
        line->setObjectName(r == 0 ? QStringLiteral("overviewPrimaryRow") : QStringLiteral("overviewSecondaryRow"));
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        for (int side = 0; side < 2; ++side) {
            const bool recv = side == 0;
            auto *card = new QFrame(line);
            // The row number makes the names distinct, as in receivableCard0 and payableCard1. The
            // style sheet below selects by this name, because a bare QFrame rule would also put
            // the border on the labels inside, as QLabel is a QFrame.
            card->setObjectName(QStringLiteral("%1%2").arg(recv ? u"receivableCard" : u"payableCard").arg(r));
            card->setStyleSheet(QStringLiteral("QFrame#%1{background:white;border:1px solid #E2E8F0;border-radius:14px;}")
                                    .arg(card->objectName()));
            auto *v = new QVBoxLayout(card);
            v->setContentsMargins(12, 10, 12, 10);
            auto *top = new QHBoxLayout;
            auto *arrow = new QLabel(QString(QChar(recv ? kArrowDown : kArrowUp)), card);
            arrow->setFont(AppFonts::iconFont(16));
            const QString tone = QColor::fromRgba(recv ? AppColors::receivable : AppColors::payable).name();
            const QString tint = QColor::fromRgba(recv ? AppColors::receivableBackground : AppColors::payableBackground).name();
            arrow->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:12px;padding:4px;").arg(tone, tint));
            top->addWidget(arrow);
            auto *amount = plain(QStringLiteral("overviewAmount"), card, 17, true);
            // No figure before the ledger has loaded: a zero would be a wrong answer.
            amount->setText(m_ledger.hasLoaded() ? overviewAmountText(row.currency, recv ? row.receivable : row.payable)
                                                 : QStringLiteral("…"));
            amount->setStyleSheet(QStringLiteral("color:%1;").arg(tone));
            // An explicit minimum lets the label get narrower than its text, so a long amount does
            // not widen the card.
            amount->setMinimumWidth(20);
            top->addWidget(amount, 1);
            v->addLayout(top);
            auto *bottom = new QHBoxLayout;
            // One line cut with an ellipsis: a long caption must not widen the window.
            auto *caption = new ElidedLabel(appTrStatic(this, recv ? "receivable" : "payable") + QStringLiteral(" · ")
                                                + row.currency.currencyCode,
                                            card);
            caption->setObjectName(QStringLiteral("overviewCaption"));
            caption->setMaxLines(1);
            QFont captionFont = caption->font();
            captionFont.setPixelSize(12);
            caption->setFont(captionFont);
            caption->setStyleSheet(QStringLiteral("color:#64748B;"));
            bottom->addWidget(caption, 1);
            auto *tag = plain(QStringLiteral("overviewTag"), card, 11, true);
            tag->setText(appTrStatic(this, r == 0 ? "primary" : "secondary"));
            tag->setStyleSheet(r == 0 ? QStringLiteral("color:#6366F1;background:#EEF2FF;border-radius:8px;padding:1px 6px;")
                                      : QStringLiteral("color:#64748B;background:#F1F5F9;border-radius:8px;padding:1px 6px;"));
            bottom->addWidget(tag);
            v->addLayout(bottom);
            h->addWidget(card, 1);
        }
        m_overviewRows->addWidget(line);
    }
}

// Turns events on the list into actions. Returning true stops the event there, so the view does
// not see a release or key that was handled; everything else falls through to QWidget.
bool HomeTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // Position, row rectangle and menu rectangle are all in viewport coordinates; only the
        // place for the popup is mapped to the screen.
        const QModelIndex index = m_list->indexAt(me->position().toPoint());
        if (index.isValid() && me->button() == Qt::LeftButton) {
            const QRect menu = PartyRowDelegate::menuRect(m_list->visualRect(index), layoutDirection());
            if (menu.contains(me->position().toPoint()))
                showMenu(index.row(), m_list->viewport()->mapToGlobal(menu.bottomLeft()));
            else
                openParty(index.row());
            return true;
        }
    }
    // Keys act on the current row, not on a pointer position; with no current row they go on to
    // the view.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        const QModelIndex index = m_list->currentIndex();
        if (index.isValid() && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
            openParty(index.row());
            return true;
        }
        if (index.isValid() && ke->key() == Qt::Key_Menu) {
            showMenu(index.row(), m_list->viewport()->mapToGlobal(m_list->visualRect(index).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeTab::openParty(int row)
{
    // The method is public and a caller may hold a row from before the last refresh, so a row
    // below zero or past the end is ignored instead of reading outside the model.
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_dashboard.openPartyDetail(m_model->card(row).party);
}

void HomeTab::showMenu(int row, const QPoint &globalPos)
{
    const PartyModel party = m_model->card(row).party;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("partyMenu"));
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // key picks the translated label, value the action. The value is stored as data and compared
    // in runMenuAction(), so it must stay untranslated and match a branch there.
    auto add = [&](const char *key, const QString &value, bool destructive = false) {
        QAction *a = menu->addAction(appTrStatic(this, key));
        a->setData(value);
        a->setObjectName(QStringLiteral("partyMenu_") + value);
        if (destructive)
            a->setProperty("destructive", true);
    };
    add("edit_party", QStringLiteral("edit"));
    add("reminder", QStringLiteral("remind"));
    add("schedule_reminder", QStringLiteral("schedule"));
    // Only the label depends on the party's state; the value is the same both ways, since both
    // entries lead to toggleArchive().
    add(party.archive == 1 ? "restore_active" : "archive_party", QStringLiteral("archive"));
    add("delete_party", QStringLiteral("delete"), true);
    const qint64 id = party.id.value_or(0);
    // The party is found again by id when an entry is chosen, because a refresh while the menu is
    // open can move the rows. If it stood in row 2 and now stands in row 5, the action runs on row
    // 5; if it is gone from the list, nothing happens.
    connect(menu, &QMenu::triggered, this, [this, id](QAction *action) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            if (m_model->card(r).party.id.value_or(0) == id) {
                runMenuAction(r, action->data().toString());
                return;
            }
    });
    menu->popup(globalPos);
}

// Takes the untranslated action values, from the menu or from a caller outside. An invalid row or
// an unknown value does nothing. The archive and delete branches start coroutines and return
// without waiting for them to finish.
void HomeTab::runMenuAction(int row, const QString &action)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, since an action may refresh the model and replace the card.
    const PartyModel party = m_model->card(row).party;
    if (action == u"edit")
        m_dashboard.showAddEditPartyDialog(party);
    else if (action == u"remind")
        m_dashboard.openPartyPage(DashboardPartyPage::reminder, party);
    else if (action == u"schedule")
        m_dashboard.openPartyPage(DashboardPartyPage::scheduleReminder, party);
    else if (action == u"archive")
        detach(toggleArchive(party), QStringLiteral("Dashboard"));
    else if (action == u"delete")
        detach(confirmDelete(party), QStringLiteral("Dashboard"));
}

// The party comes by value: the coroutine can go on after runMenuAction() has returned, when a
// reference to its local would dangle. The same holds for confirmDelete().
QCoro::Task<void> HomeTab::toggleArchive(PartyModel party)
{
    co_await toggleArchiveParty(this, &m_scope.auth(), m_ledger, m_currencies, std::move(party),
                                QStringLiteral("Dashboard"));
}

QCoro::Task<void> HomeTab::confirmDelete(PartyModel party)
{
    co_await confirmAndDeleteParty(this, &m_scope.auth(), m_ledger, m_currencies, std::move(party),
                                   {.area = QStringLiteral("Dashboard")});
}

} // namespace vk
