/*
 * Checks that each interface language gets a bundled font that can draw its texts, and that
 * applying a theme sets direction, font and control shapes. The font tests compare the family
 * asked for with the one Qt really resolves, because Qt silently substitutes another font when a
 * family is missing. They call ensureLoaded first, so that the bundled families are registered
 * before any lookup. Tests that apply a theme change the whole application and leave it in
 * English.
 */
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme.h"
#include "app/utils/lang/lang_table.h"
#include "tests/widgets/widget_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QRawFont>
#include <QSpinBox>
#include <QStyle>

#include <gtest/gtest.h>

namespace vk {
namespace {

struct LanguageFont {
    const char *code;
    const char *familyName; // what the screens ask for
    const char *bundled;    // the bundled family behind it
};

// English has no family name of its own, so its theme carries an empty fontFamily while the font
// still resolves to Noto Sans.
constexpr LanguageFont kLanguages[] = {
    {"en", "", "Noto Sans"},
    {"bn", "HindSiliguri", "Noto Sans Bengali UI"},
    {"hi", "HindHindi", "Noto Sans Devanagari UI"},
    {"ar", "ArabicFont", "Noto Sans Arabic UI"},
};

TEST(ThemeTest, EachLanguageResolvesItsFamilyToTheBundledFont)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    for (const auto &lang : kLanguages) {
        const QString code = QLatin1String(lang.code);
        const AppThemeData theme = AppTheme::lightThemeFor(code);
        EXPECT_EQ(theme.fontFamily, QLatin1String(lang.familyName)) << lang.code;
        // QFontInfo reports the font actually matched, whereas QFont::family() would just repeat
        // the request.
        const QString resolved = QFontInfo(theme.font).family();
        EXPECT_EQ(resolved, QLatin1String(lang.bundled)) << lang.code;
        EXPECT_TRUE(AppFonts::bundledFamilies().contains(resolved)) << lang.code;
        // An empty name would ask Qt for its default font and prove nothing about the bundled one,
        // so English is left out.
        if (!theme.fontFamily.isEmpty()) {
            // Asking by the family name alone finds the same bundled font.
            EXPECT_EQ(QFontInfo(QFont(theme.fontFamily)).family(), QLatin1String(lang.bundled))
                << lang.code;
        }
    }
}

TEST(ThemeTest, OnlyTheFontDiffersBetweenLanguagesAndUnknownCodesGetEnglish)
{
    const AppThemeData en = AppTheme::lightThemeFor(QStringLiteral("en"));
    // Palette, style sheet and pixel size must match exactly, so a language switch can change
    // letter shapes without altering colours or text size.
    for (const char *code : {"bn", "hi", "ar"}) {
        const AppThemeData other = AppTheme::lightThemeFor(QLatin1String(code));
        EXPECT_EQ(other.palette, en.palette) << code;
        EXPECT_EQ(other.styleSheet, en.styleSheet) << code;
        EXPECT_EQ(other.font.pixelSize(), en.font.pixelSize()) << code;
        EXPECT_NE(other.font.families(), en.font.families()) << code;
    }
    // Codes are matched exactly. "EN" is not folded to lower case and "bn-BD" is not cut down to
    // "bn"; both get the English theme, including its left-to-right direction.
    for (const char *code : {"fr", "", "EN", "bn-BD"}) {
        const AppThemeData fallback = AppTheme::lightThemeFor(QLatin1String(code));
        EXPECT_EQ(fallback.languageCode, QStringLiteral("en")) << code;
        EXPECT_EQ(fallback.font.families(), en.font.families()) << code;
        EXPECT_EQ(fallback.direction, Qt::LeftToRight) << code;
    }
}

TEST(ThemeTest, EveryLanguageCanDrawLatinTextAndEverySeedCurrencySymbol)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    const QString samples = QStringLiteral(
        "Aa Zz 0123456789 ؋ ৳ ₹ ₨ ﷼ د.إ £ $ € د.ك RM S$ ¥ ₩ ฿ ₫ Rp ₱ A$ NZ$ C$ CHF kr ₺ E£ ₦ "
        "KSh R R$ MX$ HK$ NT$ Rs K ៛ BD JD IQD ₽ zł Kč Ft lei ₪ Rf Nu B$");
    for (const auto &lang : kLanguages) {
        const QStringList families = AppFonts::familiesFor(QLatin1String(lang.code));
        // Each family in the language's list is opened by itself with merging off. Otherwise Qt
        // could fill gaps from other installed fonts, and a missing glyph would go unnoticed.
        QList<QRawFont> fonts;
        for (const QString &family : families) {
            QFont f;
            f.setFamilies({family});
            f.setStyleStrategy(QFont::NoFontMerging);
            fonts.append(QRawFont::fromFont(f));
        }
        // Going through single QChars works because every sample fits in one UTF-16 unit. A symbol
        // above U+FFFF would be split into two surrogates, which no font covers on their own.
        for (const QChar ch : samples) {
            if (ch.isSpace())
                continue;
            // One font of the list is enough, since the families are used together as fallbacks
            // for one another.
            const bool covered = std::any_of(fonts.cbegin(), fonts.cend(), [ch](const QRawFont &f) {
                return f.supportsCharacter(ch);
            });
            EXPECT_TRUE(covered) << lang.code << " lacks U+" << std::hex << int(ch.unicode());
        }
    }
}

