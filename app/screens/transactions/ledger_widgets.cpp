/*
 * Builds a borderless tool button whose icon is a single glyph of the icon font, set as its text.
 */
#include "app/screens/transactions/ledger_widgets.h"

#include "app/theme/app_fonts.h"

#include <QToolButton>

namespace vk {

QToolButton *slateIconButton(const QString &objectName, char16_t icon, int pixelSize, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setFont(AppFonts::iconFont(pixelSize));
    // One UTF-16 unit, so icon can't be a code point above U+FFFF.
    button->setText(QString(QChar(icon)));
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { color: #64748B; background: transparent; border: none; }"));
    return button;
}

} // namespace vk
