#pragma once

#include <QPointer>
#include <QWidget>

namespace vk {

class AppLang;
class AppScope;
class Navigator;
class ToastHost;

// The program's view set-up for the interface language: the theme (style, palette,
// fonts, style sheet), the layout direction and the locale, on the application, as
// the default locale, and on root and the window it sits in (overlay dialogs are
// children of the window, not of root). The program and the gallery both call it,
// so a gallery page shows what the program shows.
enum class BundledFonts { registerNow, registerLater };
void applyViewSetup(QWidget &root, const AppLang &lang, BundledFonts fonts = BundledFonts::registerNow);

// The application's root view: the navigation stack, with the toast host over it.
// It provides the scope's holders and language to every page below it, and the
// scope's sign-in state to the version gate; it follows the interface language
// (theme, direction, locale) in place, and never rebuilds its stack, so a language
// change keeps every open page.
class MainView : public QWidget {
    Q_OBJECT

public:
    explicit MainView(AppScope &scope, QWidget *parent = nullptr);
    ~MainView() override;

    Navigator *navigator() const { return m_navigator; }
    ToastHost *toastHost() const { return m_toasts; }
    AppScope &scope() const { return m_scope; }

protected:
    bool event(QEvent *event) override;
    // The view draws nothing of its own, so taking or losing the focus repaints nothing
    // (the default repaints the whole window, the first frame's worth, right after it).
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    void followLanguage();

    AppScope &m_scope;
    Navigator *m_navigator = nullptr;
    ToastHost *m_toasts = nullptr;
    bool m_firstTheme = true;
};

} // namespace vk
