/*
 * Shows notes as cards in two columns, with a pin, a delete icon and tappable links on each.
 * NoteCardLayout computes one card's geometry, and its painting, hit testing and partRect() all
 * read the same rectangles. The delegate builds such a layout on demand from the model's row,
 * while the view keeps just the card rectangles, rebuilt by relayout() after model changes and
 * resizes. A mouse release goes from view to card to part and leaves as a signal carrying the row.
 * Rectangles are stored for a left-to-right interface and mirrored when read.
 */
#include "app/screens/notes/note_cards.h"

#include "app/screens/notes/notes_screen.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace vk {

namespace {

constexpr char16_t kPinIcon = 0xf10d;
constexpr QRgb kPinned = 0xFFF59E0B;
constexpr QRgb kUnpinned = 0xFF94A3B8;
constexpr QRgb kPinnedBorder = 0xFFFCD34D;
constexpr QRgb kContentColor = 0xFF475569;

constexpr int kPadStart = 12;
constexpr int kPadEnd = 6;
constexpr int kPadTop = 10;
constexpr int kPadBottom = 6;
constexpr int kIcon = 30;
constexpr int kSpacing = 6;
constexpr int kTitleLines = 2;
// This pair encloses a run that keeps its left-to-right order and does not affect the order of the
// text around it.
constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kPopIsolate(0x2069);

QFont sized(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

// A note's text runs in its own direction (its first strong letter) and stands at the
// interface's leading side, whichever way its paragraph runs.
QTextOption textOption(Qt::LayoutDirection direction, bool wrap)
{
    // Without AlignAbsolute Qt would swap left and right for a right-to-left paragraph, and the
    // text would follow its own direction instead of the interface's.
    QTextOption option(Qt::AlignAbsolute | Qt::AlignTop | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return option;
}

bool isNumberSeparator(QChar c)
{
    return c == u',' || c == u'.' || c == u':' || c == u'/';
}

// Where the isolate of a link at [start, end) of text begins and ends: a phone link
// inside a longer number ("500" of "2,500", "10" of "10:30") takes the whole number
// with it, so the number is not broken apart.
std::pair<qsizetype, qsizetype> isolatedSpan(const QString &text, qsizetype start, qsizetype end, bool number)
{
    if (!number)
        return {start, end};
    // Accepts any index, so the loops below can look past both ends of the text.
    auto digitAt = [&](qsizetype i) { return i >= 0 && i < text.size() && text[i].isDigit(); };
    // For "2,500" with the link at [2, 5), the comma at 1 has a digit before it, so start drops to
    // 0. A separator counts only with a digit on its far side, so in "see, 500" nothing is added.
    for (;;) {
        if (digitAt(start - 1))
            --start;
        else if (start >= 2 && isNumberSeparator(text[start - 1]) && digitAt(start - 2))
            start -= 2;
        else
            break;
    }
    // For "10:30" with the link at [0, 2), the colon and the 3 move end to 4 and the 0 moves it to
    // 5. A full stop after the number stays outside.
    for (;;) {
        if (digitAt(end))
            ++end;
        else if (end < text.size() && isNumberSeparator(text[end]) && digitAt(end + 1))
            end += 2;
        else
            break;
    }
    return {start, end};
}

// The text wrapped at width and cut to maxLines, the last line ending in "…" when cut.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, font);
    layout.setTextOption(textOption(direction, true));
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text and lets the elision cut it to the
        // width; a rest that fits stays whole. simplified() turns later line breaks into spaces,
        // as this is drawn as one line.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void drawTextLine(QPainter *p, const QRect &r, const QString &text, const QFont &font, const QColor &color,
                  Qt::LayoutDirection direction)
{
    p->setFont(font);
    p->setPen(color);
    QTextOption option = textOption(direction, false);
    option.setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    p->drawText(QRectF(r), text, option);
}

void drawIcon(QPainter *p, const QRect &r, char16_t icon, const QColor &color)
{
    p->setFont(AppFonts::iconFont(20));
    p->setPen(color);
    p->drawText(r, Qt::AlignCenter, AppIcons::text(icon));
}

} // namespace

// ---- layout ------------------------------------------------------------------------

NoteCardLayout::NoteCardLayout(const NoteModel &note, int width, const QFont &font, Qt::LayoutDirection direction,
                               const QString &untitled)
    : m_direction(direction)
    , m_width(std::max(width, 2 * kIcon + kPadStart + kPadEnd))
    , m_titleFont(sized(font, 15, QFont::Bold))
    , m_contentFont(sized(font, 13))
    , m_dateFont(sized(font, 12))
    , m_date(note.noteDate.value_or(QString()))
{
    // m_width is never below 78 (2 * 30 + 12 + 6), so inner is at least 60 and the title beside
    // the pin keeps at least 26.
    const int inner = m_width - kPadStart - kPadEnd;
    // Text keeps the same margin on both sides; only the icons reach closer to the edge.
    const int textWidth = m_width - 2 * kPadStart;
    const QString title = note.title.value_or(QString());
    const int titleWidth = inner - kIcon - 4;
    m_titleLines = wrappedLines(title.isEmpty() ? untitled : title, m_titleFont, titleWidth, kTitleLines, direction);
    const int titleHeight = std::max<int>(1, int(m_titleLines.size())) * QFontMetrics(m_titleFont).lineSpacing();
    const int titleRow = std::max(kIcon, titleHeight);
    // A title lower than the icon row is centred in it: 18 px of text in a 30 px row starts 6 px
    // further down. A taller title sets the row's height itself.
    m_title = QRect(kPadStart, kPadTop + (titleRow - titleHeight) / 2, titleWidth, titleHeight);
    m_pin = QRect(m_width - kPadEnd - kIcon, kPadTop - 4, kIcon, kIcon);
    const int bottomRow = kIcon;
    int y = kPadTop + titleRow;

    const QString content = note.content.value_or(QString());
    if (!content.isEmpty()) {
        m_pieces = splitLinks(content);
        QString text;
        QList<QTextLayout::FormatRange> formats;
        QTextCharFormat link;
        link.setForeground(AppColors::color(AppColors::accent));
        link.setFontWeight(QFont::DemiBold);
        link.setFontUnderline(true);
        // The whole text first, then each link's isolate: a link keeps its own
        // left-to-right order inside a right-to-left paragraph, and the text around
        // it stays one paragraph.
        QString plainText;
        for (const LinkPiece &piece : m_pieces)
            plainText += piece.shown;
        // One character replaces one character, so the piece positions counted below stay right,
        // and the text breaks its line without starting a new paragraph.
        plainText.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QList<std::pair<qsizetype, qsizetype>> spans;
        qsizetype next = 0;
        for (const LinkPiece &piece : m_pieces) {
            if (piece.kind != LinkPiece::Kind::text) {
                const auto span = isolatedSpan(plainText, next, next + piece.shown.size(),
                                               piece.kind == LinkPiece::Kind::phone);
                // A phone link widened to its whole number can reach a neighbouring link. Spans
                // that touch or overlap become one, so the isolate marks inserted later never
                // cross.
                if (!spans.isEmpty() && span.first <= spans.last().second)
                    spans.last().second = std::max(spans.last().second, span.second);
                else
                    spans.append(span);
            }
            next += piece.shown.size();
        }
        // Positions in the laid-out text: each isolate mark before a position moves it.
        auto laidOut = [&spans](qsizetype at) {
            // In "call 500" with the span [5, 8), position 5 has the opening mark before it and
            // becomes 6; position 8 has both marks before it and becomes 10.
            qsizetype marks = 0;
            for (const auto &[start, end] : spans)
                marks += (start <= at ? 1 : 0) + (end <= at ? 1 : 0);
            return at + marks;
        };
        qsizetype from = 0;
        for (const auto &[start, end] : spans) {
            text += QStringView(plainText).mid(from, start - from) + kLeftToRightIsolate
                    + QStringView(plainText).mid(start, end - start) + kPopIsolate;
            from = end;
        }
        text += QStringView(plainText).mid(from);
        qsizetype at = 0;
        for (const LinkPiece &piece : m_pieces) {
            const int start = int(laidOut(at));
            // One range is added for each piece, plain text included, so an index into m_ranges
            // also fits m_pieces. hitTest() returns this index and partRect() takes it.
            m_ranges.append({start, int(piece.shown.size())});
            if (piece.kind != LinkPiece::Kind::text)
                formats.append({start, int(piece.shown.size()), link});
            at += piece.shown.size();
        }
        m_text = std::make_unique<QTextLayout>(text, m_contentFont);
        m_text->setTextOption(textOption(direction, true));
        m_text->setFormats(formats);
        const int lineSpacing = QFontMetrics(m_contentFont).lineSpacing();
        const int room = kMaxHeight - y - kSpacing * 2 - bottomRow - kPadBottom;
        // Two gaps, the bottom row and the padding are taken off the maximum height first; what
        // remains decides the line count. One line is laid out even if there is less room than
        // that.
        const int maxLines = std::clamp(room / lineSpacing, 1, kMaxContentLines);
        const int ellipsis = QFontMetrics(m_contentFont).horizontalAdvance(QChar(0x2026));
        int lines = 0;
        qreal top = 0;
        m_text->beginLayout();
        for (QTextLine line = m_text->createLine(); line.isValid(); line = m_text->createLine()) {
            ++lines;
            // The last line leaves room for the ellipsis in case the text goes on.
            line.setLineWidth(lines == maxLines ? textWidth - ellipsis : textWidth);
            line.setPosition(QPointF(0, top));
            top += line.height();
            if (lines == maxLines) {
                // Text is left over when the last permitted line ends before the text does;
                // paint() then adds the ellipsis in the width withheld from that line.
                m_contentCut = line.textStart() + line.textLength() < text.size();
                break;
            }
        }
        m_text->endLayout();
        y += kSpacing;
        // Line heights are fractional, so the sum is rounded up to keep the lowest line inside the
        // rectangle.
        m_content = QRect(kPadStart, y, textWidth, int(std::ceil(top)));
        y += m_content.height();
    }
    y += kSpacing;
    // The date and the delete icon are placed from the clamped height, not from y, so they stay at
    // the card's lower edge when the minimum or the maximum applies.
    m_height = std::clamp(y + bottomRow + kPadBottom, kMinHeight, kMaxHeight);
    const int bottom = m_height - kPadBottom - bottomRow;
    m_delete = QRect(m_width - kPadEnd - kIcon, bottom, kIcon, kIcon);
    m_dateRect = QRect(kPadStart, bottom, inner - kIcon - 4, bottomRow);
}

NoteCardLayout::~NoteCardLayout() = default;
NoteCardLayout::NoteCardLayout(NoteCardLayout &&) noexcept = default;

// Mirrors a stored rectangle within the card. On a card 200 wide the pin is stored at left 164; in
// a right-to-left interface it comes out at 200 - 164 - 30 = 6.
QRect NoteCardLayout::visual(const QRect &ltr) const
{
    return QStyle::visualRect(m_direction, QRect(0, 0, m_width, m_height), ltr);
}

int NoteCardLayout::contentLines() const
{
    return m_text ? m_text->lineCount() : 0;
}

QRect NoteCardLayout::partRect(Part part, int piece) const
{
    switch (part) {
    case Part::card: return QRect(0, 0, m_width, m_height);
    case Part::pin: return visual(m_pin);
    case Part::remove: return visual(m_delete);
    case Part::link: {
        if (!m_text || piece < 0 || piece >= m_ranges.size())
            return {};
        const auto [start, length] = m_ranges[piece];
        const QPoint origin = visual(m_content).topLeft();
        // Looks for the line that holds the link's first character. A link that wraps is
        // represented by its part on that line alone.
        for (int i = 0; i < m_text->lineCount(); ++i) {
            const QTextLine line = m_text->lineAt(i);
            const int lineEnd = line.textStart() + line.textLength();
            if (start < line.textStart() || start >= lineEnd)
                continue;
            const qreal x1 = line.cursorToX(start);
            const qreal x2 = line.cursorToX(std::min(start + length, lineEnd));
            // In a right-to-left run x falls as the position grows, so the two ends are put in
            // order here.
            return QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()).toAlignedRect().translated(origin);
        }
        return {};
    }
    case Part::none: break;
    }
    return {};
}

