#include "app/theme/interface_direction_style.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>

namespace vk {

InterfaceDirectionStyle::InterfaceDirectionStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("vkInterfaceDirectionStyle"));
}

void InterfaceDirectionStyle::drawItemText(QPainter *painter, const QRect &rect, int flags,
                                           const QPalette &palette, bool enabled, const QString &text,
                                           QPalette::ColorRole textRole) const
{
    const int forced = Qt::TextForceLeftToRight | Qt::TextForceRightToLeft;
    QWidget *widget = nullptr;
    if (QPaintDevice *device = painter ? painter->device() : nullptr;
        device && device->devType() == QInternal::Widget)
        widget = static_cast<QWidget *>(device);
    // A label forces the direction of its text's first letter and turns a leading
    // alignment into that side; a wrapped label takes the interface's instead.
    const bool label = qobject_cast<QLabel *>(widget) != nullptr;
    if ((flags & Qt::TextWordWrap) && (label || !(flags & forced))) {
        const Qt::LayoutDirection direction =
            widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
        const Qt::LayoutDirection own = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const bool oneSide = bool(flags & Qt::AlignLeft) != bool(flags & Qt::AlignRight);
        if (label && own != direction && oneSide)
            flags ^= Qt::AlignLeft | Qt::AlignRight;
        flags &= ~forced;
        flags |= direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

} // namespace vk
