/*
 * Draws text over several lines and cuts the last permitted one with an ellipsis. lines() does the
 * breaking and cutting, and heightForWidth(), isElided(), lineLayout() and paintEvent() all rely
 * on it, so measured and painted lines agree for the same width. layoutOf() then sets one finished
 * line in the widget's direction and alignment. Nothing is cached: the lines are computed anew on
 * each call from the text, font, direction and line limit.
 */
#include "app/widgets/elided_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace vk {

namespace {

// Assistive tools read the whole text, not the cut lines, as a static text.
class ElidedLabelAccessible : public QAccessibleWidget {
public:
    explicit ElidedLabelAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        // An accessible name set on the widget wins; the label's text fills in when there is none.
        if (t == QAccessible::Name && own.isEmpty())
            return static_cast<const ElidedLabel *>(widget())->text();
        return own;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    // The name must match the class with its namespace, as its meta-object reports it. Null leaves
    // other objects to other factories.
    if (className == QLatin1String("vk::ElidedLabel") && object && object->isWidgetType())
        return new ElidedLabelAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    // A static initialiser runs once, so the factory is installed with the first label and not
    // again for later ones.
    static const bool registered = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(registered);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and wrapped text would not get the
    // height it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ElidedLabel::setMaxLines(int lines)
{
    // Zero means no limit, and negative values are treated as zero.
    m_maxLines = std::max(0, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    lines(textWidth(), &elided);
    return elided;
}

// Breaks the text to the width and returns the lines as they are to be drawn. Empty text or a
// width of zero or less gives an empty list, with elided set to false.
QStringList ElidedLabel::lines(int width, bool *elided) const
{
    if (elided)
        *elided = false;
    QStringList out;
    if (m_text.isEmpty() || width <= 0)
        return out;
    QString text = m_text;
    // QTextLayout breaks lines at this separator, not at a newline. One character replaces one, so
    // positions stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font());
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // out holds the lines finished so far: with a limit of 2 this turns true when one line is
        // in it.
        const bool lastAllowed = m_maxLines > 0 && out.size() + 1 == m_maxLines;
        const bool moreAfter = start + line.textLength() < text.size();
        if (lastAllowed && moreAfter) {
            // The rest of this paragraph goes on this line, cut to fit; later
            // paragraphs are not pulled up into it.
            const qsizetype breakAt = text.indexOf(QChar::LineSeparator, start);
            const QString paragraph =
                text.mid(start, breakAt < 0 ? -1 : breakAt - start).trimmed();
            const bool laterText = breakAt >= 0 && !text.mid(breakAt + 1).trimmed().isEmpty();
            // The ellipsis also marks paragraphs left out below: "One\nTwo" with a limit of 1
            // gives "One…", although "One" fits by itself. elidedText() then shortens the result
            // if it is too wide.
            const QString shown = laterText ? paragraph + QChar(0x2026) : paragraph;
            out.append(metrics.elidedText(shown, Qt::ElideRight, width));
            if (elided)
                *elided = true;
            break;
        }
        // The separator and outer spaces go, so they cannot shift a centred or right-aligned line.
        out.append(text.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return out;
}

int ElidedLabel::textWidth() const
{
    return contentsRect().width();
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // The given width includes the margins, which lines() must not count. Empty text still takes
    // the height of one line.
    const int count = std::max<qsizetype>(1, lines(width - m.left() - m.right()).size());
    return count * fontMetrics().height() + m.top() + m.bottom();
}

QSize ElidedLabel::sizeHint() const
{
    int natural = 0;
    const QStringList parts = m_text.split(QLatin1Char('\n'));
    for (const QString &part : parts)
        natural = std::max(natural, fontMetrics().horizontalAdvance(part));
    // Room for the ellipsis that ends a last line cut at a line break.
    if (m_maxLines > 0 && parts.size() > m_maxLines)
        natural += fontMetrics().horizontalAdvance(QChar(0x2026));
    const QMargins m = contentsMargins();
    // The spare pixel covers fractions lost in whole-number metrics, which could otherwise wrap a
    // line that just fits. Text 600 wide is held to 480 and wraps, and the height below is
    // computed for that same width.
    natural = std::min(natural + 1, 480) + m.left() + m.right();
    return {natural, heightForWidth(std::max(natural, 1))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Small on purpose of layout: the label may shrink to two ellipses, since longer text can be
    // cut or wrapped.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, fontMetrics().height()};
}

std::unique_ptr<QTextLayout> ElidedLabel::lineLayout(int index) const
{
    const QStringList drawn = lines(textWidth());
    if (index < 0 || index >= drawn.size())
        return nullptr;
    return layoutOf(drawn.at(index));
}

std::unique_ptr<QTextLayout> ElidedLabel::layoutOf(const QString &lineText) const
{
    auto layout = std::make_unique<QTextLayout>(lineText, font());
    QTextOption option;
    // The line was already broken and cut by lines(), so it must not wrap a second time.
    option.setWrapMode(QTextOption::NoWrap);
    // The paragraph runs in the layout's direction; left alone, a line that starts
    // with a Latin word would be laid out left to right in an Arabic screen.
    option.setTextDirection(layoutDirection());
    // Turns left into right for a right-to-left layout and marks the result as absolute, so the
    // text layout does not mirror it again.
    option.setAlignment(QStyle::visualAlignment(layoutDirection(),
                                                m_alignment & Qt::AlignHorizontal_Mask));
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(textWidth());
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    const QStringList drawn = lines(textWidth());
    const qsizetype count = drawn.size();
    if (count == 0)
        return;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int lineHeight = fontMetrics().height();
    const int total = lineHeight * int(count);
    const QRect area = contentsRect();
    int top = area.top();
    // Without either flag the block starts at the top. Centred, two lines of 16 in an area 60 high
    // start (60 - 32) / 2 = 14 down.
    if (m_alignment & Qt::AlignVCenter)
        top += (area.height() - total) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top += area.height() - total;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<QTextLayout> layout = layoutOf(drawn.at(i));
        if (layout->lineCount() > 0) {
            // A line with glyphs from a fallback font can be taller than the row. It is centred on
            // the row, so 18 in a row of 16 starts 1 higher and the spacing stays even.
            const qreal gap = (lineHeight - layout->lineAt(0).height()) / 2.0;
            layout->draw(&painter, QPointF(area.left(), top + gap));
        }
        top += lineHeight;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // Both changes can alter the line breaks and the hints, so the parent layout has to ask for
    // the sizes again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace vk