NoteCardLayout::Hit NoteCardLayout::hitTest(const QPoint &point) const
{
    if (!QRect(0, 0, m_width, m_height).contains(point))
        return {};
    if (visual(m_pin).contains(point))
        return {Part::pin};
    if (visual(m_delete).contains(point))
        return {Part::remove};
    if (m_text && visual(m_content).contains(point)) {
        const QPointF at = point - visual(m_content).topLeft();
        for (int i = 0; i < m_text->lineCount(); ++i) {
            const QTextLine line = m_text->lineAt(i);
            if (at.y() < line.y() || at.y() >= line.y() + line.height())
                continue;
            // CursorOnCharacter names the character under the point. Rounding to the nearest gap
            // would make the right half of a link's last character count as the position after it.
            const int pos = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
            for (int p = 0; p < m_ranges.size(); ++p) {
                const auto [start, length] = m_ranges[p];
                if (m_pieces[p].kind == LinkPiece::Kind::text || pos < start || pos >= start + length)
                    continue;
                // Only the piece's own run on this line, not the blank after a line's end.
                const int lineEnd = line.textStart() + line.textLength();
                // A link may span several lines, so both of its ends are limited to the line under
                // the point.
                const qreal x1 = line.cursorToX(std::max(start, line.textStart()));
                const qreal x2 = line.cursorToX(std::min(start + length, lineEnd));
                if (at.x() >= std::min(x1, x2) && at.x() <= std::max(x1, x2))
                    return {Part::link, p};
            }
        }
    }
    // The title, the date, plain text and blank space all count as the card itself.
    return {Part::card};
}

