/*
 * Builds and runs the page for one party: a title bar, a balance card, a table of entries with
 * totals, and two buttons that open the transaction editor. Provider signals, language changes and
 * direction changes all lead to refresh(), which picks the current party record, reloads the
 * entries if needed and ends in placeColumns(). Rows are painted by a delegate while the heading
 * and totals are real labels, so both take their cell positions from
 * PartyEntryDelegate::columns(). Archiving and deleting run as coroutines that may outlive the
 * page, so they check a guarded pointer before touching it again.
 */
#include "app/screens/parties/party_detail_screen.h"

#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/parties/party_delete_dialog.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/parties/party_rows.h"
#include "app/screens/parties/payment_reminder_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/display_amount.h"
#include "app/utils/format_number.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/navigator.h"

#include <QEvent>
#include "app/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace vk {

namespace {

// Dynamic property on a total label holding its uncut text. The label's own text may already be
// shortened, so fitting again after the table widens has to start from this copy.
constexpr char kFullText[] = "vkFullText";

// A total keeps every digit while a smaller size down to 10 px holds it in its cell;
// only then is it cut with "…". Assistive tools read it whole.
void fitTotal(QLabel *cell)
{
    // Before refresh() has set the property this is an empty string, which fits at once and leaves
    // the cell blank.
    const QString full = cell->property(kFullText).toString();
    // Two pixels are held back from the contents width, and the clamp keeps a cell that has not
    // been given a real width yet from producing a negative room.
    const int room = std::max(0, cell->contentsRect().width() - 2);
    QFont font = cell->font();
    int px = 14;
    // Sizes 14, 13, 12 and 11 are measured in turn and the first that fits wins. If none does, the
    // loop ends with px at 10, which is not measured here; elidedText() below then either leaves
    // the text whole or cuts it.
    for (; px > 10; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(full) <= room)
            break;
    }
    font.setPixelSize(px);
    cell->setFont(font);
    cell->setText(QFontMetrics(font).elidedText(full, Qt::ElideRight, room));
    cell->setAccessibleName(full);
}

// Code points in the icon font. Each fits in one UTF-16 unit, which is why a single QChar is
// enough to draw it.
constexpr char16_t kArrowDown = 0xe5db;
constexpr char16_t kArrowUp = 0xe5d8;
constexpr char16_t kReceiptIcon = 0xe8b0;
constexpr char16_t kBellIcon = 0xe7f4;
constexpr char16_t kArchiveIcon = 0xe149;
constexpr char16_t kUnarchiveIcon = 0xe169;
constexpr QRgb kIndigo = 0xFF6366F1;
constexpr QRgb kReceiveButton = 0xFF5C54E5;
constexpr QRgb kGrey = 0xFF94A3B8;
const QString kTag = QStringLiteral("PartyDetail");

QString colorName(QRgb rgb)
{
    // name() gives "#rrggbb" and drops the alpha, a form the style sheets in build() accept
    // directly.
    return QColor::fromRgba(rgb).name();
}

// The indigo band behind the top half of the balance card.
class BandArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Only the top 44 px are filled. The card laid out in this widget is taller than that, so
        // its lower part stands on the page background and it appears to straddle the edge.
        p.fillRect(QRect(0, 0, width(), 44), AppColors::color(kIndigo));
    }
};

} // namespace

// ---- the arrow badge ------------------------------------------------------------------

