/*
 * Paints a single character centred in a fixed square, reading code point, size, colour and family
 * from its fields at each paint; a code point of 0 paints nothing.
 */
#include "app/widgets/icon_glyph.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"

#include <QPainter>

namespace vk {

IconGlyph::IconGlyph(char16_t codePoint, int pixelSize, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_codePoint(codePoint)
    , m_pixelSize(pixelSize)
    , m_color(color)
{
    setFixedSize(pixelSize, pixelSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyph::setCodePoint(char16_t codePoint)
{
    m_codePoint = codePoint;
    update();
}

void IconGlyph::setGlyphFamily(const QString &family)
{
    m_family = family;
    update();
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    if (!m_codePoint)
        return;
    QPainter painter(this);
    QFont font = AppFonts::iconFont(m_pixelSize);
    // A family set by the caller replaces the icon font altogether, so the pixel size has to be
    // set again.
    if (!m_family.isEmpty()) {
        font = QFont(m_family);
        font.setPixelSize(m_pixelSize);
    }
    painter.setFont(font);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, AppIcons::text(m_codePoint));
}

} // namespace vk