void NoteCardLayout::paint(QPainter *p, const QPoint &topLeft, bool pinned, bool focused) const
{
    p->save();
    p->translate(topLeft);
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset is half of the 1.5 px border of a pinned card, so that stroke stays within the
    // card's rectangle.
    path.addRoundedRect(QRectF(0.75, 0.75, m_width - 1.5, m_height - 1.5), 12, 12);
    p->fillPath(path, Qt::white);
    QColor border = AppColors::color(pinned ? kPinnedBorder : AppColors::border);
    qreal borderWidth = pinned ? 1.5 : 1;
    if (focused) {
        border = AppColors::color(AppColors::accent);
        borderWidth = 2;
    }
    p->setPen(QPen(border, borderWidth));
    p->drawPath(path);

    const QRect title = visual(m_title);
    const int titleLine = QFontMetrics(m_titleFont).lineSpacing();
    for (int i = 0; i < m_titleLines.size(); ++i)
        drawTextLine(p, QRect(title.left(), title.top() + i * titleLine, title.width(), titleLine), m_titleLines[i],
                     m_titleFont, AppColors::color(AppColors::darkSlate), m_direction);
    drawIcon(p, visual(m_pin), kPinIcon, AppColors::color(pinned ? kPinned : kUnpinned));

    if (m_text) {
        const QRect content = visual(m_content);
        // The layout's formats colour just the links; the rest of the text is drawn with this pen.
        p->setPen(AppColors::color(kContentColor));
        m_text->draw(p, content.topLeft());
        if (m_contentCut) {
            // After the last line's text, at its end in the paragraph's own direction.
            const QTextLine last = m_text->lineAt(m_text->lineCount() - 1);
            const QRectF drawn = last.naturalTextRect();
            const int ellipsis = QFontMetrics(m_contentFont).horizontalAdvance(QChar(0x2026));
            const qreal x = m_text->text().isRightToLeft() ? drawn.left() - ellipsis : drawn.right();
            const QRectF at(content.left() + x, content.top() + last.y(), ellipsis, last.height());
            p->setFont(m_contentFont);
            p->setPen(AppColors::color(kContentColor));
            p->drawText(at, Qt::AlignCenter, QString(QChar(0x2026)));
        }
    }

    const QRect date = visual(m_dateRect);
    // The stored date text is English ("05 Mar 2025, 02:07 PM") and keeps its order.
    const QString dateText = QFontMetrics(m_dateFont).elidedText(m_date, Qt::ElideRight, date.width());
    // The isolate marks are added after the elision; added before it, the closing mark could be
    // cut away with the end of the text.
    drawTextLine(p, date, kLeftToRightIsolate + dateText + kPopIsolate, m_dateFont,
                 AppColors::color(AppColors::hint), m_direction);
    drawIcon(p, visual(m_delete), AppIcons::deleteIcon, AppColors::color(AppColors::error));
    p->restore();
}