TransactionArrowIcon::TransactionArrowIcon(bool down, int size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_down(down)
    , m_size(size)
    , m_color(color)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void TransactionArrowIcon::set(bool down, const QColor &color)
{
    // refresh() calls this on every provider change, so an unchanged state returns before a
    // repaint is scheduled.
    if (down == m_down && color == m_color)
        return;
    m_down = down;
    m_color = color;
    update();
}

void TransactionArrowIcon::paint(QPainter &painter, const QRectF &box, bool down, int size, const QColor &color)
{
    // The painter may belong to a list row that is still being drawn, so pen, brush, font and
    // render hint are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = color;
    // 35 of 255 is about 14 % opacity, which turns the arrow's own colour into a pale disc behind
    // it.
    tint.setAlpha(35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(box);
    painter.setFont(AppFonts::iconFont(size));
    painter.setPen(color);
    // The glyph box is inset by 3 px on each side, so a box of size + 6 leaves exactly the glyph
    // size inside. Callers choose their box by that rule: a 14 px arrow gets a 20 px disc.
    painter.drawText(box.adjusted(3, 3, -3, -3), Qt::AlignCenter, QString(QChar(down ? kArrowDown : kArrowUp)));
    painter.restore();
}

QPixmap TransactionArrowIcon::pixmap(bool down, int size, const QColor &color, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but painted in logical ones. With size 16 and ratio
    // 2 it is 44 by 44 physical pixels and still measures 22 by 22 in a layout.
    QPixmap out(QSize(size + 6, size + 6) * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it must be cleared before the disc is drawn with
    // partial opacity.
    out.fill(Qt::transparent);
    QPainter p(&out);
    paint(p, QRectF(0, 0, size + 6, size + 6), down, size, color);
    return out;
}

void TransactionArrowIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_down, m_size, m_color);
}

// ---- hooks ----------------------------------------------------------------------------

PartyDetailHooks PartyDetailHooks::standard()
{
    PartyDetailHooks hooks;
    // Only the reminder hook is filled in here. The statement button tests its own hook before
    // calling it, so a hook left empty makes that button do nothing.
    hooks.showReminder = [](QWidget *page, const CurrencyModel &currency, const PartyModel &party,
                            const UserModel &user) { ReminderHelper::showReminderDialog(page, currency, party, user); };
    return hooks;
}

// ---- entries ----------------------------------------------------------------------------

void PartyEntryModel::setEntries(QList<TransactionModel> entries)
{
    // A full reset makes attached views drop their current row and selection. refresh() therefore
    // calls this only when the entries may really differ.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int PartyEntryModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant PartyEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const TransactionModel &t = m_entries.at(index.row());
    // The kind decides which of the two amounts is read. The other side is reported as the literal
    // "0" whatever the record holds there, so one row never shows two figures.
    const bool received = isReceived(t);
    switch (role) {
    case receivedRole:
        return received;
    case dateRole:
        return t.dateStr;
    case categoryRole:
        return t.categoryName.value_or(QString());
    case noteRole:
        return t.note ? t.note->toString() : QString();
    case creditTextRole:
        return received ? formatNumber(t.credit) : QStringLiteral("0");
    case debitTextRole:
        return received ? QStringLiteral("0") : formatNumber(t.debit);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // One line for assistive tools: kind, date, amount.
        const QString amount = received ? formatNumber(t.credit) : formatNumber(t.debit);
        return QString((received ? QStringLiteral("Received") : QStringLiteral("Given")) + QStringLiteral(", ")
                       + t.dateStr + QStringLiteral(", ") + amount);
    }
    default:
        return {};
    }
}

// Splits a row into payment, note, received and given cells in the ratio 2:3:2:2. It is shared by
// the row painting and by placeColumns(), so a change here moves rows, heading and totals
// together.
std::array<QRect, 4> PartyEntryDelegate::columns(const QRect &rect, Qt::LayoutDirection direction)
{
    const QRect inner = rect.adjusted(10, 0, -10, 0);
    const int weights[] = {2, 3, 2, 2};
    std::array<QRect, 4> out;
    int x = inner.left();
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        used += weights[i];
        // Each edge comes from the running sum of weights, not from adding rounded widths, so the
        // cells meet without gaps and the last one ends at the inner edge. For a rect at 0 that is
        // 380 wide, the inner width is 360 and the edges are 10, 90, 210, 290 and 370.
        const int end = inner.left() + inner.width() * used / 9;
        QRect cell(x, rect.top(), end - x, rect.height());
        // Mirrors the cell inside the inner rect. In the 380 px example the payment cell spans 10
        // to 89, and its new left is 10 + 369 - 89 = 290, so it ends at 369.
        if (direction == Qt::RightToLeft)
            cell.moveLeft(inner.left() + inner.right() - cell.right());
        out[std::size_t(i)] = cell;
        x = end;
    }
    return out;
}

QSize PartyEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for every row, which is what allows the list to be set to uniform
    // item sizes.
    return {option.rect.width(), kRowHeight};
}

void PartyEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view hands the same painter to the delegate for row after row, so fonts and pens set
    // here must not leak into the next one.
    painter->save();
    const QRect r = option.rect;
    if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected))
        painter->fillRect(r, QColor::fromRgba(AppColors::receivableBackground));
    // The last row gets no separator.
    if (index.row() + 1 < index.model()->rowCount()) {
        painter->setPen(AppColors::color(AppColors::border));
        painter->drawLine(r.left() + 12, r.bottom(), r.right() - 12, r.bottom());
    }
    const bool received = index.data(PartyEntryModel::receivedRole).toBool();
    const QColor tone = AppColors::color(received ? AppColors::receivable : AppColors::payable);
    // Taking 8 px off the top and bottom leaves the text area, which is then split into an upper
    // and a lower line of height half.
    const auto cells = columns(r.adjusted(0, 8, 0, -8), option.direction);
    const int flags = Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine;
    const int half = cells[0].height() / 2;

    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(13);
    QFont small = option.font;
    small.setPixelSize(12);
    const QFontMetrics bm(bold);
    const QFontMetrics sm(small);

    // Payment: the badge and the kind's word, the date under them.
    const QRect pay = cells[0];
    // The 14 px glyph plus the 3 px inset on both sides that TransactionArrowIcon::paint() takes
    // off its box.
    const int badge = 14 + 6;
    const bool rtl = option.direction == Qt::RightToLeft;
    // QRect::right() is left + width - 1, hence the + 1: a cell spanning 290 to 369 puts the 20 px
    // badge at 350, flush with the edge. Vertically the badge is centred in the upper half.
    const QRectF badgeBox(rtl ? pay.right() - badge + 1 : pay.left(), pay.top() + (half - badge) / 2.0, badge, badge);
    TransactionArrowIcon::paint(*painter, badgeBox, received, 14, tone);
    // The word takes what the badge leaves, less a 3 px gap, and lies on the reading side of it.
    // In a right-to-left row it therefore starts at the cell's left edge and stops short of the
    // badge.
    const QRect word = rtl ? QRect(pay.left(), pay.top(), pay.width() - badge - 3, half)
                           : QRect(pay.left() + badge + 3, pay.top(), pay.width() - badge - 3, half);
    QFont kindFont = bold;
    kindFont.setPixelSize(12);
    const QFontMetrics km(kindFont);
    painter->setFont(kindFont);
    painter->setPen(tone);
    painter->drawText(word, flags, km.elidedText(received ? QStringLiteral("Received") : QStringLiteral("Given"), Qt::ElideRight, word.width()));
    painter->setFont(small);
    painter->setPen(AppColors::color(kGrey));
    const QRect date(pay.left(), pay.top() + half, pay.width(), half);
    painter->drawText(date, flags, sm.elidedText(index.data(PartyEntryModel::dateRole).toString(), Qt::ElideRight, date.width()));

    // Note: the category in bold with a colon, the note under it.
    const QRect note = cells[1].adjusted(4, 0, -4, 0);
    const QString category = index.data(PartyEntryModel::categoryRole).toString();
    QString text = index.data(PartyEntryModel::noteRole).toString();
    // A note may hold several lines but has room for one, so line breaks become spaces before it
    // is measured and cut.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Starts as the whole cell and shrinks to the lower half only when a category is present. A
    // note alone, or a category alone, is thus centred vertically, while both together share the
    // cell as two lines.
    QRect noteLine = note;
    if (!category.isEmpty()) {
        const QRect top(note.left(), note.top(), note.width(), text.isEmpty() ? note.height() : half);
        painter->setFont(bold);
        painter->setPen(AppColors::color(AppColors::darkSlate));
        painter->drawText(top, flags, bm.elidedText(category + QLatin1Char(':'), Qt::ElideRight, top.width()));
        noteLine = QRect(note.left(), note.top() + half, note.width(), half);
    }
    if (!text.isEmpty()) {
        painter->setFont(small);
        painter->setPen(AppColors::color(AppColors::slate));
        painter->drawText(noteLine, flags, sm.elidedText(text, Qt::ElideRight, noteLine.width()));
    }

    // Received and given: the amount in bold black, "0" in grey on the other side.
    for (int c = 2; c < 4; ++c) {
        // True for the column that carries the entry's real amount. For a received entry column 2
        // gives true == true and column 3 gives false == true; for a given entry the results swap.
        const bool own = (c == 2) == received;
        const QString figure = index.data(c == 2 ? PartyEntryModel::creditTextRole : PartyEntryModel::debitTextRole).toString();
        painter->setFont(own ? bold : small);
        painter->setPen(own ? QColor(Qt::black) : AppColors::color(kGrey));
        const QRect cell = cells[std::size_t(c)];
        painter->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                          (own ? bm : sm).elidedText(figure, Qt::ElideRight, cell.width()));
    }
    painter->restore();
}

// ---- the page -------------------------------------------------------------------------

