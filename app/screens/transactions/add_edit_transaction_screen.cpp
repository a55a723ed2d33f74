/*
 * Edits one ledger entry, new or existing, on a page of its own. The constructor takes the
 * starting values from m_options or m_original, build makes the widgets, and retranslate fills in
 * the texts through the refresh methods. The chosen kind, party, category and date live in
 * members, so lists and texts can be refilled at will; the amount and note are read from their
 * fields on saving. handleSave parses the amount, has buildRecord assemble the record, waits for
 * the ledger and closes the page. handleDelete asks first, then waits and closes likewise.
 * m_isSaving is set while either waits for the ledger.
 */
#include "app/screens/transactions/add_edit_transaction_screen.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/categories/categories_screen.h"
#include "app/screens/transactions/add_category_dialog.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "app/screens/transactions/entry_amount.h"
#include "app/screens/transactions/transaction_filter.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/time_stamps.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/named_combo_box.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QFrame>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr QRgb kReceivedColor = 0xFF10B981;
constexpr QRgb kGiveColor = 0xFFEF4444;
constexpr char16_t kArrowDown = 0xe5db;
constexpr char16_t kArrowUp = 0xe5d8;
constexpr char16_t kSettingsIcon = 0xe8b8;
constexpr char16_t kCalendarIcon = 0xe878;
const QString kTag = QStringLiteral("Ledger");

// name() gives the #rrggbb form without alpha that style sheets take: 0xFF10B981 becomes
// "#10b981".
QString hexOf(QRgb rgb)
{
    return QColor::fromRgba(rgb).name();
}

// Plain text is forced because QLabel would otherwise guess the format and could render a text
// with tags as rich text.
QLabel *plainLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("vkRole", QStringLiteral("card"));
    return frame;
}

// The icon is a character set as the button's text, so it needs the icon font. The radius of 20 is
// half the 40 pixel side, which makes a circle.
QToolButton *roundButton(const QString &name, char16_t icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFont(AppFonts::iconFont(20));
    b->setText(QString(QChar(icon)));
    b->setFixedSize(40, 40);
    b->setStyleSheet(QStringLiteral("QToolButton { background: #EEF2FF; color: #6366F1; border: none;"
                                    " border-radius: 20px; }"));
    return b;
}

// The amount card's stand-in while no currency is known.
CurrencyModel noCurrency()
{
    return placeholderCurrency(0, QString(), QString(), QStringLiteral("৳"));
}

// Fills a drop-down: the none item, the list, and an item of its own for a kept id
// that names nothing of the list.
template <class List, class Name>
void fillCombo(QComboBox *box, const QString &noneText, const List &items, Name nameOf,
               const std::optional<qint64> &kept, const QString &missingText, const std::optional<qint64> &selected)
{
    // Clearing loses the box's own selection, so it is set again at the end from selected, not
    // from what the box showed.
    box->clear();
    box->addItem(noneText, QVariant());
    bool keptFound = false;
    for (const auto &item : items) {
        // Without an id there is nothing to store as the item's data, and choosing it would read
        // as the none item.
        if (!item.id)
            continue;
        box->addItem(nameOf(item), QVariant(*item.id));
        keptFound = keptFound || (kept && *item.id == *kept);
    }
    // Position 1 is right after the none item. With kept 7 and a list of ids 3 and 5, the box
    // holds none, 7 under missingText, 3 and 5. Once 7 is in the list, the extra item is left out.
    if (kept && !keptFound)
        box->insertItem(1, missingText, QVariant(*kept));
    // findData gives -1 for an id that the box lacks; the none item at 0 is shown then.
    const int index = selected ? box->findData(QVariant(*selected)) : 0;
    box->setCurrentIndex(index < 0 ? 0 : index);
}

// Reads a box filled by fillCombo: the invalid QVariant of the none item comes back as nullopt.
std::optional<qint64> comboId(const QComboBox *box)
{
    const QVariant v = box->currentData();
    return v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
}

} // namespace

