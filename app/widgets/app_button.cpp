#include "app/widgets/app_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace vk {

AppButton::AppButton(const QString &label, QWidget *parent)
    : QPushButton(parent)
{
    setLabel(label);
}

void AppButton::setLabel(const QString &label)
{
    m_label = label;
    setText(buttonText(label));
    // The text holds "&&" where the label has "&": name the button by the label.
    setAccessibleName(label);
}

QString AppButton::buttonText(const QString &label)
{
    QString text = label;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QSize AppButton::minimumSizeHint() const
{
    const QSize full = sizeHint();
    // Room for a few letters and the "…".
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("MMM…")) + 2 * 16;
    return {std::min(full.width(), few), full.height()};
}

void AppButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!option.text.isEmpty()) {
        const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const int icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
        const int room = contents.width() - icon;
        const QFontMetrics metrics(font());
        if (metrics.horizontalAdvance(option.text) > room) {
            // Cut the label as shown; "&&" stays one "&".
            option.text = buttonText(metrics.elidedText(m_label, Qt::ElideRight, std::max(0, room)));
        }
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace vk