PartyDetailScreen::PartyDetailScreen(LedgerScreenDeps deps, PartyModel party, PartyDetailHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_deps(deps)
    , m_given(std::move(party))
    , m_shown(m_given)
    , m_hooks(std::move(hooks))
{
    // m_shown starts as a copy of the given party, so the page has something to show even if the
    // ledger's list does not contain it.
    setObjectName(QStringLiteral("partyDetailScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Widgets must exist before the signals are connected and before retranslate() runs, since
    // both lead into refresh(), which writes to the labels without checking them. retranslate()
    // comes last and gives the page its first contents.
    build();
    connect(m_deps.ledger, &LedgerProvider::changed, this, &PartyDetailScreen::refresh);
    connect(m_deps.currencies, &CurrencyProvider::changed, this, &PartyDetailScreen::refresh);
    // The ledger and currency providers are required, while auth may be null; every later use of
    // auth in this class tests it first.
    if (m_deps.auth)
        connect(m_deps.auth, &AuthProvider::changed, this, &PartyDetailScreen::refresh);
    retranslate();
}

void PartyDetailScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: back, the name with the phone under it, the menu.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("partyDetailTitleBar"));
    bar->setStyleSheet(QStringLiteral("#partyDetailTitleBar{background:%1;}"
                                      "#partyDetailTitleBar QToolButton{color:white;border:none;border-radius:20px;}"
                                      "#partyDetailTitleBar QToolButton:focus{background:rgba(255,255,255,0.22);}")
                           .arg(colorName(kIndigo)));
    bar->setMinimumHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 4, 8, 4);
    m_back = glyphButton(QStringLiteral("partyDetailBack"), AppIcons::arrowBack, 24, bar);
    m_back->setFixedSize(40, 40);
    // The navigator is looked up at the click, not stored, because the page may be placed in one
    // only after it is built.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            detach(nav->maybePop(), kTag);
    });
    barRow->addWidget(m_back);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    // A long name is cut with "…" to the bar's width.
    m_name = new ElidedLabel({}, bar);
    m_name->setObjectName(QStringLiteral("partyDetailName"));
    m_name->setMaxLines(1);
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_name->setStyleSheet(QStringLiteral("color:white;"));
    // With an ignored horizontal policy the text length does not feed into the layout, so a long
    // name cannot push the page wider. The phone and the amount are set up the same way.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_name);
    m_phone = plainLabel(QStringLiteral("partyDetailPhone"), bar, 13);
    m_phone->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.75);"));
    m_phone->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(m_phone);
    barRow->addLayout(names, 1);
    m_menuButton = glyphButton(QStringLiteral("partyDetailMenuButton"), AppIcons::moreVert, 24, bar);
    m_menuButton->setFixedSize(40, 40);
    connect(m_menuButton, &QToolButton::clicked, this, &PartyDetailScreen::showMenu);
    barRow->addWidget(m_menuButton);
    column->addWidget(bar);

    // The balance card over the indigo band.
    auto *band = new BandArea(this);
    auto *bandRow = new QVBoxLayout(band);
    bandRow->setContentsMargins(16, 4, 16, 8);
    auto *card = new QFrame(band);
    card->setObjectName(QStringLiteral("partyBalanceCard"));
    card->setStyleSheet(QStringLiteral("#partyBalanceCard{background:white;border:1px solid #E2E8F0;border-radius:16px;}"));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 12, 12, 12);
    auto *figures = new QVBoxLayout;
    figures->setSpacing(4);
    m_status = plainLabel(QStringLiteral("partyBalanceStatus"), card, 13, true);
    m_status->setStyleSheet(QStringLiteral("color:#64748B;"));
    figures->addWidget(m_status);
    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(8);
    // The direction and colour given here only last until the first refresh(), which sets them
    // from the balance.
    m_balanceArrow = new TransactionArrowIcon(true, 20, AppColors::color(AppColors::receivable), card);
    m_balanceArrow->setObjectName(QStringLiteral("partyBalanceArrow"));
    amountRow->addWidget(m_balanceArrow);
    m_amount = plainLabel(QStringLiteral("partyBalanceAmount"), card, 24, true);
    m_amount->setStyleSheet(QStringLiteral("color:black;"));
    m_amount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    amountRow->addWidget(m_amount, 1);
    figures->addLayout(amountRow);
    cardRow->addLayout(figures, 1);
    m_statement = glyphButton(QStringLiteral("partyStatementButton"), kReceiptIcon, 22, card);
    m_statement->setAutoRaise(false);
    m_statement->setFixedSize(42, 42);
    m_statement->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:#FFF3E0;border:none;border-radius:10px;}"
                                              "QToolButton:focus{border:2px solid %1;}")
                                   .arg(colorName(AppColors::payable)));
    connect(m_statement, &QToolButton::clicked, this, [this] {
        if (m_hooks.openStatement)
            m_hooks.openStatement(this, m_shown);
    });
    cardRow->addWidget(m_statement, 0, Qt::AlignVCenter);
    m_reminder = glyphButton(QStringLiteral("partyReminderButton"), kBellIcon, 22, card);
    m_reminder->setAutoRaise(false);
    m_reminder->setFixedSize(42, 42);
    m_reminder->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:#EEF2FF;border:none;border-radius:10px;}"
                                             "QToolButton:focus{border:2px solid %1;}")
                                  .arg(colorName(kIndigo)));
    connect(m_reminder, &QToolButton::clicked, this, [this] {
        // The user is read at the moment of the click. Without an auth provider or a signed-in
        // user the button does nothing.
        const auto user = m_deps.auth ? m_deps.auth->currentUser() : std::nullopt;
        if (user && m_hooks.showReminder)
            m_hooks.showReminder(this, m_currency, m_shown, *user);
    });
    cardRow->addWidget(m_reminder, 0, Qt::AlignVCenter);
    bandRow->addWidget(card);
    column->addWidget(band);

    column->addWidget(new BannerAdWidget(QSize(320, 50), this));

    // The entry table: heading, rows (or the empty line), totals.
    auto *tableWrap = new QVBoxLayout;
    tableWrap->setContentsMargins(16, 8, 16, 8);
    auto *tableCard = new QFrame(this);
    tableCard->setObjectName(QStringLiteral("partyEntriesCard"));
    tableCard->setStyleSheet(QStringLiteral("#partyEntriesCard{background:white;border:1px solid #E2E8F0;border-radius:14px;}"));
    auto *table = new QVBoxLayout(tableCard);
    // One pixel on each side keeps the children off the card's border. The 13 px corners of the
    // heading and total rows are the card's 14 px radius less that pixel.
    table->setContentsMargins(1, 1, 1, 1);
    table->setSpacing(0);
    m_headerRow = new QFrame(tableCard);
    m_headerRow->setObjectName(QStringLiteral("partyEntriesHeading"));
    m_headerRow->setStyleSheet(QStringLiteral("#partyEntriesHeading{background:#EEF2FF;border-top-left-radius:13px;"
                                              "border-top-right-radius:13px;}"));
    m_headerRow->setFixedHeight(38);
    const char *headNames[] = {"partyHeadPayment", "partyHeadNote", "partyHeadReceived", "partyHeadGiven"};
    const char *totalNames[] = {"partyTotalLabel", "partyTotalBlank", "partyTotalReceived", "partyTotalGiven"};
    // These labels are put in no layout. placeColumns() sets their geometry by hand, because a
    // layout could not follow the delegate's columns or the space a scroll bar takes.
    for (int c = 0; c < 4; ++c) {
        QLabel *h = plainLabel(QString::fromLatin1(headNames[c]), m_headerRow, 13, true);
        h->setAlignment(c >= 2 ? Qt::AlignCenter : (Qt::AlignLeading | Qt::AlignVCenter));
        h->setStyleSheet(c == 2   ? QStringLiteral("color:%1;").arg(colorName(AppColors::receivable))
                         : c == 3 ? QStringLiteral("color:%1;").arg(colorName(AppColors::payable))
                                  : QStringLiteral("color:#334155;"));
        m_headerCells[std::size_t(c)] = h;
    }
    table->addWidget(m_headerRow);

    // Holds two pages, the list and the "no entries" line; refresh() chooses by the row count.
    m_table = new QStackedWidget(tableCard);
    m_model = new PartyEntryModel(this);
    m_list = new QListView(m_table);
    m_list->setObjectName(QStringLiteral("partyEntryList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PartyEntryDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView{background:white;}"));
    // The list itself is watched for Enter, and its viewport for size changes, since the viewport
    // is what narrows when a vertical scroll bar appears.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openEntry(index.row()); });
    m_table->addWidget(m_list);
    m_empty = plainLabel(QStringLiteral("partyEntriesEmpty"), m_table, 14);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color:#94A3B8;background:white;"));
    m_table->addWidget(m_empty);
    table->addWidget(m_table, 1);

    m_totalRow = new QFrame(tableCard);
    m_totalRow->setObjectName(QStringLiteral("partyEntriesTotal"));
    m_totalRow->setStyleSheet(QStringLiteral("#partyEntriesTotal{background:#F8FAFC;border-top:1px solid #E2E8F0;"
                                             "border-bottom-left-radius:13px;border-bottom-right-radius:13px;}"));
    m_totalRow->setFixedHeight(42);
    for (int c = 0; c < 4; ++c) {
        QLabel *t = plainLabel(QString::fromLatin1(totalNames[c]), m_totalRow, 14, true);
        t->setAlignment(c >= 2 ? Qt::AlignCenter : (Qt::AlignLeading | Qt::AlignVCenter));
        t->setStyleSheet(c == 2   ? QStringLiteral("color:%1;").arg(colorName(AppColors::receivable))
                         : c == 3 ? QStringLiteral("color:%1;").arg(colorName(AppColors::payable))
                                  : QStringLiteral("color:#1E293B;"));
        // The second cell is kept empty. It exists so that the totals have one label for each
        // column and share the loop in placeColumns().
        m_totalCells[std::size_t(c)] = t;
    }
    table->addWidget(m_totalRow);
    tableWrap->addWidget(tableCard);
    column->addLayout(tableWrap, 1);
    // The heading and total cells follow the rows' columns, whatever the scroll bar takes.
    m_headerRow->installEventFilter(this);
    m_totalRow->installEventFilter(this);
    m_table->installEventFilter(this);

    // Receive and Give.
    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("partyDetailActions"));
    bottom->setStyleSheet(QStringLiteral("#partyDetailActions{background:white;border-top:1px solid #E2E8F0;}"));
    auto *actions = new QHBoxLayout(bottom);
    actions->setContentsMargins(16, 10, 16, 12);
    actions->setSpacing(12);
    // The badge and the word sit together in the middle, in reading order: a button's
    // own icon and text part to its two edges in a right-to-left layout.
    auto makeAction = [&](const QString &name, QRgb tone, bool down, QLabel *&label) {
        auto *b = new QPushButton(bottom);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:12px;padding:0 12px;}"
                                        "QPushButton:focus{border:2px solid #1E1B4B;}"
                                        "QLabel{color:white;background:transparent;}")
                             .arg(colorName(tone)));
        QFont f = b->font();
        f.setBold(true);
        f.setPixelSize(16);
        // The pixmap is made at ratio 1 or 2 only, so a screen at 1.25 gets the double-size
        // drawing scaled down instead of a small one scaled up. The label is returned through the
        // reference so that retranslate() can set its text later.
        label = iconBesideLabel(b, TransactionArrowIcon::pixmap(down, 16, Qt::white, devicePixelRatioF() > 1 ? 2.0 : 1.0), f);
        actions->addWidget(b, 1);
        return b;
    };
    // A down arrow stands for money received and an up arrow for money given, the same as in the
    // rows and on the balance card.
    m_receive = makeAction(QStringLiteral("partyReceiveButton"), kReceiveButton, true, m_receiveLabel);
    m_give = makeAction(QStringLiteral("partyGiveButton"), AppColors::payable, false, m_giveLabel);
    connect(m_receive, &QPushButton::clicked, this, [this] { openEditor(true); });
    connect(m_give, &QPushButton::clicked, this, [this] { openEditor(false); });
    column->addWidget(bottom);

    // setTabOrder() links two widgets at a time, so the pairs run as a chain, each starting where
    // the last one ended. It follows the page from top to bottom.
    setTabOrder(m_back, m_menuButton);
    setTabOrder(m_menuButton, m_statement);
    setTabOrder(m_statement, m_reminder);
    setTabOrder(m_reminder, m_list);
    setTabOrder(m_list, m_receive);
    setTabOrder(m_receive, m_give);
}

