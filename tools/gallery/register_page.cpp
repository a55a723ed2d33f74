// The registration screen, its field messages and its two pickers.
#include "app/screens/auth/register_screen.h"
#include "app/widgets/navigator.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QAbstractButton>

namespace {

// Shows the registration screen as one gallery page and reaches its three states by clicking a
// button of that screen, found by object name, so the screen's own click handling produces what is
// drawn.
void press(QWidget *window, const char *name)
{
    // The window must already hold a navigator with a page on it. The search starts at its top
    // page, so a button of the same name on a page below is not pressed.
    QWidget *page = window->findChild<vk::Navigator *>()->top();
    if (auto *b = page->findChild<QAbstractButton *>(QString::fromLatin1(name)))
        b->click();
}

const vk::gallery::Registration registration{{
    .name = QStringLiteral("register"),
    .build = [](const vk::gallery::PageContext &) { return new vk::RegisterScreen(vk::gallery::galleryScope()); },
    .states =
        {
            {QStringLiteral("errors"), [](QWidget *window) { press(window, "registerButton"); }},
            {QStringLiteral("currency_picker"), [](QWidget *window) { press(window, "primaryCurrencyRow"); }},
            {QStringLiteral("dial_code_picker"), [](QWidget *window) { press(window, "dialCodeButton"); }},
        },
}};

} // namespace
