#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vk {

// One glyph of the icon font, painted in a colour. It is decoration: assistive
// tools get no text from it (a label would read out the private-use code point).
class IconGlyph : public QWidget {
    Q_OBJECT

public:
    IconGlyph(char16_t codePoint, int pixelSize, const QColor &color, QWidget *parent = nullptr);

    char16_t codePoint() const { return m_codePoint; }
    void setCodePoint(char16_t codePoint);
    // Another family than the icon font (brand marks), at the same pixel size.
    void setGlyphFamily(const QString &family);

    QSize sizeHint() const override { return {m_pixelSize, m_pixelSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char16_t m_codePoint;
    int m_pixelSize;
    QColor m_color;
    QString m_family;
};

} // namespace vk