void PartyDetailScreen::changeEvent(QEvent *event)
{
    // A language change goes through retranslate(), which itself ends in refresh(). A direction
    // change alters no words, so only alignments and column positions are redone.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::LayoutDirectionChange)
        refresh();
    QWidget::changeEvent(event);
}

void PartyDetailScreen::retranslate()
{
    m_back->setAccessibleName(appTr(this, "back"));
    m_menuButton->setAccessibleName(appTr(this, "more_options"));
    m_menuButton->setToolTip(m_menuButton->accessibleName());
    m_statement->setAccessibleName(appTr(this, "statement"));
    m_statement->setToolTip(m_statement->accessibleName());
    m_reminder->setAccessibleName(appTr(this, "reminder"));
    m_reminder->setToolTip(m_reminder->accessibleName());
    m_list->setAccessibleName(appTr(this, "party_entries"));
    m_headerCells[0]->setText(appTr(this, "payment"));
    m_headerCells[1]->setText(appTr(this, "note"));
    m_headerCells[2]->setText(appTr(this, "received"));
    m_headerCells[3]->setText(appTr(this, "given"));
    m_totalCells[0]->setText(appTr(this, "total"));
    m_empty->setText(appTr(this, "no_tx_yet"));
    m_receiveLabel->setText(appTr(this, "receive"));
    // The word sits in a child label and the button has no text of its own, so a screen reader
    // would otherwise find it unnamed.
    m_receive->setAccessibleName(m_receiveLabel->text());
    m_giveLabel->setText(appTr(this, "give"));
    m_give->setAccessibleName(m_giveLabel->text());
    // Party data, the fixed English words and the column positions are handled by refresh(), so it
    // has to follow.
    refresh();
}