// ---- delegate ----------------------------------------------------------------------

NoteCardLayout NoteCardDelegate::layoutFor(const QModelIndex &index, int width, const QFont &font,
                                           Qt::LayoutDirection direction) const
{
    const auto *model = qobject_cast<const NotesListModel *>(index.model());
    // Stands in when the model is of another type or the row lies beyond the shown notes; the
    // result is an empty card with the untitled text.
    static const NoteModel none;
    const NoteModel &note = model && index.row() < model->shown().size() ? model->shown()[index.row()] : none;
    return NoteCardLayout(note, width, font, direction, m_untitled);
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The layout is built again for each painting. Its height matches the rectangle from
    // relayout() because width, font, direction and untitled text are the same there.
    const NoteCardLayout layout = layoutFor(index, option.rect.width(), option.font, option.direction);
    layout.paint(painter, option.rect.topLeft(), index.data(NotesListModel::pinnedRole).toBool(),
                 option.state & QStyle::State_HasFocus);
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Without a usable width in the option, the height is worked out for a card 180 wide.
    const int width = option.rect.width() > 0 ? option.rect.width() : 180;
    return {width, layoutFor(index, width, option.font, option.direction).height()};
}

// ---- view --------------------------------------------------------------------------

NoteCardsView::NoteCardsView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new NoteCardDelegate(this))
{
    setItemDelegate(m_delegate);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(SingleSelection);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::PointingHandCursor);
}

