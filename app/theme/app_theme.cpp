/*
 * Builds the look of the application for one interface language and puts it on the QApplication.
 * Control runs from follow(), which applies the theme and repeats that on each language change,
 * through apply(), which registers the fonts, to applyBeforeFonts(), which sets what
 * lightThemeFor() has put together. Colours come from AppColors and font families from AppFonts.
 * The style sheet is built once and shared by all languages, and a property on the application
 * records that the style is already in place.
 */
#include "app/theme/app_theme.h"

#include "app/providers/app_lang.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/interface_direction_style.h"
#include "app/widgets/control_habits.h"

#include <QApplication>
#include <QStyle>

namespace vk {

namespace {

// HexRgb leaves out the alpha byte: 0xFF6366F1 becomes "#6366F1". A translucent colour such as the
// scrim would turn opaque here.
QString hex(QRgb rgb)
{
    return QColor::fromRgba(rgb).name(QColor::HexRgb).toUpper();
}

// Qt style sheets have no variables, so the template carries @ tokens that are replaced as plain
// text. Selectors write vk::AppTitleBar as vk--AppTitleBar, since a double colon introduces a
// subcontrol.
QString buildStyleSheet()
{
    // Border and padding of a field must add up to the same size with and without focus, or its
    // text would jump: 1 + 7 = 2 + 6 = 8 px vertically and 1 + 11 = 2 + 10 = 12 px horizontally.
    QString css = QStringLiteral(R"(
QWidget[vkRole="screen"] { background: @BG; }
vk--AppTitleBar { background: @ACCENT; }
vk--AppTitleBar QLabel, vk--AppTitleBar vk--ElidedLabel { color: white; background: transparent; }
vk--AppTitleBar QToolButton { color: white; background: transparent; border: none; padding: 4px; }
QLabel[vkRole="title"] { font-size: 18px; font-weight: bold; }
QLabel[vkRole="muted"], vk--ElidedLabel[vkRole="muted"] { color: @SLATE; }
QFrame[vkRole="card"] { background: white; border: 1px solid @BORDER; border-radius: 16px; margin: 6px 16px; }
QPushButton { background: @ACCENT; color: white; border: none; border-radius: 14px;
              min-height: 52px; padding: 0px 16px; font-size: 16px; font-weight: bold; }
QPushButton:pressed { background: #4F46E5; }
QPushButton:disabled { background: #A5A8F6; }
QPushButton[vkRole="textButton"] { background: transparent; color: @ACCENT; min-height: 36px;
              font-size: 14px; padding: 0px 8px; }
QPushButton[vkRole="textButton"]:disabled { color: @HINT; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
              background: white; border: 1px solid @BORDER; border-radius: 12px;
              padding: 7px 11px; font-size: 14px; color: black; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus,
QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus {
              border: 2px solid @ACCENT; padding: 6px 10px; }
QComboBox::drop-down, QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right;
              width: 20px; border: none; background: transparent; }
QComboBox::down-arrow, QDateEdit::down-arrow { image: url(:/assets/chevron_down.png); width: 14px; height: 14px; }
QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: padding; subcontrol-position: top right;
              width: 18px; border: none; background: transparent; }
QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: padding; subcontrol-position: bottom right;
              width: 18px; border: none; background: transparent; }
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/assets/chevron_up.png); width: 12px; height: 12px; }
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/assets/chevron_down.png); width: 12px; height: 12px; }
QToolButton[vkRole="fab"] { background: @ACCENT; color: white; border: none; border-radius: 28px;
              min-width: 56px; max-width: 56px; min-height: 56px; max-height: 56px; }
QWidget[vkRole="bottomNav"] { background: white; border-top: 1px solid @BORDER; }
QToolButton[vkRole="bottomNavItem"] { color: @SLATE; background: transparent; border: none;
              font-size: 12px; font-weight: 500; }