void PartyDetailScreen::refresh()
{
    const QList<PartyModel> &parties = m_deps.ledger->parties();
    // Matches by id, never by name. A party without an id matches nothing, and neither does one
    // that has left the ledger's list; in both cases the page falls back to the record it was
    // opened with.
    const auto found = std::find_if(parties.begin(), parties.end(),
                                    [this](const PartyModel &p) { return m_given.id && p.id == m_given.id; });
    m_shown = found != parties.end() ? *found : m_given;
    m_currency = shownPartyCurrency(*m_deps.currencies, m_shown.currencyId, QStringLiteral("৳"));

    // The entries are taken again only when the ledger's list changed.
    const quint64 revision = m_deps.ledger->entriesRevision();
    // A party without an id is looked up as 0.
    const qint64 partyId = m_shown.id.value_or(0);
    // refresh() also runs for currency, sign-in and direction changes. Resetting the model on
    // those would lose the user's selection for no reason, so it depends on the revision and the
    // party id together.
    if (revision != m_loadedRevision || m_loadedFor != partyId) {
        m_loadedRevision = revision;
        m_loadedFor = partyId;
        m_model->setEntries(m_deps.ledger->getTransactionsForParty(partyId));
    }
    m_table->setCurrentWidget(m_model->rowCount() > 0 ? static_cast<QWidget *>(m_list) : m_empty);

    // Data and the fixed English words keep to the interface side, whatever their script.
    const Qt::Alignment leading =
        Qt::AlignAbsolute | Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // The alignment carries AlignAbsolute because Qt otherwise swaps left and right in a
    // right-to-left layout, which would undo the side just chosen.
    for (QLabel *label : {m_phone, m_status, m_amount})
        label->setAlignment(leading);
    m_name->setAlignment(leading);
    m_name->setText(m_shown.name);
    const QString phone = m_shown.phone.value_or(QString());
    m_phone->setText(keepLeftToRight(phone));
    m_phone->setVisible(!phone.isEmpty());

    // The sign in whole cents: 0.30 - (0.10 + 0.20) is receivable 0.00, not payable.
    const qint64 cents = partyBalanceCents(m_shown);
    // A balance that is not finite is shown as payable. Zero counts as receivable.
    const bool receivable = std::isfinite(m_shown.balance()) && cents >= 0;
    const QColor tone = AppColors::color(receivable ? AppColors::receivable : AppColors::payable);
    m_status->setText(receivable ? QStringLiteral("Receivable") : QStringLiteral("Payable"));
    m_balanceArrow->set(receivable, tone);
    // The amount is shown without its sign, since the word and the arrow already tell the
    // direction: -12345 cents appears as 123.45 under "Payable".
    m_amount->setText(displayAmount(m_currency.currencySymbol, double(std::llabs(cents)) / 100));
    // The totals come from the party record, not from adding up the rows. Only the property is set
    // here; placeColumns() below turns it into visible text, so it must run afterwards.
    m_totalCells[2]->setProperty(kFullText, formatNumber(m_shown.totalCredit));
    m_totalCells[3]->setProperty(kFullText, formatNumber(m_shown.totalDebit));
    placeColumns();
}