int NoteCardsView::columnWidth() const
{
    // The columns share what the side margins and the gap leave. The floor keeps the width
    // positive before the viewport has a real size.
    return std::max(40, (viewport()->width() - 2 * kMargin - kGap) / 2);
}

void NoteCardsView::doItemsLayout()
{
    // The base class lays out a plain list first. relayout() has to follow it, so that the card
    // positions and scroll range of the two columns are the ones that stay.
    QListView::doItemsLayout();
    relayout();
}

// The cards are placed at once, so their places are known as soon as the model changed.
void NoteCardsView::reset()
{
    QListView::reset();
    relayout();
}

void NoteCardsView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    relayout();
}

void NoteCardsView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    relayout();
}

void NoteCardsView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still there; place the cards once they are gone.
    QMetaObject::invokeMethod(this, &NoteCardsView::relayout, Qt::QueuedConnection);
}

void NoteCardsView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

// Places the cards by row parity: even rows in the first column, odd rows in the second. Each
// column has its own running top, so cards of unequal height leave no holes. If row 0 is 100 high
// and row 1 is 150, row 2 starts one gap below row 0 while row 1 still runs beside it.
void NoteCardsView::relayout()
{
    m_cards.clear();
    const int width = columnWidth();
    int tops[2] = {kMargin / 2, kMargin / 2};
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    m_cards.reserve(rows);
    // Holds everything besides the note's own text that affects a card's height. When one of these
    // changes, the stored heights are dropped; otherwise only new or edited texts are measured.
    const QString heightsKey = QString::number(width) + QLatin1Char('|') + font().key() + QLatin1Char('|')
                               + QString::number(int(layoutDirection())) + QLatin1Char('|') + m_delegate->untitled();
    if (heightsKey != m_heightsKey) {
        m_heights.clear();
        m_heightsKey = heightsKey;
    }
    const auto *notes = qobject_cast<const NotesListModel *>(model());
    for (int row = 0; row < rows; ++row) {
        const int column = row % 2;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QString key;
        if (notes && row < notes->shown().size()) {
            const NoteModel &note = notes->shown()[row];
            // The separator keeps "ab" with "c" apart from "a" with "bc". The date is left out
            // because its row has a fixed height, and notes with equal texts can share one entry.
            key = note.title.value_or(QString()) + QChar(0x1f) + note.content.value_or(QString());
        }
        // -1 means not measured yet. A model of another type gives no text for a key, so its cards
        // are measured every time.
        int height = notes ? m_heights.value(key, -1) : -1;
        if (height < 0) {
            height = m_delegate->layoutFor(index, width, font(), layoutDirection()).height();
            if (notes)
                m_heights.insert(key, height);
        }
        m_cards.append(QRect(kMargin + column * (width + kGap), tops[column], width, height));
        tops[column] += height + kGap;
    }
    // Has to be set before updateGeometries(), which takes the scroll range from it.
    m_contentHeight = std::max(tops[0], tops[1]) + kBottomRoom;
    updateGeometries();
    viewport()->update();
}

