#include "app/widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

namespace vk {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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
}

void ElidedLabel::setMaxLines(int lines)
{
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
    lines(width(), &elided);
    return elided;
}

QStringList ElidedLabel::lines(int width, bool *elided) const
{
    if (elided)
        *elided = false;
    QStringList out;
    if (m_text.isEmpty() || width <= 0)
        return out;
    QString text = m_text;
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
        const bool lastAllowed = m_maxLines > 0 && out.size() + 1 == m_maxLines;
        const bool moreAfter = start + line.textLength() < text.size();
        if (lastAllowed && moreAfter) {
            // The rest of the text goes on this line, cut to fit.
            QString rest = text.mid(start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            out.append(metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
            if (elided)
                *elided = true;
            break;
        }
        out.append(text.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return out;
}

int ElidedLabel::heightForWidth(int width) const
{
    const int count = std::max<qsizetype>(1, lines(width).size());
    return count * fontMetrics().height();
}

QSize ElidedLabel::sizeHint() const
{
    int natural = 0;
    for (const QString &part : m_text.split(QLatin1Char('\n')))
        natural = std::max(natural, fontMetrics().horizontalAdvance(part));
    natural = std::min(natural + 1, 480);
    return {natural, heightForWidth(std::max(natural, 1))};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 2, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    const QStringList drawn = lines(width());
    if (drawn.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int lineHeight = fontMetrics().height();
    const int total = lineHeight * drawn.size();
    int top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - total) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - total;
    const Qt::Alignment horizontal = QStyle::visualAlignment(
        layoutDirection(), m_alignment & Qt::AlignHorizontal_Mask);
    // The paragraph runs in the layout's direction; left alone, a line that starts
    // with an Arabic sign would be laid out right to left in an English screen.
    const int direction = layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft
                                                               : Qt::TextForceLeftToRight;
    for (const QString &line : drawn) {
        painter.drawText(QRect(0, top, width(), lineHeight),
                         int(horizontal | Qt::AlignVCenter) | direction, line);
        top += lineHeight;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace vk
