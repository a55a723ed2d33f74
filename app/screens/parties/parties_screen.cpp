/*
 * Builds the party list page and keeps it in step with the stored parties. One filter, m_filter,
 * drives the view: the search field, the currency chip and the filter dialog each hand a changed
 * copy to setFilter, which ends in refresh. refresh also runs when the ledger or currency provider
 * signals a change; it filters, sorts and splits the parties into cards for three tab models.
 * Clicks and keys on rows arrive through eventFilter and lead to a party page or a menu, whose
 * entries go through runMenuAction. Slow work runs in detached coroutines, which check a QPointer
 * before they touch the screen again.
 */
#include "app/screens/parties/parties_screen.h"

#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/parties/party_delete_dialog.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/services/party_notification_service.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/display_amount.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/overlay_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace vk {

namespace {

// Code points for the icon font: a label that shows one needs AppFonts::iconFont, as the empty
// card sets it, because a text font would not draw the intended shape.
inline constexpr char16_t kPersonSearchIcon = 0xf106;
inline constexpr char16_t kSearchOffIcon = 0xea76;
inline constexpr char16_t kAlarmIcon = 0xe855;
inline constexpr char16_t kArchiveIcon = 0xe149;
inline constexpr char16_t kUnarchiveIcon = 0xe169;

// Takes the menu area from the delegate class, so the click test in eventFilter holds no geometry
// of its own. The layout direction goes along so that right-to-left rows can be told apart there.
QRect rowMenuRect(const QRect &rect, Qt::LayoutDirection direction)
{
    return PartyRowDelegate::menuRect(rect, direction);
}

} // namespace

// ---- the screen ---------------------------------------------------------------------

