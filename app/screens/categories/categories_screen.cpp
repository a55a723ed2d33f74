/*
 * Shows the ledger's categories as cards with one total per currency, and lets the user open, add,
 * edit or delete them. Each change signal of the ledger or currency provider leads to reload(),
 * which replaces the model's rows, finds the current category again by id and switches between the
 * list and the empty page. The delegate paints straight from the model's rows. Its menu symbol is
 * only drawn, so eventFilter() tests clicks against the same menuRect() that paint() uses, and
 * also handles the row shortcuts.
 */
#include "app/screens/categories/categories_screen.h"

#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/categories/category_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vk {

namespace {

constexpr char16_t kCategoryIcon = 0xe574;
constexpr char16_t kFolderIcon = 0xe2c7;
const QString kTag = QStringLiteral("Categories");

// Equals the 20 pixel amount line plus the 16 pixel label line that paint() draws, so the three
// numbers change together.
constexpr int kAmountBlock = 36; // one currency: the amount and its label under it
constexpr int kRowPadding = 16;
constexpr int kMinRowHeight = 72;

QFont amountFont(const QFont &base)
{
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(15);
    return f;
}

QFont labelFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

// One line in the given direction, cut with an ellipsis.
void drawLine(QPainter *p, const QRect &r, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align, Qt::LayoutDirection direction)
{
    p->setFont(font);
    p->setPen(color);
    // Leading and trailing follow the text direction set below: trailing text stands at the right
    // in a left-to-right line and at the left in a right-to-left one.
    QTextOption option(align | Qt::AlignVCenter);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    // Measured with the same font the painter was given; another font would cut the text at the
    // wrong width.
    p->drawText(QRectF(r), QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()), option);
}

} // namespace

// ---- model -------------------------------------------------------------------------

void CategoryListModel::setRows(QList<Row> rows)
{
    // A reset makes the view drop its current index, which is why reload() notes the current
    // category before calling this and sets it again afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Returns -1 when no row has the id. A category without an id matches no number, so it is never
// found here.
int CategoryListModel::rowOf(qint64 categoryId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].category.id == categoryId)
            return i;
    return -1;
}

// The two words are part of what each row paints and reads out, so all rows are reported as
// changed. An empty model has no last row to name and reports nothing.
void CategoryListModel::setLabels(QString receivable, QString payable)
{
    m_receivable = std::move(receivable);
    m_payable = std::move(payable);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int CategoryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.category.name;
    // The amounts exist on screen only as painted text, so a screen reader gets them here: "Food"
    // with two totals reads as the name, then each amount followed by its label, separated by
    // commas.
    case Qt::AccessibleTextRole: {
        QString text = r.category.name;
        for (const CategoryAmount &a : r.amounts)
            text += QStringLiteral(", ") + categoryAmountText(a) + QLatin1Char(' ') + label(a);
        return text;
    }
    case categoryIdRole:
        // A category without an id gives an invalid QVariant, which toLongLong() in reload() turns
        // into 0.
        return r.category.id ? QVariant(*r.category.id) : QVariant();
    default:
        return {};
    }
}

// ---- delegate ----------------------------------------------------------------------

QRect CategoryRowDelegate::menuRect(const QRect &rect, Qt::LayoutDirection direction)
{
    // The card has the same insets as in paint(). For a row 400 wide starting at 0 it spans 16 to
    // 383 and the menu area 343 to 378; right-to-left mirrors that within the card to 21 to 56.
    const QRect card = rect.adjusted(16, 4, -16, -4);
    return QStyle::visualRect(direction, card, QRect(card.right() - 40, card.top(), 36, card.height()));
}

QSize CategoryRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CategoryListModel *>(index.model());
    // With a different model the height is worked out for one amount.
    const int blocks = model ? int(model->row(index.row()).amounts.size()) : 1;
    // The 8 is the 4 pixel gap above and below the card. One amount needs 8 + 16 + 36 = 60 and is
    // raised to 72, two need 96 and three 132.
    return {option.rect.width(), std::max(kMinRowHeight, 8 + kRowPadding + blocks * kAmountBlock)};
}

void CategoryRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CategoryListModel *>(index.model());
    // Leaves before save(), so each save() is still matched by the restore() at the end.
    if (!model)
        return;
    const CategoryListModel::Row &row = model->row(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = option.direction;
    const QRect card = option.rect.adjusted(16, 4, -16, -4);
    // This delegate does not call the base class to paint, so the thicker accent border is the
    // only sign of the focused row.
    const bool focused = option.state & QStyle::State_HasFocus;
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 14, 14);
    p->fillPath(path, Qt::white);
    p->setPen(QPen(AppColors::color(focused ? AppColors::accent : AppColors::border), focused ? 2 : 1));
    p->drawPath(path);
    // All positions below are worked out left to right and mirrored within the card as the last
    // step. A rectangle drawn without this would stay on the wrong side in a right-to-left layout.
    auto vis = [&](const QRect &ltr) { return QStyle::visualRect(dir, card, ltr); };

    const QRect tile = vis(QRect(card.left() + 12, card.center().y() - 20, 40, 40));
    QPainterPath tilePath;
    tilePath.addRoundedRect(QRectF(tile), 10, 10);
    p->fillPath(tilePath, AppColors::color(AppColors::receivableBackground));
    p->setFont(AppFonts::iconFont(22));
    p->setPen(AppColors::color(AppColors::accent));
    p->drawText(tile, Qt::AlignCenter, AppIcons::text(kFolderIcon));

    p->setFont(AppFonts::iconFont(22));
    p->setPen(AppColors::color(AppColors::slate));
    p->drawText(menuRect(option.rect, dir), Qt::AlignCenter, AppIcons::text(AppIcons::moreVert));

    const QFont af = amountFont(option.font);
    const QFont lf = labelFont(option.font);
    // One width serves all totals of the row, so they line up. It is the widest amount or label
    // plus 6 pixels of slack.
    int amountWidth = 0;
    for (const CategoryAmount &a : row.amounts) {
        amountWidth = std::max(amountWidth, QFontMetrics(af).horizontalAdvance(categoryAmountText(a)) + 6);
        amountWidth = std::max(amountWidth, QFontMetrics(lf).horizontalAdvance(model->label(a)) + 6);
    }
    const int textLeft = card.left() + 64;
    const int amountRight = card.right() - 44;
    // The totals get at most half of the space, so a long amount cannot push the name out. In a
    // row 400 wide, textLeft is 80 and amountRight 339, which caps the width at 129 and leaves 122
    // for the name; longer texts are cut with an ellipsis.
    amountWidth = std::min(amountWidth, (amountRight - textLeft) / 2);
    // Centres the stack of totals on the card. With two totals in a row 96 high at y 0, the card's
    // centre is 47 and the stack starts at 47 - 36 = 11.
    int y = card.center().y() - int(row.amounts.size()) * kAmountBlock / 2;
    for (const CategoryAmount &a : row.amounts) {
        const QColor tone = AppColors::color(a.receivable() ? AppColors::receivable : AppColors::payable);
        // Symbol and digits keep their order inside a right-to-left line.
        const QString amount = QChar(0x2066) + categoryAmountText(a) + QChar(0x2069);
        drawLine(p, vis(QRect(amountRight - amountWidth, y, amountWidth, 20)), amount, af, tone, Qt::AlignTrailing, dir);
        drawLine(p, vis(QRect(amountRight - amountWidth, y + 20, amountWidth, 16)), model->label(a), lf, tone,
                 Qt::AlignTrailing, dir);
        y += kAmountBlock;
    }

    QFont nameFont = option.font;
    nameFont.setBold(true);
    nameFont.setPixelSize(15);
    // The name ends 8 pixels before the totals, and without totals it takes their space too. The
    // lower bound of 0 keeps a very narrow row from giving a negative width.
    const QRect nameRect = vis(QRect(textLeft, card.top(), std::max(0, amountRight - amountWidth - 8 - textLeft),
                                     card.height()));
    drawLine(p, nameRect, row.category.name, nameFont, AppColors::color(AppColors::darkSlate), Qt::AlignLeading, dir);
    p->restore();
}

// ---- screen ------------------------------------------------------------------------