TEST(ThemeTest, EveryTextOfTheTableIsDrawnWithTheBundledFonts)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    for (const auto &language : kLanguages) {
        QList<QRawFont> fonts;
        for (const QString &family : AppFonts::familiesFor(QLatin1String(language.code))) {
            QFont f;
            f.setFamilies({family});
            f.setStyleStrategy(QFont::NoFontMerging);
            const QRawFont raw = QRawFont::fromFont(f);
            // Stops the test if a family resolves to a font outside the bundle; the coverage found
            // below would then depend on what the machine has installed.
            ASSERT_TRUE(AppFonts::bundledFamilies().contains(raw.familyName())) << qPrintable(family);
            fonts.append(raw);
        }
        // The table has a row for each key and a column for each language, so a single column is
        // walked from top to bottom.
        const int column = lang::languageIndex(QString::fromLatin1(language.code));
        for (qsizetype row = 0; row < lang::keyCount(); ++row) {
            const QString text = lang::textAt(row, column).toString();
            // UCS-4 gives whole characters, so one stored as a surrogate pair is looked up once by
            // its real code point.
            for (const char32_t ch : text.toUcs4()) {
                // Format characters such as U+200E or the zero-width joiner steer layout and draw
                // nothing themselves, so a font without them is no loss.
                if (QChar::isSpace(ch) || QChar::category(ch) == QChar::Other_Format)
                    continue;
                const bool covered = std::any_of(fonts.cbegin(), fonts.cend(), [ch](const QRawFont &f) {
                    return f.supportsCharacter(ch);
                });
                EXPECT_TRUE(covered) << language.code << " " << qPrintable(lang::keyAt(row).toString())
                                     << " lacks U+" << std::hex << uint(ch);
            }
        }
    }
}

TEST(ThemeTest, IconsAreDrawnWithTheBundledIconFont)
{
    ASSERT_TRUE(AppFonts::ensureLoaded());
    // The desktop's own copies of the icon font (this machine has three) must never
    // stand in for the bundled one.
    const QRawFont raw = QRawFont::fromFont(AppFonts::iconFont(24));
    EXPECT_EQ(raw.familyName(), AppFonts::iconFamily());
    EXPECT_TRUE(AppFonts::bundledFamilies().contains(raw.familyName()));
    // These code points lie in Unicode's Private Use Area, where ordinary text fonts have no
    // agreed glyphs, so the icon font itself has to contain them.
    for (const char32_t icon : {0xe90du, 0xe14bu, 0xe8e8u})
        EXPECT_TRUE(raw.supportsCharacter(icon)) << std::hex << uint(icon);
    // The raw font and the font matching that widgets go through are separate lookups, so both
    // have to end at the same family.
    EXPECT_EQ(QFontInfo(AppFonts::iconFont(24)).family(), AppFonts::iconFamily());
}

TEST(ThemeTest, ApplyingArabicTurnsTheLayoutRightToLeft)
{
    AppTheme::apply(*qApp, QStringLiteral("ar"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans Arabic UI"));
    // Besides restoring the application for later tests, this checks that the switch can be
    // reversed: direction and font must both come back.
    AppTheme::apply(*qApp, QStringLiteral("en"));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans"));
}

TEST(ThemeTest, DocumentFontAssetsMapToBundledFiles)
{
    for (const char *asset : {"assets/fonts/HindSiliguri-Regular.ttf", "assets/fonts/HindSiliguri-Bold.ttf",
                              "assets/fonts/Hind-Regular.ttf", "assets/fonts/Hind-Bold.ttf",
                              "assets/fonts/Amiri-Regular.ttf", "assets/fonts/Amiri-Bold.ttf",
                              "Helvetica", "Helvetica-Bold"}) {
        // The mapping accepts font asset paths and the bare Helvetica names alike. A non-empty
        // path isn't enough, so the file is also opened as a font.
        const QString path = AppFonts::assetFontPath(QLatin1String(asset));
        ASSERT_FALSE(path.isEmpty()) << asset;
        EXPECT_TRUE(QRawFont(path, 12).isValid()) << asset;
    }
    // An unknown asset gives an empty path, not a substitute font, so a caller can tell that
    // nothing was found.
    EXPECT_TRUE(AppFonts::assetFontPath(QStringLiteral("assets/fonts/Nope.ttf")).isEmpty());
}

TEST(ThemeTest, DropDownsAndSpinBoxesAreEachOneRoundedBoxInBothDirections)
{
    // One theme serves both directions because the style sheet doesn't vary by language; the
    // direction is set on the window alone.
    AppTheme::apply(*qApp, QStringLiteral("en"));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget window;
        window.setLayoutDirection(direction);
        window.resize(320, 100);
        // Both boxes are children of the window, which deletes them at the end of each pass.
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("All"), QStringLiteral("Receivable")});
        combo->setGeometry(20, 10, 240, 40);
        auto *spin = new QSpinBox(&window);
        spin->setGeometry(20, 56, 120, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        // Sampled at (4, 4), clear of both boxes, which start at x = 20 and y = 10. A square box
        // would paint its own colour or border one pixel inside its corners, where this ground
        // colour is expected.
        const QColor ground = shot.pixelColor(4, 4);
        // The list type is spelled out because combo and spin are pointers to different classes,
        // from which no common type would be deduced.
        for (QWidget *box : std::initializer_list<QWidget *>{combo, spin}) {
            const QRect r = box->geometry();
            const std::string what = box->metaObject()->className() + std::string(direction == Qt::RightToLeft ? " rtl" : " ltr");
            // Outside the rounded corners lies the window's ground.
            for (const QPoint corner : {r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1),
                                        r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1)})
                EXPECT_EQ(shot.pixelColor(corner), ground) << what << " corner " << corner.x() << "," << corner.y();
            // The arrows stand inside the box, at its end.
            const QRect endArea = QStyle::visualRect(direction, r, QRect(r.right() - 30, r.top() + 4, 26, r.height() - 8));
            const test::Ink arrow = test::inkOf(shot.copy(endArea));
            EXPECT_GE(arrow.contrast, 3.0) << what;
        }
    }
}

} // namespace
} // namespace vk