PartiesScreen::PartiesScreen(AppScope &scope, PartiesScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
    , m_currencies(scope.currencies())
    , m_ledger(scope.ledger())
    , m_options(std::move(options))
    , m_filter(PartyFilterDialog::defaults(PartyFilterDialog::Variant::partyList))
{
    setObjectName(QStringLiteral("partiesScreen"));
    // The tabs do the splitting by archive state, so the filter must carry none: with one set,
    // parties could be filtered out before refresh deals them to the tabs. The nameAsc order is
    // the one refresh treats as normal when it decides whether to highlight the filter button.
    m_filter.archive.reset();
    m_filter.sort = PartySortOption::nameAsc;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("partiesHeader"));
    header->setStyleSheet(QStringLiteral("#partiesHeader{background:#4F46E5;}"
                                         "#partiesHeader QLabel,#partiesHeader QToolButton{color:white;}"));
    auto *hv = new QVBoxLayout(header);
    hv->setContentsMargins(8, 8, 8, 0);
    auto *top = new QHBoxLayout;
    m_back = glyphButton(QStringLiteral("partiesBack"), AppIcons::arrowBack, 22, header);
    top->addWidget(m_back);
    m_title = plainLabel(QStringLiteral("partiesTitle"), header, 18, true);
    top->addWidget(m_title, 1);
    m_countPill = plainLabel(QStringLiteral("partiesCount"), header, 13, true);
    m_countPill->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.2);border-radius:10px;padding:2px 10px;"));
    top->addWidget(m_countPill);
    hv->addLayout(top);
    m_tabs = new QTabBar(header);
    m_tabs->setObjectName(QStringLiteral("partiesTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab{color:#C7D2FE;background:transparent;padding:8px;}"
                                         "QTabBar::tab:selected{color:white;border-bottom:3px solid white;}"));
    // The tabs start without text because refresh writes each caption together with its count.
    // Their order must follow the Tab enum, as the same index also picks the model, the list and
    // the page.
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(QString());
    hv->addWidget(m_tabs);
    column->addWidget(header);
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_options.onBack)
            m_options.onBack();
    });

    const SearchField search = makeSearchField(QStringLiteral("parties"), this);
    QFrame *searchBox = search.box;
    m_search = search.edit;
    m_clearSearch = search.clear;
    m_filterButton = search.filter;
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(searchBox);
    column->addLayout(searchRow);
    // Typing changes a copy of the whole filter, so the chosen currency and order survive a new
    // search.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        PartyListFilter f = m_filter;
        f.search = text;
        setFilter(f);
    });
    // Emptying the field is enough: textChanged then carries the empty text into the filter.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_filterButton, &QToolButton::clicked, this, &PartiesScreen::showFilterDialog);

    m_chip = new QFrame(this);
    m_chip->setObjectName(QStringLiteral("partiesCurrencyChip"));
    m_chip->setStyleSheet(QStringLiteral("#partiesCurrencyChip{background:#EEF2FF;border-radius:14px;}"));
    auto *chipRow = new QHBoxLayout(m_chip);
    chipRow->setContentsMargins(12, 2, 4, 2);
    m_chipText = plainLabel(QStringLiteral("partiesCurrencyChipText"), m_chip, 13);
    chipRow->addWidget(m_chipText);
    m_chipClose = glyphButton(QStringLiteral("partiesCurrencyChipClose"), AppIcons::close, 16, m_chip);
    chipRow->addWidget(m_chipClose);
    connect(m_chipClose, &QToolButton::clicked, this, [this] {
        PartyListFilter f = m_filter;
        f.currencyId.reset();
        setFilter(f);
    });
    auto *chipLine = new QHBoxLayout;
    chipLine->setContentsMargins(16, 0, 16, 0);
    chipLine->addWidget(m_chip);
    chipLine->addStretch(1);
    column->addLayout(chipLine);
    column->addWidget(new BannerAdWidget(QSize(320, 50), this), 0, Qt::AlignHCenter);

    // One delegate serves all three lists. A view does not take ownership of its delegate, so the
    // screen is the parent that frees it.
    m_delegate = new PartyRowDelegate(PartyRowDelegate::Lead::initialTile, this);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("partiesPages"));
    const char *names[] = {"partiesActiveList", "partiesArchiveList", "partiesAllList"};
    // Each tab gets its own stack with the list at index 0 and the empty card at index 1. refresh
    // and showsEmptyState rely on that order of the addWidget calls.
    for (int t = 0; t < 3; ++t) {
        auto *stack = new QStackedWidget(m_pages);
        m_models[std::size_t(t)] = new PartyListModel(this);
        auto *list = new QListView(stack);
        list->setObjectName(QString::fromLatin1(names[t]));
        list->setModel(m_models[std::size_t(t)]);
        list->setItemDelegate(m_delegate);
        // Lets the view measure one row and use that size for the others, which holds only while
        // the delegate gives all rows the same height.
        list->setUniformItemSizes(true);
        list->setFrameShape(QFrame::NoFrame);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Room below the last row so the add button never hides it.
        list->setStyleSheet(QStringLiteral("QListView{background:transparent;padding-bottom:90px;}"));
        // An item view receives mouse events on its viewport but key events on itself, so the
        // filter has to sit on both.
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);
        stack->addWidget(list);
        m_lists[std::size_t(t)] = list;

        auto *empty = new QWidget(stack);
        empty->setObjectName(QStringLiteral("partiesEmptyState"));
        auto *ev = new QVBoxLayout(empty);
        ev->addStretch(1);
        auto *card = new QFrame(empty);
        card->setObjectName(QStringLiteral("partiesEmptyCard"));
        card->setStyleSheet(QStringLiteral("#partiesEmptyCard{background:white;border:1px solid #E2E8F0;border-radius:16px;}"));
        auto *cv = new QVBoxLayout(card);
        auto *icon = new QLabel(QString(QChar(kPersonSearchIcon)), card);
        icon->setFont(AppFonts::iconFont(52));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color:#94A3B8;"));
        cv->addWidget(icon);
        m_emptyTitles[std::size_t(t)] = plainLabel(QStringLiteral("partiesEmptyTitle"), card, 15, true);
        m_emptyHints[std::size_t(t)] = plainLabel(QStringLiteral("partiesEmptyHint"), card, 13);
        for (QLabel *l : {m_emptyTitles[std::size_t(t)], m_emptyHints[std::size_t(t)]}) {
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            cv->addWidget(l);
        }
        ev->addWidget(card, 0, Qt::AlignHCenter);
        ev->addWidget(new BannerAdWidget(QSize(300, 250), empty), 0, Qt::AlignCenter);
        ev->addStretch(2);
        stack->addWidget(empty);
        m_listStacks[std::size_t(t)] = stack;
        m_pages->addWidget(stack);
    }
    column->addWidget(m_pages, 1);
    // Tab bar and pages both start at index 0, so forwarding later changes is all it takes to keep
    // them together.
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // The add button belongs to no layout and floats over the lists; placeAddButton gives it its
    // position. A corner radius of 28 is half of the 56 pixel side, which makes it round.
    m_add = glyphButton(QStringLiteral("partiesAddButton"), AppIcons::add, 28, this);
    m_add->setAutoRaise(false);
    m_add->setFixedSize(56, 56);
    m_add->setStyleSheet(QStringLiteral("QToolButton{background:#4F46E5;color:white;border-radius:28px;}"
                                        "QToolButton:focus{border:2px solid #1E1B4B;}"));
    // The clicked signal carries a bool; the lambda drops it so that the default argument, no
    // party, applies.
    connect(m_add, &QToolButton::clicked, this, [this] { showAddEditPartyDialog(); });

    connect(&m_ledger, &LedgerProvider::changed, this, &PartiesScreen::refresh);
    connect(&m_currencies, &CurrencyProvider::changed, this, &PartiesScreen::refresh);

    // Focus runs from the header down to the add button, each call linking one widget to the next.
    // All three lists are in the chain, and Qt passes over those on hidden pages.
    setTabOrder(m_back, m_tabs);
    setTabOrder(m_tabs, m_search);
    setTabOrder(m_search, m_clearSearch);
    setTabOrder(m_clearSearch, m_filterButton);
    setTabOrder(m_filterButton, m_chipClose);
    QWidget *prev = m_chipClose;
    for (QListView *l : m_lists) {
        setTabOrder(prev, l);
        prev = l;
    }
    setTabOrder(prev, m_add);
    // Must stay after the widgets are built, since retranslate and the refresh it ends with write
    // to them without null checks in most places. The reminder load comes last because it can end
    // in a refresh as well.
    retranslate();
    detach(loadReminderIds(), QStringLiteral("Parties"));
}

void PartiesScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Turns clicks and keys on any of the three lists into opening a party or its menu. The loop finds
// which list the event belongs to, and its index t selects the model to read the row from. Events
// that are not used here go on to the base class and then to the list.
bool PartiesScreen::eventFilter(QObject *watched, QEvent *event)
{
    for (int t = 0; t < 3; ++t) {
        QListView *list = m_lists[std::size_t(t)];
        // The filter is installed before the list is stored in m_lists, and later tabs are still
        // null while the first ones are being built, so an early event can meet an empty slot.
        if (!list)
            continue;
        // Acts on the release of the left button only. Returning true keeps the release from the
        // view; a click below the last row has no valid index and passes through.
        if (watched == list->viewport() && event->type() == QEvent::MouseButtonRelease) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const QModelIndex index = list->indexAt(me->position().toPoint());
            if (index.isValid() && me->button() == Qt::LeftButton) {
                // visualRect and the event position are both in viewport coordinates, so they
                // compare directly. Only the popup position has to be mapped to the screen.
                const QRect menu = rowMenuRect(list->visualRect(index), layoutDirection());
                if (menu.contains(me->position().toPoint()))
                    showMenu(t, index.row(), list->viewport()->mapToGlobal(menu.bottomLeft()));
                else
                    openParty(t, index.row());
                return true;
            }
        }
        if (watched == list && event->type() == QEvent::KeyPress) {
            const auto *ke = static_cast<QKeyEvent *>(event);
            const QModelIndex index = list->currentIndex();
            if (index.isValid() && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
                openParty(t, index.row());
                return true;
            }
            // Keyboard way to the row menu. There is no pointer position to use, so the menu opens
            // at the centre of the current row.
            if (index.isValid() && ke->key() == Qt::Key_Menu) {
                showMenu(t, index.row(), list->viewport()->mapToGlobal(list->visualRect(index).center()));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sets the texts that depend on the language. Buttons that show only a glyph get an accessible
// name, so that screen readers can announce them. The closing refresh is needed because the tab
// captions and the currency chip mix translated text with data.
void PartiesScreen::retranslate()
{
    m_title->setText(appTr(this, "parties"));
    m_back->setAccessibleName(appTr(this, "back"));
    m_tabs->setAccessibleName(appTr(this, "parties"));
    m_search->setPlaceholderText(appTr(this, "search_name_phone"));
    m_search->setAccessibleName(appTr(this, "search_name_phone"));
    m_clearSearch->setAccessibleName(appTr(this, "close"));
    m_filterButton->setAccessibleName(appTr(this, "filter_sort_title"));
    m_filterButton->setToolTip(m_filterButton->accessibleName());
    m_chipClose->setAccessibleName(appTr(this, "close"));
    m_add->setAccessibleName(appTr(this, "add_party"));
    m_add->setToolTip(m_add->accessibleName());
    for (QListView *l : m_lists)
        l->setAccessibleName(appTr(this, "parties"));
    for (int t = 0; t < 3; ++t) {
        m_emptyTitles[std::size_t(t)]->setText(appTr(this, "no_parties_filter"));
        m_emptyHints[std::size_t(t)]->setText(appTr(this, "add_first_party"));
    }
    // The delegate gets its texts first, because the models are then given the same two strings
    // from it.
    m_delegate->receivableText = appTr(this, "receivable");
    m_delegate->payableText = appTr(this, "payable");
    for (PartyListModel *m : m_models)
        if (m)
            m->setStatusTexts(m_delegate->receivableText, m_delegate->payableText);
    refresh();
}

int PartiesScreen::currentTab() const
{
    return m_tabs->currentIndex();
}

// The tab must be 0 to 2, as the array access is not range checked.
bool PartiesScreen::showsEmptyState(int tab) const
{
    return m_listStacks[std::size_t(tab)]->currentIndex() == 1;
}

// Goes through the tab bar, whose signal moves the pages along; switching m_pages directly would
// leave the marked tab behind.
void PartiesScreen::setCurrentTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

// The single way to change the filter. Whatever archive choice the caller passes is dropped, as
// the tabs decide that, and the lists are rebuilt at once.
void PartiesScreen::setFilter(const PartyListFilter &filter)
{
    m_filter = filter;
    m_filter.archive.reset();
    refresh();
}

// Rebuilds everything that depends on the parties, the currencies, the reminders or the filter. It
// can run again inside itself through the search field, so the filter must be final before it is
// called.
void PartiesScreen::refresh()
{
    // The search is used as typed here: blanks at either end must match too.
    PartyListFilter byCurrency = m_filter;
    // The search is taken out of this copy so that filterParties applies the rest and the loop
    // below does the text match. Typing "ali " with a blank finds "Ali Khan" but not a party named
    // just "Ali". A party without a phone is matched by name alone.
    byCurrency.search.clear();
    const QString query = m_filter.search.toLower();
    QList<PartyModel> listed;
    for (const PartyModel &p : filterParties(m_ledger.parties(), byCurrency))
        if (query.isEmpty() || p.name.toLower().contains(query) || (p.phone && p.phone->toLower().contains(query)))
            listed.append(p);
    // Sorting happens once, before the split; appending in this order leaves each tab sorted too.
    const QList<PartyModel> sorted = sortParties(listed, m_filter.sort, m_activity.of(m_ledger));

    std::array<QList<PartyCard>, 3> cards;
    for (const PartyModel &p : sorted) {
        const CurrencyModel c = shownPartyCurrency(m_currencies, p.currencyId, QStringLiteral("$"));
        const qint64 cents = partyBalanceCents(p);
        // The amount is shown without its sign, which travels as a separate flag. A balance of
        // -1250 cents becomes 12.5 with the flag false; zero counts as true. A party without an id
        // is looked up among the reminders as 0.
        PartyCard card{p, displayAmount(c.currencySymbol, double(std::llabs(cents)) / 100), cents >= 0,
                       PartyNotificationService::hasPendingIn(m_pendingReminderIds, p.id.value_or(0))};
        // A party goes into the tab of its state and also into the tab for all. An archive value
        // other than 0 or 1 appears only in the latter. The move comes last because the card is
        // copied before it.
        if (p.archive == 0)
            cards[activeTab].append(card);
        else if (p.archive == 1)
            cards[archiveTab].append(card);
        cards[allTab].append(std::move(card));
    }
    const char *tabKeys[] = {"tab_active", "tab_archive", "tab_all"};
    for (int t = 0; t < 3; ++t) {
        // Read before the cards are moved into the model below, after which the list here can no
        // longer be counted on.
        const auto count = cards[std::size_t(t)].size();
        m_tabs->setTabText(t, appTrStatic(this, tabKeys[t]) + QStringLiteral(" (") + QString::number(count)
                                  + QLatin1Char(')'));
        m_listStacks[std::size_t(t)]->setCurrentIndex(count == 0 ? 1 : 0);
        m_models[std::size_t(t)]->setCards(std::move(cards[std::size_t(t)]));
    }
    // Counts the parties left after search and currency filter, not those stored.
    m_countPill->setText(QString::number(m_models[allTab]->rowCount()));

    m_clearSearch->setVisible(!m_filter.search.isEmpty());
    // Needed when the filter was set from code rather than by typing. setText fires textChanged,
    // which calls setFilter and this method again; the inner run finds the texts equal and stops
    // there. Without the comparison each keystroke would also put the cursor at the end.
    if (m_search->text() != m_filter.search)
        m_search->setText(m_filter.search);
    // A search alone does not highlight the button, since its text is already visible in the
    // field.
    const bool highlighted = m_filter.currencyId.has_value() || m_filter.sort != PartySortOption::nameAsc;
    m_filterButton->setProperty("highlighted", highlighted);
    m_filterButton->setStyleSheet(highlighted ? QStringLiteral("QToolButton{background:#6366F1;color:white;border-radius:17px;}")
                                              : QStringLiteral("QToolButton{background:#EEF2FF;color:#6366F1;border-radius:17px;}"));
    m_chip->setVisible(m_filter.currencyId.has_value());
    if (m_filter.currencyId) {
        // The chosen currency may not be in the list, so code and symbol fall back to "CURR" and
        // "$" instead of leaving the chip blank.
        const auto c = currencyById(m_currencies.currencies(), *m_filter.currencyId);
        m_chipText->setText(appTrStatic(this, "currency_label") + QLatin1Char(' ')
                            + (c ? c->currencyCode : QStringLiteral("CURR")) + QStringLiteral(" (")
                            + (c ? c->currencySymbol : QStringLiteral("$")) + QLatin1Char(')'));
    }
    placeAddButton();
}

// Keeps the button 16 pixels from the bottom and from the trailing side. In a 400 by 700 screen it
// sits at x 400 - 56 - 16 = 328 and y 628; right-to-left puts x at 16. It takes up the lowest 72
// pixels, within the 90 pixels of padding the lists leave free. raise keeps it above the pages.
void PartiesScreen::placeAddButton()
{
    // A resize can arrive before the constructor has made the button.
    if (!m_add)
        return;
    m_add->move(layoutDirection() == Qt::RightToLeft ? 16 : width() - m_add->width() - 16,
                height() - m_add->height() - 16);
    m_add->raise();
}

void PartiesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void PartiesScreen::showFilterDialog()
{
    QPointer<PartiesScreen> self(this);
    PartyFilterDialog::openFor(this, PartyFilterDialog::Variant::partyList, m_currencies, m_ledger, m_filter,
                            [self](const PartyListFilter &filter) {
                                // The dialog holds currency and order only; the search stays as typed.
                                if (!self)
                                    return;
                                PartyListFilter f = filter;
                                f.search = self->m_filter.search;
                                self->setFilter(f);
                            });
}

void PartiesScreen::showAddEditPartyDialog(std::optional<PartyModel> party)
{
    PartyDialog::openFor(this, m_scope.auth(), m_currencies, m_ledger, std::move(party), PartyDialog::Variant::partyList);
}

// The row is checked because the method is public and the list may have shrunk; the tab is not
// checked and must be 0 to 2.
void PartiesScreen::openParty(int tab, int row)
{
    PartyListModel *m = model(tab);
    if (row < 0 || row >= m->rowCount() || !m_options.openPartyPage)
        return;
    rereadRemindersAfter(m_options.openPartyPage(DashboardPartyPage::detail, m->card(row).party));
}

// A page opened from here may change reminders, so the set is read again once that page is
// destroyed. A null page means nothing opened and there is nothing to wait for.
void PartiesScreen::rereadRemindersAfter(QWidget *page)
{
    if (!page)
        return;
    QPointer<PartiesScreen> self(this);
    connect(page, &QObject::destroyed, this, [self] {
        if (self)
            detach(self->loadReminderIds(), QStringLiteral("Parties"));
    });
}

QCoro::Task<void> PartiesScreen::loadReminderIds()
{
    if (!m_options.pendingReminderIds)
        co_return;
    QPointer<PartiesScreen> self(this);
    try {
        QSet<int> ids = co_await m_options.pendingReminderIds();
        // The screen may have been closed during the wait, so no member is touched before this
        // check.
        if (!self)
            co_return;
        m_pendingReminderIds = std::move(ids);
        refresh();
    } catch (const std::exception &e) {
        // Reminders are decoration here: the list stays as it was.
        diag(QStringLiteral("[Parties] Reading the reminders failed: ") + QString::fromUtf8(e.what()));
    }
}

void PartiesScreen::showMenu(int tab, int row, const QPoint &globalPos)
{
    const PartyModel party = model(tab)->card(row).party;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("partiesMenu"));
    // popup returns at once and the menu is a child of the screen; without this attribute each
    // opened menu would stay in memory until the screen goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const char *key, const QString &value, char16_t icon) {
        QAction *a = menu->addAction(appTrStatic(this, key));
        a->setData(value);
        a->setObjectName(QStringLiteral("partiesMenu_") + value);
        a->setIconText(QString(QChar(icon)));
        return a;
    };
    add("edit_party", QStringLiteral("edit"), AppIcons::edit);
    add("reminder", QStringLiteral("remind"), kAlarmIcon);
    add("schedule_reminder", QStringLiteral("schedule"), kAlarmIcon);
    // Both forms carry the value "archive", because the action is a toggle; only the label and the
    // icon follow the current state.
    add(party.archive == 1 ? "unarchive" : "archive_party", QStringLiteral("archive"),
        party.archive == 1 ? kUnarchiveIcon : kArchiveIcon);
    add("delete_party", QStringLiteral("delete"), AppIcons::deleteIcon)->setProperty("destructive", true);
    // The menu remembers the id and not the row, since a refresh can reorder the list while it is
    // open. If the party has moved from row 4 to row 2, the loop finds it at 2; if it has left
    // this tab, nothing runs.
    const qint64 id = party.id.value_or(0);
    connect(menu, &QMenu::triggered, this, [this, tab, id](QAction *action) {
        for (int r = 0; r < model(tab)->rowCount(); ++r)
            if (model(tab)->card(r).party.id.value_or(0) == id) {
                runMenuAction(tab, r, action->data().toString());
                return;
            }
    });
    menu->popup(globalPos);
}

void PartiesScreen::runMenuAction(int tab, int row, const QString &action)
{
    PartyListModel *m = model(tab);
    if (row < 0 || row >= m->rowCount())
        return;
    // A copy, because the actions can outlast the model's current cards, which the next refresh
    // replaces.
    const PartyModel party = m->card(row).party;
    if (action == u"edit") {
        showAddEditPartyDialog(party);
    } else if (action == u"remind") {
        if (m_scope.auth().currentUser() && m_options.openPartyPage)
            m_options.openPartyPage(DashboardPartyPage::reminder, party);
    } else if (action == u"schedule") {
        if (m_options.openPartyPage)
            rereadRemindersAfter(m_options.openPartyPage(DashboardPartyPage::scheduleReminder, party));
    } else if (action == u"archive") {
        detach(toggleArchive(party), QStringLiteral("Parties"));
    } else if (action == u"delete") {
        detach(confirmDelete(party), QStringLiteral("Parties"));
    }
}

QCoro::Task<void> PartiesScreen::toggleArchive(PartyModel party)
{
    QPointer<PartiesScreen> self(this);
    // Must be read before party is moved into the call. It holds the state before the toggle, so a
    // value of 1 leads to the "party_restored" text.
    const bool wasArchived = party.archive == 1;
    const bool stored = co_await toggleArchiveParty(this, &m_scope.auth(), m_ledger, m_currencies, std::move(party),
                                                    QStringLiteral("Parties"));
    if (self && stored)
        AppToast::info(appTrStatic(self, wasArchived ? "party_restored" : "party_archived"), self);
}

// Uses no member after the wait and so needs no guard. The list follows through the ledger's
// changed signal.
QCoro::Task<void> PartiesScreen::confirmDelete(PartyModel party)
{
    co_await confirmAndDeleteParty(this, &m_scope.auth(), m_ledger, m_currencies, std::move(party),
                                   {.area = QStringLiteral("Parties")});
}

} // namespace vk