CategoriesScreen::CategoriesScreen(LedgerScreenDeps deps, CategoriesScreenOptions options, QWidget *parent)
    : QWidget(parent)
    , m_deps(deps)
    , m_options(std::move(options))
    , m_model(new CategoryListModel(this))
{
    setObjectName(QStringLiteral("categoriesScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // Without this attribute a QWidget subclass does not paint the background that a style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    if (m_options.onBack) {
        m_bar->setBack(AppTitleBar::Back::shown);
        m_bar->setOnBack(m_options.onBack);
    }
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("categoriesCount"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(255,255,255,60);border-radius:10px;padding:2px 10px;}"));
    m_bar->addWidget(m_badge);
    layout->addWidget(m_bar);
    layout->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, this));

    m_body = new QStackedWidget(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("categoriesList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CategoryRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Two filters are needed, because an item view receives mouse events on its viewport but key
    // events on itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_body->addWidget(m_list);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("categoriesEmpty"));
    auto *emptyOuter = new QVBoxLayout(m_empty);
    emptyOuter->setContentsMargins(24, 24, 24, 24);
    auto *card = new QFrame(m_empty);
    card->setObjectName(QStringLiteral("categoriesEmptyCard"));
    // The id selector keeps the border and background on the card; a bare rule would also style
    // the labels inside it.
    card->setStyleSheet(QStringLiteral("#categoriesEmptyCard{background:white;border:1px solid #E2E8F0;border-radius:16px;}"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(new IconGlyph(kCategoryIcon, 48, AppColors::color(AppColors::hint), card), 0, Qt::AlignHCenter);
    m_emptyTitle = plainLabel(QStringLiteral("categoriesEmptyTitle"), card, 16, true);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    cardLayout->addWidget(m_emptyTitle);
    m_emptyHint = plainLabel(QStringLiteral("categoriesEmptyHint"), card);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    cardLayout->addWidget(m_emptyHint);
    m_emptyAdd = new AppButton({}, card);
    m_emptyAdd->setObjectName(QStringLiteral("categoriesEmptyAdd"));
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] { showAddEditCategoryDialog(); });
    cardLayout->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    emptyOuter->addWidget(card);
    emptyOuter->addStretch(1);
    m_body->addWidget(m_empty);
    layout->addWidget(m_body, 1);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("categoriesAdd"));
    m_add->setFont(AppFonts::iconFont(28));
    m_add->setText(AppIcons::text(AppIcons::add));
    m_add->setFocusPolicy(Qt::StrongFocus);
    // The radius is half of the minimum side of 56, which makes the button round.
    m_add->setStyleSheet(QStringLiteral("QToolButton{color:white;background:%1;border-radius:28px;min-width:56px;min-height:56px;}")
                             .arg(AppColors::color(AppColors::accent).name()));
    connect(m_add, &QToolButton::clicked, this, [this] { showAddEditCategoryDialog(); });
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 0, 16, 16);
    fabRow->addStretch(1);
    fabRow->addWidget(m_add);
    layout->addLayout(fabRow);

    setTabOrder(m_bar->backButton(), m_list);
    setTabOrder(m_list, m_emptyAdd);
    setTabOrder(m_emptyAdd, m_add);

    connect(m_deps.ledger, &LedgerProvider::changed, this, &CategoriesScreen::reload);
    // A new primary currency or currency list changes the totals too, even when the ledger itself
    // stays the same.
    connect(m_deps.currencies, &CurrencyProvider::changed, this, &CategoriesScreen::reload);
    // Runs while the model is still empty, so the labels are in place before reload() brings the
    // first rows.
    retranslate();
    reload();
}

void CategoriesScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void CategoriesScreen::retranslate()
{
    m_bar->setTitle(appTr(this, "categories"));
    setAccessibleName(m_bar->title());
    m_badge->setAccessibleName(appTr(this, "categories"));
    m_list->setAccessibleName(appTr(this, "categories"));
    m_emptyTitle->setText(appTr(this, "no_categories"));
    m_emptyHint->setText(appTr(this, "create_first_category"));
    m_emptyAdd->setLabel(QStringLiteral("+ ") + appTr(this, "add_category"));
    m_emptyAdd->setAccessibleName(appTr(this, "add_category"));
    m_add->setToolTip(appTr(this, "add_category"));
    m_add->setAccessibleName(m_add->toolTip());
    m_model->setLabels(appTr(this, "receivable"), appTr(this, "payable"));
}

void CategoriesScreen::reload()
{
    const CategoryTotals &totals =
        m_totals.of(*m_deps.ledger, m_deps.currencies->currencies(), m_deps.currencies->primaryCurrency());
    QList<CategoryListModel::Row> rows;
    for (const CategoryModel &c : m_deps.ledger->categories())
        rows.append({c, c.id ? totals.amountsOf(*c.id) : totals.amountsOf(-1)});
    // Read before the rows are replaced, since the reset invalidates the index. The id is kept and
    // not the row number, because a category can stand in a different row afterwards.
    const std::optional<qint64> current = m_list->currentIndex().isValid()
                                              ? std::optional<qint64>(m_list->currentIndex().data(CategoryListModel::categoryIdRole).toLongLong())
                                              : std::nullopt;
    m_model->setRows(std::move(rows));
    if (current) {
        const int r = m_model->rowOf(*current);
        // A category that is gone gives -1, and then no row becomes current.
        if (r >= 0)
            m_list->setCurrentIndex(m_model->index(r));
    }
    m_badge->setText(QString::number(m_model->rowCount()));
    const bool empty = m_model->rowCount() == 0;
    // Must be read before the page changes, because hiding the list takes the focus away from it.
    const bool listHadFocus = m_list->hasFocus();
    m_body->setCurrentWidget(empty ? m_empty : static_cast<QWidget *>(m_list));
    // The list is now hidden, so the focus goes to the add button and the keyboard stays usable on
    // this screen.
    if (empty && listHadFocus)
        m_add->setFocus();
}

