#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace vk {

class AppLang;

// The theme of one interface language. Only the font depends on the language.
struct AppThemeData {
    QString languageCode;
    // The family the language asks for ("HindSiliguri", "HindHindi", "ArabicFont"),
    // empty for the default family.
    QString fontFamily;
    // The 14 px base font: the language's bundled family, then the fallback chain.
    QFont font;
    QPalette palette;
    QString styleSheet;
    Qt::LayoutDirection direction = Qt::LeftToRight;
};

// Widgets pick their styled look with the dynamic property "vkRole":
//   "screen" (screen background; a plain QWidget also needs Qt::WA_StyledBackground), "card", "fab", "bottomNav", "bottomNavItem"
//   (a TabButton; vkSelected marks the tab shown), "textButton" (a flat QPushButton in the accent),
//   "title" (the title of a title bar), "muted" (#64748B text).
// Plain QPushButtons are the raised buttons; QLineEdit and friends are the fields.
class AppTheme {
public:
    // The theme for "en", "bn", "ar" or "hi"; any other code gets the "en" theme.
    static AppThemeData lightThemeFor(const QString &languageCode);

    // Puts the theme of the language on the whole application: style, palette,
    // font, style sheet and layout direction (right to left for Arabic).
    static void apply(QApplication &app, const QString &languageCode);
    // The same, leaving the registration of the bundled fonts to a later
    // `AppFonts::ensureLoaded` (the start-up does it while it waits for the database).
    static void applyBeforeFonts(QApplication &app, const QString &languageCode);
    // Applies the theme of lang now and again after every language change.
    static void follow(QApplication &app, AppLang &lang);

    static constexpr int kBaseFontPixels = 14;
};

} // namespace vk