void PartyDetailScreen::placeColumns()
{
    // The rows' cells measured across the list's viewport, mapped into each row widget.
    if (!m_list || !m_headerRow)
        return;
    // With no rows the whole table width counts; with rows, the viewport (the scroll bar excluded).
    QWidget *reference = m_table->currentWidget() == m_list ? m_list->viewport() : static_cast<QWidget *>(m_table);
    // Positions are taken in the coordinates of the table card, the common ancestor of the list
    // and both label rows. Without that shared origin the columns would be off by whatever margin
    // separates them.
    const QPoint origin = reference->mapTo(m_table->parentWidget(), QPoint(0, 0));
    // If a 14 px scroll bar leaves 380 of 394 px to the viewport, the columns are cut from 380,
    // exactly as the rows' own are. The height of 1 is a dummy, because only the x values and
    // widths are used.
    const auto cells = PartyEntryDelegate::columns(QRect(origin.x(), 0, reference->width(), 1), layoutDirection());
    for (auto [row, labels] : {std::pair{m_headerRow, &m_headerCells}, std::pair{m_totalRow, &m_totalCells}}) {
        // A label's geometry is relative to its row, so the row's own offset in the card is
        // subtracted from each cell position.
        const int x0 = row->mapTo(m_table->parentWidget(), QPoint(0, 0)).x();
        for (int c = 0; c < 4; ++c) {
            const QRect cell = cells[std::size_t(c)];
            // The 4 px inset matches the one the delegate uses for the note cell. The payment cell
            // has none in either place, so its heading lines up with the badges.
            const int pad = c == 0 ? 0 : 4;
            (*labels)[std::size_t(c)]->setGeometry(cell.left() - x0 + pad, 0, std::max(0, cell.width() - 2 * pad), row->height());
        }
    }
    // Comes after setGeometry() because the font size is chosen from the label's new width.
    for (int c : {2, 3})
        fitTotal(m_totalCells[std::size_t(c)]);
}