// m_original reads from m_options because options has been moved from by then. Members are
// initialised in declaration order, so m_options must stay declared before m_original. The signals
// are connected last, as their handlers use the widgets that build makes.
AddEditTransactionScreen::AddEditTransactionScreen(LedgerScreenDeps deps, AddEditTransactionOptions options,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_deps(deps)
    , m_options(std::move(options))
    , m_original(m_options.transaction)
{
    setObjectName(QStringLiteral("addEditTransactionScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    m_selectedDate = localNow(m_deps.clockRef());
    if (m_original) {
        // The kind follows from the side that holds money: credit 0 and debit 250 open as given,
        // with 250 in the amount field. An entry without a party takes the one the page was opened
        // with.
        m_isCredit = m_original->credit > 0;
        m_selectedPartyId = m_original->partyId ? m_original->partyId : m_options.partyId;
        m_selectedCategoryId = m_original->categoryId;
        // If the stored date cannot be read, its text is shown and written back unchanged until
        // the user picks a day. m_selectedDate then stays at the current time, and the picker
        // starts from there.
        if (const std::optional<QDateTime> stored = entryDate(*m_original))
            m_selectedDate = *stored;
        else
            m_keepStoredDate = true;
    } else {
        m_isCredit = m_options.isCredit;
        m_selectedPartyId = m_options.partyId;
    }
    // The starting ids are kept apart from the selection, so a party or category that the lists
    // lack can be chosen again after the user has tried another.
    m_missingPartyId = m_selectedPartyId;
    m_missingCategoryId = m_selectedCategoryId;
    build();
    retranslate();
    if (m_original) {
        m_amount->setText(entryAmountText(m_original->credit > 0 ? m_original->credit : m_original->debit));
        m_note->setPlainText(m_original->note ? m_original->note->toString() : QString());
    } else {
        // A new entry begins with the amount. The focus waits for the event loop, by when the
        // creator has had the chance to place the page.
        QTimer::singleShot(0, m_amount, qOverload<>(&QWidget::setFocus));
    }
    // The party list also feeds the currency, since shownCurrency looks up the selected party in
    // it, so both are refreshed.
    connect(m_deps.ledger, &LedgerProvider::changed, this, [this] {
        refreshLists();
        refreshCurrency();
    });
    connect(m_deps.currencies, &CurrencyProvider::changed, this, &AddEditTransactionScreen::refreshCurrency);
}

// Makes the widgets once and connects them. Most labels and buttons stay empty here, and
// retranslate has to follow before the page is shown.
void AddEditTransactionScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("editorTitleBar"));
    // A new entry has nothing to delete and gets no such action, so retranslate tests m_delete
    // before using it.
    if (m_original) {
        m_delete = m_bar->addAction(AppIcons::deleteIcon, appTrStatic(this, "delete_entry"),
                                    [this] { detach(handleDelete(), kTag); });
        m_delete->setObjectName(QStringLiteral("deleteEntryButton"));
    }
    column->addWidget(m_bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setProperty("vkRole", QStringLiteral("screen"));
    content->setAttribute(Qt::WA_StyledBackground);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 8, 0, 16);
    body->setSpacing(4);
    scroll->setWidget(content);
    // The scroll area takes the free height. The bottom bar is added to the same column outside
    // it, so the save button stays in view while the form scrolls.
    column->addWidget(scroll, 1);
    body->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, content));

    // Kind switch.
    auto *kindRow = new QHBoxLayout;
    kindRow->setContentsMargins(16, 4, 16, 4);
    m_receivedHalf = new AppButton({}, content);
    m_receivedHalf->setObjectName(QStringLiteral("receivedKindButton"));
    m_giveHalf = new AppButton({}, content);
    m_giveHalf->setObjectName(QStringLiteral("giveKindButton"));
    // A checkable button flips itself on a click, so pressing the chosen half would uncheck it.
    // setCredit ends in refreshKind, which sets both halves again.
    for (AppButton *half : {m_receivedHalf, m_giveHalf}) {
        half->setCheckable(true);
        kindRow->addWidget(half, 1);
    }
    connect(m_receivedHalf, &QPushButton::clicked, this, [this] { setCredit(true); });
    connect(m_giveHalf, &QPushButton::clicked, this, [this] { setCredit(false); });
    body->addLayout(kindRow);

    // Amount card.
    QFrame *amountCard = card(content);
    auto *amountColumn = new QVBoxLayout(amountCard);
    amountColumn->setContentsMargins(16, 14, 16, 14);
    auto *amountHead = new QHBoxLayout;
    m_tint = new QFrame(amountCard);
    m_tint->setObjectName(QStringLiteral("amountTint"));
    m_tint->setFixedSize(36, 36);
    auto *tintLayout = new QHBoxLayout(m_tint);
    tintLayout->setContentsMargins(7, 7, 7, 7);
    // Both arrows share the tinted frame; refreshKind shows the one that fits the kind.
    m_arrowIn = new IconGlyph(kArrowDown, 22, AppColors::color(kReceivedColor), m_tint);
    m_arrowOut = new IconGlyph(kArrowUp, 22, AppColors::color(kGiveColor), m_tint);
    tintLayout->addWidget(m_arrowIn);
    tintLayout->addWidget(m_arrowOut);
    amountHead->addWidget(m_tint);
    m_amountLabel = plainLabel(QStringLiteral("amountLabel"), amountCard);
    amountHead->addWidget(m_amountLabel, 1);
    amountColumn->addLayout(amountHead);
    // The symbol and the digits keep their left-to-right order in every language, as
    // amounts are shown everywhere else.
    auto *amountLine = new QWidget(amountCard);
    amountLine->setLayoutDirection(Qt::LeftToRight);
    auto *amountRow = new QHBoxLayout(amountLine);
    amountRow->setContentsMargins(0, 0, 0, 0);
    m_prefix = plainLabel(QStringLiteral("amountPrefix"), amountCard);
    m_amount = new QLineEdit(amountCard);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setPlaceholderText(QStringLiteral("0.00"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // refreshKind replaces this whole sheet with one that adds the colour, so a change to the
    // border, size or weight has to be made there too.
    m_amount->setStyleSheet(QStringLiteral("QLineEdit { border: none; font-size: 28px; font-weight: bold; }"));
    QFont prefixFont = m_prefix->font();
    prefixFont.setPixelSize(28);
    prefixFont.setBold(true);
    m_prefix->setFont(prefixFont);
    amountRow->addWidget(m_prefix);
    amountRow->addWidget(m_amount, 1);
    amountColumn->addWidget(amountLine);
    m_amountLabel->setBuddy(m_amount);
    body->addWidget(amountCard);

    // Details card.
    QFrame *details = card(content);
    auto *detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(16, 14, 16, 14);
    detailsColumn->setSpacing(8);
    m_detailsTitle = new ElidedLabel({}, details);
    QFont df = m_detailsTitle->font();
    df.setBold(true);
    df.setPixelSize(16);
    m_detailsTitle->setFont(df);
    detailsColumn->addWidget(m_detailsTitle);
    m_partyLabel = plainLabel(QStringLiteral("partyLabel"), details);
    m_party = new NamedComboBox(details);
    m_party->setObjectName(QStringLiteral("partyCombo"));
    m_partyLabel->setBuddy(m_party);
    detailsColumn->addWidget(m_partyLabel);
    detailsColumn->addWidget(m_party);
    // activated is sent for a choice by the user, not for changes made by code. The currency goes
    // by the party, so the amount's label and symbol are redone after a choice.
    connect(m_party, &QComboBox::activated, this, [this](int) {
        if (m_refreshing)
            return;
        m_selectedPartyId = comboId(m_party);
        refreshCurrency();
    });

    m_categoryLabel = plainLabel(QStringLiteral("categoryLabel"), details);
    detailsColumn->addWidget(m_categoryLabel);
    auto *categoryRow = new QHBoxLayout;
    m_category = new NamedComboBox(details);
    m_category->setObjectName(QStringLiteral("categoryCombo"));
    m_categoryLabel->setBuddy(m_category);
    categoryRow->addWidget(m_category, 1);
    m_addCategory = roundButton(QStringLiteral("addCategoryButton"), AppIcons::add, details);
    m_manageCategories = roundButton(QStringLiteral("manageCategoriesButton"), kSettingsIcon, details);
    categoryRow->addWidget(m_addCategory);
    categoryRow->addWidget(m_manageCategories);
    detailsColumn->addLayout(categoryRow);
    connect(m_category, &QComboBox::activated, this, [this](int) {
        if (!m_refreshing)
            m_selectedCategoryId = comboId(m_category);
    });
    connect(m_addCategory, &QToolButton::clicked, this, &AddEditTransactionScreen::showAddCategoryDialog);
    connect(m_manageCategories, &QToolButton::clicked, this, [this] {
        Navigator *nav = Navigator::of(this);
        if (!nav)
            return;
        // The opener may supply its own categories page; without one, the standard page gets the
        // same deps as this one.
        nav->push(m_options.categoriesPage ? m_options.categoriesPage() : new CategoriesScreen(m_deps));
    });

    m_dateRow = new AppButton({}, details);
    m_dateRow->setObjectName(QStringLiteral("dateRow"));
    m_dateRow->setStyleSheet(QStringLiteral("QPushButton { background: #F8FAFC; border: 1px solid #E2E8F0;"
                                            " border-radius: 12px; min-height: 44px; padding: 0px; }"
                                            " QLabel { background: transparent; font-size: 14px; }"));
    auto *dateLayout = new QHBoxLayout(m_dateRow);
    dateLayout->setContentsMargins(12, 0, 12, 0);
    dateLayout->addWidget(new IconGlyph(kCalendarIcon, 18, AppColors::color(AppColors::accent), m_dateRow));
    // Cut with "…" when the row is narrow, never under the "Change" beside it.
    m_dateText = new ElidedLabel({}, m_dateRow);
    m_dateText->setObjectName(QStringLiteral("dateText"));
    m_dateText->setMaxLines(1);
    QFont dateFont = m_dateText->font();
    dateFont.setPixelSize(14);
    m_dateText->setFont(dateFont);
    m_dateText->setStyleSheet(QStringLiteral("color: #1E293B;"));
    dateLayout->addWidget(m_dateText, 1);
    m_changeText = plainLabel(QStringLiteral("dateChange"), m_dateRow);
    m_changeText->setStyleSheet(QStringLiteral("color: #6366F1; font-weight: 600;"));
    dateLayout->addWidget(m_changeText);
    // The labels lie on top of the button. Transparent to the mouse, they let a click on the text
    // open the picker.
    for (QWidget *w : {static_cast<QWidget *>(m_dateText), static_cast<QWidget *>(m_changeText)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    detailsColumn->addWidget(m_dateRow);
    connect(m_dateRow, &QPushButton::clicked, this, [this] { detach(openDatePicker(), kTag); });

    m_noteLabel = plainLabel(QStringLiteral("noteLabel"), details);
    m_note = new QPlainTextEdit(details);
    m_note->setObjectName(QStringLiteral("noteField"));
    // Tab moves on to the next widget instead of entering a tab character, so the keyboard can
    // leave the note.
    m_note->setTabChangesFocus(true);
    m_note->setFixedHeight(88);
    // Enter has to be caught before the editor uses it; eventFilter does that.
    m_note->installEventFilter(this);
    m_noteLabel->setBuddy(m_note);
    detailsColumn->addWidget(m_noteLabel);
    detailsColumn->addWidget(m_note);
    body->addWidget(details);
    body->addStretch(1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("editorBottomBar"));
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 8, 16, 12);
    m_save = new AppButton({}, bottom);
    m_save->setObjectName(QStringLiteral("saveButton"));
    bottomRow->addWidget(m_save);
    column->addWidget(bottom);
    connect(m_save, &QPushButton::clicked, this, [this] { detach(handleSave(), kTag); });

    // Each call puts its second widget right after its first, so the calls build the chain from
    // top to bottom in this order. They stand after the layouts because setTabOrder needs both
    // widgets in the same window.
    setTabOrder(m_receivedHalf, m_giveHalf);
    setTabOrder(m_giveHalf, m_amount);
    setTabOrder(m_amount, m_party);
    setTabOrder(m_party, m_category);
    setTabOrder(m_category, m_addCategory);
    setTabOrder(m_addCategory, m_manageCategories);
    setTabOrder(m_manageCategories, m_dateRow);
    setTabOrder(m_dateRow, m_note);
    setTabOrder(m_note, m_save);

    // The page fits the window's own minimum width: labels wrap, drop-downs and
    // buttons cut their texts.
    for (QLabel *label : {m_amountLabel, m_partyLabel, m_categoryLabel, m_noteLabel})
        label->setWordWrap(true);
    for (QComboBox *box : {m_party, m_category})
        box->setMinimumContentsLength(4);
}

// Sets the texts in the current language, at construction and after a language change. Labels and
// tooltips are set before the accessible names copied from them. The typed amount and note are
// left alone, and refreshLists puts the selections back.
void AddEditTransactionScreen::retranslate()
{
    m_detailsTitle->setText(appTrStatic(this, "entry_details"));
    m_partyLabel->setText(appTrStatic(this, "select_party"));
    m_party->setAccessibleName(m_partyLabel->text());
    m_categoryLabel->setText(appTrStatic(this, "category"));
    m_category->setAccessibleName(m_categoryLabel->text());
    m_addCategory->setToolTip(appTrStatic(this, "add_category"));
    m_addCategory->setAccessibleName(m_addCategory->toolTip());
    m_manageCategories->setToolTip(appTrStatic(this, "manage_categories"));
    m_manageCategories->setAccessibleName(m_manageCategories->toolTip());
    m_noteLabel->setText(appTrStatic(this, "notes_optional"));
    m_note->setPlaceholderText(m_noteLabel->text());
    m_note->setAccessibleName(m_noteLabel->text());
    if (m_delete) {
        m_delete->setToolTip(appTrStatic(this, "delete_entry"));
        m_delete->setAccessibleName(m_delete->toolTip());
    }
    // Subscribes the page to language changes.
    appTr(this, "received");
    refreshKind();
    refreshLists();
    refreshCurrency();
    refreshDate();
}

void AddEditTransactionScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// There is no early return for an unchanged kind: a click on the chosen half has already unchecked
// it, and refreshKind has to check it again.
void AddEditTransactionScreen::setCredit(bool credit)
{
    m_isCredit = credit;
    refreshKind();
}

// Brings what depends on the kind in line with m_isCredit: title, halves, arrow, colours and save
// label. It also sets translated texts, which is why retranslate calls it.
void AddEditTransactionScreen::refreshKind()
{
    const QRgb kind = m_isCredit ? kReceivedColor : kGiveColor;
    // An existing entry keeps its edit title when the kind is switched, while the title of a new
    // one follows the kind.
    const QString title = isEditing() ? appTrStatic(this, "edit_entry")
                                      : appTrStatic(this, m_isCredit ? "received" : "give");
    m_bar->setTitle(title);
    m_receivedHalf->setLabel(appTrStatic(this, "received") + QStringLiteral(" (+)"));
    m_receivedHalf->setAccessibleName(m_receivedHalf->label());
    m_giveHalf->setLabel(appTrStatic(this, "give") + QStringLiteral(" (-)"));
    m_giveHalf->setAccessibleName(m_giveHalf->label());
    const QString off = QStringLiteral("QPushButton { background: transparent; color: #64748B; border: 1px solid"
                                       " #E2E8F0; border-radius: 12px; min-height: 44px; }");
    const auto on = [](QRgb c) -> QString {
        return QStringLiteral("QPushButton { background: ") + hexOf(c)
               + QStringLiteral("; color: white; border: none; border-radius: 12px; min-height: 44px; }");
    };
    m_receivedHalf->setChecked(m_isCredit);
    m_giveHalf->setChecked(!m_isCredit);
    m_receivedHalf->setStyleSheet(m_isCredit ? on(kReceivedColor) : off);
    m_giveHalf->setStyleSheet(m_isCredit ? off : on(kGiveColor));
    m_arrowIn->setVisible(m_isCredit);
    m_arrowOut->setVisible(!m_isCredit);
    m_tint->setStyleSheet(QStringLiteral("QFrame#amountTint { border-radius: 18px; background: ")
                          + (m_isCredit ? QStringLiteral("#ECFDF5") : QStringLiteral("#FEF2F2")) + QStringLiteral("; }"));
    m_amount->setStyleSheet(QStringLiteral("QLineEdit { border: none; font-size: 28px; font-weight: bold; color: ")
                            + hexOf(kind) + QStringLiteral("; }"));
    m_prefix->setStyleSheet(QStringLiteral("color: ") + hexOf(kind) + QLatin1Char(';'));
    m_save->setLabel(appTrStatic(this, m_isCredit ? "save_received" : "save_give"));
    m_save->setAccessibleName(m_save->label());
    // This sheet sets the button's background itself, so it needs its own disabled rule; without
    // it the button would keep the kind's colour during a save.
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: ") + hexOf(kind)
                          + QStringLiteral("; } QPushButton:disabled { background: #CBD5E1; }"));
}

// Refills both drop-downs from the ledger and selects the ids held in the members. Matching by id
// rather than by position keeps the selection right when rows are added or reordered while the
// page is open.
void AddEditTransactionScreen::refreshLists()
{
    // The handlers of both boxes do nothing while this is set, so a refill cannot be taken for a
    // choice by the user.
    m_refreshing = true;
    fillCombo(m_party, appTrStatic(this, "no_party"), m_deps.ledger->parties(),
              [](const PartyModel &p) { return p.name; }, m_missingPartyId, appTrStatic(this, "missing_party"),
              m_selectedPartyId);
    fillCombo(m_category, appTrStatic(this, "no_category"), m_deps.ledger->categories(),
              [](const CategoryModel &c) { return c.name; }, m_missingCategoryId,
              appTrStatic(this, "missing_category"), m_selectedCategoryId);
    m_refreshing = false;
}

// Gives the selected party's currency. It falls back to the primary one if no party is selected,
// the party is not in the ledger's list or its currency is unknown, and to the placeholder if
// there is no primary one either. The caller therefore gets something to show in every case.
CurrencyModel AddEditTransactionScreen::shownCurrency() const
{
    const auto &primary = m_deps.currencies->primaryCurrency();
    const CurrencyModel base = primary ? *primary : noCurrency();
    if (!m_selectedPartyId)
        return base;
    for (const PartyModel &p : m_deps.ledger->parties()) {
        // m_selectedPartyId holds a value here, so a party without an id cannot match.
        if (p.id != m_selectedPartyId)
            continue;
        for (const CurrencyModel &c : m_deps.currencies->currencies())
            if (c.id == p.currencyId)
                return c;
        return base;
    }
    return base;
}

// Changes the label and the symbol alone: a typed amount is not converted when another party
// brings another currency.
void AddEditTransactionScreen::refreshCurrency()
{
    const CurrencyModel c = shownCurrency();
    m_amountLabel->setText(appTrStatic(this, "enter_amount") + QStringLiteral(" (") + c.currencyCode
                           + QStringLiteral(")"));
    m_amount->setAccessibleName(m_amountLabel->text());
    m_prefix->setText(c.currencySymbol + QLatin1Char(' '));
}

// Shows the stored text while m_keepStoredDate is set, otherwise the chosen day with its weekday.
// This form is for display; buildRecord writes formats of its own.
void AddEditTransactionScreen::refreshDate()
{
    const QString shown = m_keepStoredDate && m_original
                              ? m_original->dateStr
                              : m_selectedDate.toString(QStringLiteral("ddd, dd MMM yyyy"));
    m_dateText->setText(shown);
    m_changeText->setText(appTrStatic(this, "change"));
    m_dateRow->setAccessibleName(appTrStatic(this, "date_label") + QLatin1Char(' ') + shown);
}

// The time becomes midnight, so a picked day drops the time of day that a new entry takes from the
// clock. Clearing m_keepStoredDate makes buildRecord write the new day instead of the stored text.
// An invalid day changes nothing.
void AddEditTransactionScreen::pickDay(QDate day)
{
    if (!day.isValid())
        return;
    m_selectedDate = QDateTime(day, QTime(0, 0));
    m_keepStoredDate = false;
    refreshDate();
}

QCoro::Task<void> AddEditTransactionScreen::openDatePicker()
{
    QPointer<AddEditTransactionScreen> self = this;
    const std::optional<QDate> day = co_await DatePickDialog::pick(this, m_selectedDate.date());
    // Without a day the date stays as it was. The page is tested first, as it may have been
    // deleted while the picker was open.
    if (!self || !day)
        co_return;
    pickDay(*day);
}

// The dialog calls back with the new id before it closes. The id is stored first, and refreshLists
// then selects it, since the box shows what m_selectedCategoryId says.
void AddEditTransactionScreen::showAddCategoryDialog()
{
    QPointer<AddEditTransactionScreen> self = this;
    auto *dialog = new AddCategoryDialog(this, m_deps, [self](qint64 id) {
        if (!self)
            return;
        self->m_selectedCategoryId = id;
        self->refreshLists();
    });
    dialog->open();
}

// Assembles the whole record from the members and the note field. It checks nothing itself:
// handleSave passes an amount that has been parsed and an owner that is known to exist.
TransactionModel AddEditTransactionScreen::buildRecord(double amount, qint64 owner) const
{
    TransactionModel r;
    // An edited entry keeps its id and uuid, so that the update refers to the same entry. For a
    // new one they are left at their defaults.
    if (m_original) {
        r.id = m_original->id;
        r.uuid = m_original->uuid;
    }
    r.userId = owner;
    r.partyId = m_selectedPartyId;
    // A date that could not be read goes back unchanged in both fields, so saving some other
    // change does not replace it with the current time.
    if (m_keepStoredDate && m_original) {
        r.dateStr = m_original->dateStr;
        r.transDatetime = m_original->transDatetime;
    } else {
        // The same moment is stored in two forms. Letter case matters, as MM is the month and mm
        // the minutes: day 3 of month 4 is 03/04 in dateStr, but 04-03 after the year in
        // transDatetime.
        r.dateStr = m_selectedDate.toString(QStringLiteral("dd/MM/yyyy"));
        r.transDatetime = m_selectedDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // One side gets the amount and the other 0: 250 received is credit 250 and debit 0, 250 given
    // is credit 0 and debit 250. The constructor reads the kind back from credit > 0.
    r.credit = m_isCredit ? amount : 0;
    r.debit = m_isCredit ? 0 : amount;
    r.note = m_note->toPlainText().trimmed();
    r.categoryId = m_selectedCategoryId;
    // The creation stamp survives editing; a new entry, or an old one without a stamp, gets the
    // current time. The offset is asked for that same instant, so the two agree around a clock
    // change.
    if (m_original && !m_original->createdAt.isEmpty()) {
        r.createdAt = m_original->createdAt;
    } else {
        const Clock &clock = m_deps.clockRef();
        const qint64 now = clock.nowMicros();
        r.createdAt = formatLocalStamp(now, clock.utcOffsetSeconds(now));
    }
    // Marks whether an insert or an update is pending, by whether the page was opened with an
    // entry.
    r.syncStatus = m_original ? QStringLiteral("pending_update") : QStringLiteral("pending_insert");
    return r;
}

// Starts from the button, from keyPressEvent and from eventFilter, so disabling the button alone
// would not stop a second save; m_isSaving does. A bad amount or a missing owner ends it with a
// toast and the page unchanged.
QCoro::Task<void> AddEditTransactionScreen::handleSave()
{
    if (m_isSaving)
        co_return;
    QPointer<AddEditTransactionScreen> self = this;
    const std::optional<double> amount = parseEntryAmount(m_amount->text());
    if (!amount) {
        AppToast::warning(appTrStatic(this, "enter_valid_amount"), this);
        co_return;
    }
    const std::optional<qint64> owner = m_deps.ownerId();
    if (!owner) {
        AppToast::error(appTrStatic(this, "entry_no_user"), this);
        co_return;
    }
    m_isSaving = true;
    m_save->setEnabled(false);
    // The record and the pointers are locals of the coroutine, so they last through the wait even
    // if the page is deleted. After the wait, no member is touched until self has been tested.
    const TransactionModel record = buildRecord(*amount, *owner);
    LedgerProvider *ledger = m_deps.ledger;
    CurrencyProvider *currencies = m_deps.currencies;
    const bool editing = isEditing();
    bool saved = false;
    try {
        if (editing)
            co_await ledger->updateTransaction(record, *currencies);
        else
            co_await ledger->addTransaction(record, *currencies);
        saved = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Ledger] Save failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike, so a failed save leaves the input in place and can
    // be tried again.
    m_isSaving = false;
    m_save->setEnabled(true);
    if (!saved) {
        AppToast::error(appTrStatic(this, "entry_save_fail"), this);
        co_return;
    }
    close();
}

// Does nothing without a stored id or while the ledger is busy with this page. It waits twice, for
// the answer and for the ledger, and tests self after both.
QCoro::Task<void> AddEditTransactionScreen::handleDelete()
{
    if (!m_original || !m_original->id || m_isSaving)
        co_return;
    QPointer<AddEditTransactionScreen> self = this;
    const bool yes = co_await showConfirmDialog(this, {.title = appTrStatic(this, "delete_trans_q"),
                                                       .message = appTrStatic(this, "delete_trans_confirm"),
                                                       .confirmLabel = QStringLiteral("Delete"),
                                                       .confirmColor = AppColors::color(AppColors::error)});
    if (!self || !yes)
        co_return;
    if (!m_deps.ownerId()) {
        AppToast::error(appTrStatic(this, "entry_no_user"), this);
        co_return;
    }
    // Copied out before the wait, so the call does not depend on the page. The user id is the
    // entry's own; ownerId above just has to exist.
    const qint64 id = *m_original->id;
    const qint64 userId = m_original->userId;
    LedgerProvider *ledger = m_deps.ledger;
    CurrencyProvider *currencies = m_deps.currencies;
    // Shared with handleSave, so Enter cannot start a save while the entry is being deleted.
    m_isSaving = true;
    bool deleted = false;
    try {
        co_await ledger->deleteTransaction(id, userId, *currencies);
        deleted = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Ledger] Delete failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_isSaving = false;
    if (!deleted) {
        AppToast::error(appTrStatic(this, "entry_delete_fail"), this);
        co_return;
    }
    close();
}

// Hides QWidget::close, which is not virtual, so a call through a QWidget pointer does not come
// here. Without a navigator nothing happens.
void AddEditTransactionScreen::close()
{
    if (Navigator *nav = Navigator::of(this))
        nav->remove(this);
}

// Enter in the amount field arrives here, as QLineEdit passes the key on to its parent. Key_Return
// is the main key and Key_Enter the one on the number pad, hence both.
void AddEditTransactionScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        detach(handleSave(), kTag);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sees the note's keys before the editor does. The editor would turn Enter into a new line, and
// the key would not get as far as keyPressEvent.
bool AddEditTransactionScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Enter saves from the note too; Shift+Enter starts a new line.
    if (watched == m_note && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & Qt::ShiftModifier)) {
            detach(handleSave(), kTag);
            // Returning true ends the event here, so no line break is added to the note.
            // Shift+Enter skips this branch and reaches the editor.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vk
