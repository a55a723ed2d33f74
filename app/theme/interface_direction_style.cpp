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
    // alignment into that side; its leading side is the interface's instead, and a
    // wrapped label also runs in the interface's direction.
    const auto *label = qobject_cast<const QLabel *>(widget);
    const Qt::LayoutDirection direction = widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
    const Qt::LayoutDirection own = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const bool oneSide = bool(flags & Qt::AlignLeft) != bool(flags & Qt::AlignRight);
    if (label && own != direction && oneSide && !(label->alignment() & Qt::AlignAbsolute))
        flags ^= Qt::AlignLeft | Qt::AlignRight;
    if ((flags & Qt::TextWordWrap) && (label || !(flags & forced))) {
        flags &= ~forced;
        flags |= direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

} // namespace vk
