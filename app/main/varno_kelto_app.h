#pragma once

class QWidget;

namespace vk {

class AppScope;

// The application object: the root view with the holders' scope, the navigation stack
// opened by the splash screen, and the theme of the interface language.
class VarnoKeltoApp {
public:
    VarnoKeltoApp() = delete;

    // The application's name as users see it. The window keeps the host's title; Qt's
    // display name is left unset, since the desktop would append it to that title.
    static constexpr const char *kDisplayName = "Varno Kelto";

    static QWidget *build(AppScope &scope);
};

} // namespace vk