void NoteCardsView::updateGeometries()
{
    // Calls past QListView on purpose: its version would set the scroll bars from its own list
    // layout instead of from m_contentHeight.
    QAbstractItemView::updateGeometries();
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    horizontalScrollBar()->setRange(0, 0);
}

int NoteCardsView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect NoteCardsView::visualRect(const QModelIndex &index) const
{
    // Between a removal and the queued relayout(), m_cards can hold more rows than the model.
    // Loops over m_cards then get an invalid index for the extra rows, and the empty rectangle
    // returned here makes them skip those.
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    // m_cards holds unscrolled, left-to-right positions. Scrolling is applied first, then
    // mirroring: in a viewport 400 wide a card at left 12 with width 182 moves to 400 - 12 - 182 =
    // 206.
    QRect r = m_cards[index.row()].translated(0, -verticalOffset());
    if (layoutDirection() == Qt::RightToLeft)
        r.moveLeft(viewport()->width() - r.left() - r.width());
    return r;
}

QModelIndex NoteCardsView::indexAt(const QPoint &point) const
{
    if (!model())
        return {};
    for (int row = 0; row < m_cards.size(); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (visualRect(index).contains(point))
            return index;
    }
    return {};
}

QList<int> NoteCardsView::columnRows(int column) const
{
    QList<int> rows;
    // Compared with the stored, unmirrored positions, so column 0 is the one on the right in a
    // right-to-left interface.
    const int left = kMargin + column * (columnWidth() + kGap);
    for (int row = 0; row < m_cards.size(); ++row)
        if (m_cards[row].left() == left)
            rows.append(row);
    std::sort(rows.begin(), rows.end(), [this](int a, int b) { return m_cards[a].top() < m_cards[b].top(); });
    return rows;
}

NoteCardLayout NoteCardsView::layoutOf(int row) const
{
    // Needs a model and a row within it; the callers check both. The layout is built anew with the
    // width, font and direction used by relayout(), so its parts lie where they were painted.
    return m_delegate->layoutFor(model()->index(row, 0, rootIndex()), columnWidth(), font(), layoutDirection());
}

QRect NoteCardsView::partRect(int row, NoteCardLayout::Part part, int piece) const
{
    if (!model() || row < 0 || row >= m_cards.size())
        return {};
    const QRect card = visualRect(model()->index(row, 0, rootIndex()));
    const QRect r = layoutOf(row).partRect(part, piece);
    // A part that does not exist stays null; moving it by the card's corner would make it look
    // like a position.
    return r.isNull() ? QRect() : r.translated(card.topLeft());
}

