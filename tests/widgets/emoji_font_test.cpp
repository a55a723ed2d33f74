#include "app/theme/app_fonts.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace vk {
namespace {

// Joined emoji sequences draw as the one picture the colour font has for them, in
// every language's font, not as a box per person.
TEST(EmojiFont, JoinedSequencesLayOutAsOneColourGlyph)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    struct Case {
        const char *name;
        const char16_t *text;
    };
    const Case cases[] = {{"family", u"👨\u200D👩\u200D👧"},
                          {"technologist", u"👩\u200D💻"},
                          {"flag", u"🇧🇩"},
                          {"skin tone", u"👍🏽"},
                          {"single", u"😀"}};
    for (const char *lang : {"en", "bn", "hi", "ar"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(lang) + " " + c.name);
            QTextLayout layout(QString::fromUtf16(c.text), AppFonts::font(QLatin1String(lang), 16));
            layout.beginLayout();
            layout.createLine().setLineWidth(1000);
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            qsizetype glyphs = 0;
            for (const QGlyphRun &run : runs)
                glyphs += run.glyphIndexes().size();
            ASSERT_EQ(runs.size(), 1);
            EXPECT_EQ(glyphs, 1);
            EXPECT_EQ(runs.first().rawFont().familyName(), QStringLiteral("Noto Color Emoji"));
            const quint32 glyph = runs.first().glyphIndexes().value(0);
            EXPECT_NE(glyph, 0u); // not the missing-glyph box
        }
    }
    // Drawn in colour, as a picture, not as an outline in the pen's black (the
    // font draws its families as grey figures, so another sequence shows it).
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(AppFonts::font(QStringLiteral("en"), 20));
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf16(u"👩\u200D💻"));
    }
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
        }
    EXPECT_GT(coloured, 50);
}

} // namespace
} // namespace vk
