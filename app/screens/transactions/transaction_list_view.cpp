/*
 * Draws ledger entries as cards and turns mouse and keyboard input on them into signals that carry
 * a row number. The delegate reads what it shows from the model's roles and holds the swipe state,
 * a row and an offset in pixels, which the view sets as a drag goes on and clears with row -1. A
 * press records the row and position, a move decides whether it is a swipe, and the release picks
 * between delete, menu and open. Horizontal places are worked out left-to-right and then mirrored,
 * so drawing and hit testing agree in both directions.
 */
#include "app/screens/transactions/transaction_list_view.h"

#include "app/screens/transactions/transaction_list_model.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vk {

namespace {

// Private-use code points: they show as icons only in the font that drawIcon sets.
constexpr char16_t kArrowDown = 0xe5db;
constexpr char16_t kArrowUp = 0xe5d8;
constexpr char16_t kCalendar = 0xe878;

void drawIcon(QPainter *p, const QRect &r, char16_t icon, int size, const QColor &color)
{
    p->setFont(AppFonts::iconFont(size));
    p->setPen(color);
    p->drawText(r, Qt::AlignCenter, QString(QChar(icon)));
}

// Plain text in one line, cut with an ellipsis, in the widget's direction.
void drawLine(QPainter *p, const QRect &r, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align)
{
    p->setFont(font);
    p->setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
    p->drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

} // namespace

// The insets and the 36 pixel width must match those in paint, or clicks on the dots would open
// the entry instead. For a rect 360 wide at x 0 the card runs from 12 to 347 and the area from 311
// to 346; right() is the last pixel inside.
QRect TransactionCardDelegate::menuRect(const QRect &rect, Qt::LayoutDirection direction)
{
    const QRect card = rect.adjusted(12, 5, -12, -5);
    const QRect ltr(card.right() - 36, card.top(), 36, card.height());
    return QStyle::visualRect(direction, card, ltr);
}

QSize TransactionCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width falls back to 360 while the option has no rect. The fixed height is what lets the
    // view use uniform item sizes.
    return {option.rect.width() > 0 ? option.rect.width() : 360, kCardHeight};
}

void TransactionCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows are painted with a shared painter, so the font, pen and direction set here must be
    // undone by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const Qt::LayoutDirection dir = option.direction;
    // Leading and trailing in the texts below follow the list's direction.
    p->setLayoutDirection(dir);
    const QRect slot = option.rect.adjusted(12, 5, -12, -5);
    // At rest m_swipeRow is -1, which matches no valid index, so the cards are drawn unshifted.
    const int offset = index.row() == m_swipeRow ? m_swipeOffset : 0;
    if (offset > 0) {
        QPainterPath back;
        back.addRoundedRect(slot, 12, 12);
        p->fillPath(back, AppColors::color(AppColors::error));
        // Placed in the slot and not in the card, so the bin stays still while the card slides off
        // it.
        const QRect binLtr(slot.right() - 48, slot.top(), 40, slot.height());
        drawIcon(p, QStyle::visualRect(dir, slot, binLtr), AppIcons::deleteIcon, 24, Qt::white);
    }
    // The swipe runs from the end side to the start side.
    const QRect card = slot.translated(dir == Qt::RightToLeft ? offset : -offset, 0);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p->fillPath(path, AppColors::color(AppColors::surface));
    p->setPen(QPen(option.state & QStyle::State_HasFocus ? AppColors::color(AppColors::accent)
                                                         : AppColors::color(AppColors::border), 1));
    p->drawPath(path);

    // Mirrors a left-to-right rect within the shifted card, so the content moves along with a
    // swipe. Pass each rect through once; a second pass would undo the mirroring.
    auto vis = [&](const QRect &ltr) { return QStyle::visualRect(dir, card, ltr); };
    const bool credit = index.data(TransactionListModel::IsCreditRole).toBool();
    const QColor kind = AppColors::color(credit ? AppColors::receivable : AppColors::payable);
    const QColor kindBack = AppColors::color(credit ? AppColors::receivableBackground
                                                    : AppColors::payableBackground);
    const QRect square = vis(QRect(card.left() + 12, card.center().y() - 22, 44, 44));
    QPainterPath sq;
    sq.addRoundedRect(square, 10, 10);
    p->fillPath(sq, kindBack);
    drawIcon(p, square, credit ? kArrowDown : kArrowUp, 24, kind);

    // 12 + 44 + 12 = 68 clears the square and its gaps; 40 at the other end clears the dots.
    const int textLeft = card.left() + 68;
    const int textRight = card.right() - 40;
    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    QFont amountFont = nameFont;
    amountFont.setWeight(QFont::Bold);
    QFont small = option.font;
    small.setPixelSize(12);

    // Symbol and digits keep their left-to-right order inside a right-to-left line.
    const QString amount = QChar(0x2066) + index.data(TransactionListModel::AmountTextRole).toString()
                           + QChar(0x2069);
    // Measured on the string and font that are drawn, with 4 pixels to spare, so the amount is not
    // cut; the name gives way instead.
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount) + 4;
    const int lineH = 22;
    const int top = card.center().y() - lineH;
    const Qt::Alignment start = Qt::AlignLeading;
    const Qt::Alignment end = Qt::AlignTrailing;
    const QRect amountRect = vis(QRect(textRight - amountWidth, top, amountWidth, lineH));
    drawLine(p, amountRect, amount, amountFont, kind, end);
    // With textLeft 80, textRight 307 and an amount 90 wide, the name gets 307 - 90 - 8 - 80 =
    // 129. A very long amount would make this negative, hence the floor of 0.
    const QRect nameRect = vis(QRect(textLeft, top, std::max(0, textRight - amountWidth - 8 - textLeft), lineH));
    drawLine(p, nameRect, index.data(Qt::DisplayRole).toString(), nameFont,
             AppColors::color(AppColors::darkSlate), start);

    const QRect calRect = vis(QRect(textLeft, top + lineH + 2, 16, lineH));
    drawIcon(p, calRect, kCalendar, 14, AppColors::color(AppColors::slate));
    QString second = index.data(TransactionListModel::DateTextRole).toString();
    const QString category = index.data(TransactionListModel::CategoryNameRole).toString();
    if (!category.isEmpty())
        second += QStringLiteral(" • ") + category;
    drawLine(p, vis(QRect(textLeft + 20, top + lineH + 2, std::max(0, textRight - textLeft - 20), lineH)), second,
             small, AppColors::color(AppColors::slate), start);

    drawIcon(p, vis(QRect(card.right() - 36, card.top(), 36, card.height())), AppIcons::moreVert, 22,
             AppColors::color(AppColors::slate));
    p->restore();
}