QToolButton[vkRole="bottomNavItem"][vkSelected="true"] { color: @ACCENT; font-weight: 600; }
)");
    // Each call replaces every occurrence, even inside a longer word, so a new token must not
    // begin with an existing one: "@BGDARK" would lose its "@BG" here.
    css.replace(QLatin1String("@BG"), hex(AppColors::screenBackground));
    css.replace(QLatin1String("@ACCENT"), hex(AppColors::accent));
    css.replace(QLatin1String("@SLATE"), hex(AppColors::slate));
    css.replace(QLatin1String("@BORDER"), hex(AppColors::border));
    css.replace(QLatin1String("@HINT"), hex(AppColors::hint));
    return css.trimmed();
}

QPalette buildPalette()
{
    QPalette p;
    const QColor white = AppColors::color(AppColors::surface);
    const QColor black = AppColors::color(AppColors::onSurface);
    const QColor accent = AppColors::color(AppColors::accent);
    p.setColor(QPalette::Window, AppColors::color(AppColors::screenBackground));
    p.setColor(QPalette::WindowText, black);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, AppColors::color(AppColors::screenBackground));
    p.setColor(QPalette::Text, black);
    p.setColor(QPalette::PlaceholderText, AppColors::color(AppColors::hint));
    p.setColor(QPalette::Button, accent);
    // The colour of every icon button that has none of its own (close, clear): they
    // stand on white panels. Raised buttons take their white text from the style sheet.
    p.setColor(QPalette::ButtonText, AppColors::color(AppColors::slate));
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours have to follow the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, AppColors::color(AppColors::hint));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, white);
    p.setColor(QPalette::ToolTipText, black);
    p.setColor(QPalette::Disabled, QPalette::Text, AppColors::color(AppColors::hint));
    p.setColor(QPalette::Disabled, QPalette::WindowText, AppColors::color(AppColors::hint));
    return p;
}

} // namespace

AppThemeData AppTheme::lightThemeFor(const QString &languageCode)
{
    // The code is settled first, so that family, font and direction all follow the same language
    // even when the caller passes an unsupported one.
    const QString code = AppLang::isSupported(languageCode) ? languageCode : QStringLiteral("en");
    AppThemeData theme;
    theme.languageCode = code;
    theme.fontFamily = AppFonts::familyName(code);
    // describe() only names the families and registers nothing, which lets applyBeforeFonts() run
    // ahead of the font registration.
    theme.font = AppFonts::describe(code, kBaseFontPixels);
    theme.palette = buildPalette();
    // Built on the first call and then shared. This holds only while the sheet contains nothing
    // that depends on the language.
    static const QString css = buildStyleSheet();
    theme.styleSheet = css;
    theme.direction = code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
    return theme;
}

void AppTheme::apply(QApplication &app, const QString &languageCode)
{
    // The result is not needed: if a bundled font fails to load, the theme is still applied and Qt
    // picks the next family in the chain.
    AppFonts::ensureLoaded();
    applyBeforeFonts(app, languageCode);
}

void AppTheme::applyBeforeFonts(QApplication &app, const QString &languageCode)
{
    const AppThemeData theme = lightThemeFor(languageCode);
    // One style everywhere, so the screens look the same on every desktop; set once,
    // since a new style re-polishes every widget.
    if (!app.property("vkStyled").toBool()) {
        // The application takes ownership of the style. It goes in before the palette, because a
        // style can bring a standard palette of its own.
        app.setStyle(new InterfaceDirectionStyle);
        // The mark lives on the application object rather than in a static variable, so another
        // QApplication in the same process gets its own style.
        app.setProperty("vkStyled", true);
        ControlHabits::install(app);
    }
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    // Setting a style sheet re-polishes every widget; it is the same in every language.
    if (app.styleSheet() != theme.styleSheet)
        app.setStyleSheet(theme.styleSheet);
    // Reaches every widget that has not been given a direction of its own; InterfaceDirectionStyle
    // reads the result when it draws wrapped text.
    app.setLayoutDirection(theme.direction);
}

void AppTheme::follow(QApplication &app, AppLang &lang)
{
    apply(app, lang.code());
    // With app as the context object the connection ends when either lang or app is destroyed, so
    // the captured references stay valid whenever the lambda runs. Each call of follow() adds
    // another connection, so one call per application is enough.
    QObject::connect(&lang, &AppLang::changed, &app, [&app, &lang] { apply(app, lang.code()); });
}

} // namespace vk