// Called without a category to add one, and with a copy of an existing one to edit it.
CategoryDialog *CategoriesScreen::showAddEditCategoryDialog(std::optional<CategoryModel> category)
{
    auto *dialog = new CategoryDialog(this, m_deps, std::move(category));
    dialog->open();
    return dialog;
}

// The category is taken by value: the rows can be replaced while the question is open, and a
// reference into the model would then dangle.
QCoro::Task<void> CategoriesScreen::confirmDeleteCategory(CategoryModel category)
{
    auto *dialog = new DeleteCategoryDialog(this, m_deps, std::move(category));
    // The answer is not used here; a changed list arrives through the ledger's signal.
    co_await dialog->answer();
}

void CategoriesScreen::openCategory(int row)
{
    // The transactions page is filtered by id, so a category without one cannot be opened.
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).category.id)
        return;
    // Without a navigator around this screen the call does nothing.
    if (auto *nav = Navigator::of(this))
        nav->push(new TransactionsScreen(m_deps, {.initialCategoryId = m_model->row(row).category.id}));
}

void CategoriesScreen::showMenu(int row, const QPoint &globalPos)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The entries hold this copy and not the row number, since a reload while the menu is open can
    // put another category in that row.
    const CategoryModel category = m_model->row(row).category;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(glyphIcon(AppIcons::edit, AppColors::color(AppColors::slate), 18),
                                    appTrStatic(this, "edit"), this,
                                    [this, category] { showAddEditCategoryDialog(category); });
    edit->setObjectName(QStringLiteral("categoryMenu_edit"));
    edit->setData(QStringLiteral("edit"));
    // Delete is the destructive entry: its icon is red.
    QAction *del = menu->addAction(glyphIcon(AppIcons::deleteIcon, AppColors::color(AppColors::error), 18),
                                   appTrStatic(this, "delete"), this,
                                   [this, category] { detach(confirmDeleteCategory(category), kTag); });
    del->setObjectName(QStringLiteral("categoryMenu_delete"));
    del->setData(QStringLiteral("delete"));
    del->setProperty("destructive", true);
    menu->popup(globalPos);
}

void CategoriesScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter on a current list row does not arrive here, because eventFilter() consumes it first;
    // here the key is used for adding a category.
    if (!handleEnter(this, event, [this] { showAddEditCategoryDialog(); }))
        QWidget::keyPressEvent(event);
}

bool CategoriesScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        const QPoint pos = me->position().toPoint();
        // The position, indexAt() and visualRect() all use viewport coordinates; only the point
        // for the menu is mapped to the screen.
        const QModelIndex index = m_list->indexAt(pos);
        // A row includes the margin around its card, so a click there counts too. Other buttons
        // and clicks below the last row go on to the view.
        if (index.isValid() && me->button() == Qt::LeftButton) {
            const QRect menu = CategoryRowDelegate::menuRect(m_list->visualRect(index), layoutDirection());
            if (menu.contains(pos))
                showMenu(index.row(), m_list->viewport()->mapToGlobal(menu.bottomLeft()));
            else
                openCategory(index.row());
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        const QModelIndex index = m_list->currentIndex();
        // Without a current row the shortcuts have no target and the keys go on to the list.
        if (index.isValid()) {
            switch (ke->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                openCategory(index.row());
                return true;
            case Qt::Key_F2:
                showAddEditCategoryDialog(m_model->row(index.row()).category);
                return true;
            case Qt::Key_Delete:
                detach(confirmDeleteCategory(m_model->row(index.row()).category), kTag);
                return true;
            case Qt::Key_Menu:
                // A key press has no pointer position, so the menu opens at the middle of the row.
                showMenu(index.row(), m_list->viewport()->mapToGlobal(m_list->visualRect(index).center()));
                return true;
            default:
                break;
            }
        }
    }
    // What is not consumed above, such as the arrow keys, still reaches the list and moves the
    // current row.
    return QWidget::eventFilter(watched, event);
}

} // namespace vk