TransactionListView::TransactionListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new TransactionCardDelegate(this))
{
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
}

void TransactionListView::setSwipe(int row, int offset)
{
    // The delegate cannot ask for a repaint itself. Updating the whole viewport also redraws the
    // row that was shifted before.
    m_delegate->setSwipe(row, offset);
    viewport()->update();
}

void TransactionListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A press on empty space gives -1, which keeps the move and release handlers from treating it
    // as a gesture.
    m_pressRow = index.isValid() ? index.row() : -1;
    m_pressPos = event->position().toPoint();
    m_swiping = false;
    QListView::mousePressEvent(event);
}

void TransactionListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressRow < 0 || !(event->buttons() & Qt::LeftButton)) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // Made positive towards the start side: 300 to 260 gives 40 left-to-right, and 60 to 100 gives
    // -40, flipped to 40 right-to-left.
    int towardsStart = m_pressPos.x() - event->position().toPoint().x();
    if (layoutDirection() == Qt::RightToLeft)
        towardsStart = -towardsStart;
    // Up to 12 pixels still count as a click. Once set, the flag stays until release, so dragging
    // back returns the card and does not open it.
    if (!m_swiping && towardsStart > 12)
        m_swiping = true;
    if (m_swiping)
        setSwipe(m_pressRow, std::max(0, towardsStart));
}

void TransactionListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Reset before any signal goes out, so a slot that opens a menu or dialog finds no gesture
    // under way.
    const int row = m_pressRow;
    const bool swiping = m_swiping;
    m_pressRow = -1;
    m_swiping = false;
    QListView::mouseReleaseEvent(event);
    if (row < 0 || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (swiping) {
        int towardsStart = m_pressPos.x() - pos.x();
        if (layoutDirection() == Qt::RightToLeft)
            towardsStart = -towardsStart;
        // In a viewport 360 wide, 121 pixels ask for deletion and 120 slide the card back.
        if (towardsStart > viewport()->width() / 3) {
            // The card stays shifted while the question is open.
            Q_EMIT deleteRequested(row, true);
        } else {
            setSwipe(-1, 0);
        }
        return;
    }
    const QModelIndex index = indexAt(pos);
    // A click counts only if it ends on the row where it began.
    if (!index.isValid() || index.row() != row)
        return;
    if (TransactionCardDelegate::menuRect(visualRect(index), layoutDirection()).contains(pos))
        Q_EMIT menuRequested(row, viewport()->mapToGlobal(pos));
    else
        Q_EMIT openRequested(row);
}

void TransactionListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // The handled keys return early, so the base class does not act on them too; the others, such
    // as the arrows, go on to it.
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT openRequested(current.row());
            return;
        case Qt::Key_Delete:
            Q_EMIT deleteRequested(current.row(), false);
            return;
        case Qt::Key_Menu:
            Q_EMIT menuRequested(current.row(), viewport()->mapToGlobal(visualRect(current).center()));
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void TransactionListView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        Q_EMIT menuRequested(index.row(), event->globalPos());
}

} // namespace vk