bool PartyDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Resizing the labels does not resize the watched rows, so calling placeColumns() from here
    // does not trigger itself. The event is not consumed and goes on to its widget.
    if ((watched == m_list->viewport() || watched == m_table || watched == m_headerRow || watched == m_totalRow)
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show))
        placeColumns();
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            openEntry(m_list->currentIndex().row());
            // Consuming the key matters: passed on, it could reach keyPressEvent() of the page,
            // which would open a new received entry instead of the chosen one.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PartyDetailScreen::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button, else records money received.
    if (handleEnter(this, event, [this] { openEditor(true); }))
        return;
    QWidget::keyPressEvent(event);
}

void PartyDetailScreen::openEditor(bool isCredit, std::optional<TransactionModel> entry)
{
    // Looked up before the editor is created, so nothing is allocated when the page is not inside
    // a navigator. An empty entry opens a blank form; a filled one is handed over for editing.
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    nav->push(new AddEditTransactionScreen(m_deps, {.isCredit = isCredit, .transaction = std::move(entry),
                                                    .partyId = m_shown.id}));
}

void PartyDetailScreen::openEntry(int row)
{
    // The row comes from a view index, so it is checked against the model before entryAt() is
    // called.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The editor takes the kind from the entry itself.
    openEditor(true, m_model->entryAt(row));
}

void PartyDetailScreen::showMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("partyDetailMenu"));
    // popup() returns at once, so the menu has to live on the heap; this attribute frees it when
    // it closes, and each opening builds a new one with current labels.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QString &text, const QString &value, char16_t icon) {
        QAction *a = menu->addAction(text);
        // The untranslated value is what runMenuAction() compares, so the choice does not depend
        // on the interface language.
        a->setData(value);
        a->setObjectName(QStringLiteral("partyDetailMenu_") + value);
        // The icon travels as a font glyph in the action's icon text, not as a QIcon.
        a->setIconText(QString(QChar(icon)));
        return a;
    };
    add(appTrStatic(this, "edit_party"), QStringLiteral("edit"), AppIcons::edit);
    const bool archived = m_shown.archive == 1;
    // Both wordings carry the same "archive" value, because toggleArchive() handles either
    // direction.
    add(appTrStatic(this, archived ? "unarchive" : "archive_party"), QStringLiteral("archive"),
        archived ? kUnarchiveIcon : kArchiveIcon);
    add(appTrStatic(this, "delete_party"), QStringLiteral("delete"), AppIcons::deleteIcon)->setProperty("destructive", true);
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { runMenuAction(action->data().toString()); });
    // The menu opens at the button's lower left corner, converted to the screen coordinates
    // popup() expects.
    menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

void PartyDetailScreen::runMenuAction(const QString &action)
{
    // Archive and delete are coroutines, so they are handed to detach() and this method returns
    // without waiting. Delete is ignored for a party without an id, and an unknown value does
    // nothing.
    if (action == u"edit")
        showEditPartyDialog();
    else if (action == u"archive")
        detach(toggleArchive(), kTag);
    else if (action == u"delete" && m_shown.id)
        detach(confirmDelete(), kTag);
}

void PartyDetailScreen::showEditPartyDialog()
{
    // This test also guards the dereference of auth below, which needs a non-null provider.
    if (!m_deps.auth || !m_deps.auth->currentUser()) {
        AppToast::warning(appTrStatic(this, "sign_in_to_save"), this);
        return;
    }
    PartyDialog::openFor(this, *m_deps.auth, *m_deps.currencies, *m_deps.ledger, m_shown, PartyDialog::Variant::detail);
}

QCoro::Task<void> PartyDetailScreen::toggleArchive()
{
    // The page can be closed while the call is awaited. QPointer becomes null when that happens,
    // so the toast is shown only if its parent still exists.
    QPointer<PartyDetailScreen> self(this);
    // A copy from before the change. By the time the call returns, refresh() may have replaced
    // m_shown with the new state, and the message below would name the wrong action.
    const PartyModel party = m_shown;
    const bool stored = co_await toggleArchiveParty(this, m_deps.auth, *m_deps.ledger, *m_deps.currencies, party,
                                                    kTag);
    if (self && stored)
        AppToast::info(party.archive != 0 ? QStringLiteral("Party Restored") : QStringLiteral("Party Archived"), self);
}

QCoro::Task<void> PartyDetailScreen::confirmDelete()
{
    QPointer<PartyDetailScreen> self(this);
    const bool deleted = co_await confirmAndDeleteParty(this, m_deps.auth, *m_deps.ledger, *m_deps.currencies, m_shown,
                                                        {.confirmLabel = QStringLiteral("Delete"), .area = kTag});
    // A false result leaves the page open. After a deletion, closing is the last step, so no
    // member is used once the page may be gone.
    if (self && deleted)
        closePage();
}

void PartyDetailScreen::closePage()
{
    if (Navigator *nav = Navigator::of(this))
        nav->remove(this);
}

} // namespace vk