void NoteCardsView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect r = visualRect(index);
    if (!r.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    // r is relative to the viewport, so adding its edge to the scroll value gives a position in
    // the content. With the bar at 500 and the card's top at -40, the target is 460 less one gap.
    // The scroll bar itself limits the value to its range.
    if (hint == PositionAtTop || (hint == EnsureVisible && r.top() < 0))
        bar->setValue(bar->value() + r.top() - kGap);
    else if (hint == PositionAtBottom || (hint == EnsureVisible && r.bottom() > viewport()->height()))
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + kGap);
    else if (hint == PositionAtCenter)
        bar->setValue(bar->value() + r.center().y() - viewport()->height() / 2);
}

void NoteCardsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    for (int row = 0; row < m_cards.size(); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const QRect r = visualRect(index);
        if (!r.intersects(area))
            continue;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = r;
        option.direction = layoutDirection();
        // The prepared option describes the view as a whole. The flag is cleared first and set for
        // the current card alone, since the delegate draws its focus border from it.
        option.state &= ~QStyle::State_HasFocus;
        if (index == currentIndex() && hasFocus())
            option.state |= QStyle::State_HasFocus;
        m_delegate->paint(&painter, option, index);
    }
}

void NoteCardsView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    const int row = index.row();
    // The layout expects coordinates relative to the card, so the card's scrolled and mirrored
    // corner is subtracted first.
    const NoteCardLayout::Hit hit = layoutOf(row).hitTest(pos - visualRect(index).topLeft());
    switch (hit.part) {
    case NoteCardLayout::Part::pin: Q_EMIT pinRequested(row); break;
    case NoteCardLayout::Part::remove: Q_EMIT deleteRequested(row); break;
    case NoteCardLayout::Part::link: Q_EMIT linkActivated(row, hit.piece); break;
    case NoteCardLayout::Part::card: Q_EMIT openRequested(row); break;
    case NoteCardLayout::Part::none: break;
    }
}

void NoteCardsView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Q_EMIT openRequested(current.row());
            return;
        case Qt::Key_Delete:
            Q_EMIT deleteRequested(current.row());
            return;
        case Qt::Key_Menu:
            // A key press has no pointer position, so the menu is requested at the middle of the
            // card.
            Q_EMIT menuRequested(current.row(), viewport()->mapToGlobal(visualRect(current).center()));
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void NoteCardsView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        // Makes the card current first, so that the highlighted card is the one the menu acts on.
        setCurrentIndex(index);
        Q_EMIT menuRequested(index.row(), event->globalPos());
    }
}

QModelIndex NoteCardsView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return {};
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int next = row;
    switch (action) {
    // Rows alternate between the columns, so a step of two stays in the same column and a page
    // step of six passes three cards. The clamp at the end limits the result: Up from row 1 gives
    // -1 and ends at row 0.
    case MoveUp: next = row - 2; break;
    case MoveDown: next = row + 2; break;
    // In a mirrored layout the following row lies to the left, so the arrows follow what the user
    // sees rather than the row order.
    case MoveLeft: next = rtl ? row + 1 : row - 1; break;
    case MoveRight: next = rtl ? row - 1 : row + 1; break;
    case MoveNext: next = row + 1; break;
    case MovePrevious: next = row - 1; break;
    case MoveHome: next = 0; break;
    case MoveEnd: next = rows - 1; break;
    case MovePageUp: next = row - 6; break;
    case MovePageDown: next = row + 6; break;
    }
    // Without a current card, whichever key was pressed goes to the first card.
    if (!currentIndex().isValid())
        next = 0;
    return model()->index(std::clamp(next, 0, rows - 1), 0, rootIndex());
}

void NoteCardsView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags)
{
    // Only the first card that meets the area is selected, in keeping with the single-selection
    // mode. If the area meets no card, the selection stays as it was.
    const QRect area = rect.normalized();
    for (int row = 0; row < m_cards.size(); ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (visualRect(index).intersects(area)) {
            selectionModel()->select(index, flags);
            return;
        }
    }
}

QRegion NoteCardsView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

} // namespace vk
