#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace vk::test {

// True when datum, found in line, is drawn left to right in its own order (each
// character to the right of the one before) when line is laid out as a paragraph
// of the given direction, as labels, buttons and the statement lay out theirs.
inline bool drawnInItsOwnOrder(const QString &line, const QString &datum, Qt::LayoutDirection paragraph)
{
    const qsizetype at = line.indexOf(datum);
    if (at < 0 || datum.size() < 2)
        return false;
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(paragraph);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine text = layout.createLine();
    text.setLineWidth(1e6);
    layout.endLayout();
    qreal previous = text.cursorToX(int(at));
    for (qsizetype i = at + 1; i < at + datum.size(); ++i) {
        const qreal x = text.cursorToX(int(i));
        if (x <= previous)
            return false;
        previous = x;
    }
    return true;
}

} // namespace vk::test
