// The sign-in screen with its restore prompt, skip confirmation, Google failure
// dialog and the password-reset dialog's stages.
#include "app/main/splash_screen.h"
#include "app/screens/auth/reset_password_dialog.h"
#include "app/screens/auth/restore_backup_prompt.h"
#include "app/screens/routes.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/navigator.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QAbstractButton>
#include <QTimer>

namespace {

// The navigator is used unchecked, so the window must already hold one. drawPage pushes the page
// before it enters a state, so the top route is the sign-in page at that point.
QWidget *top(QWidget *window)
{
    return window->findChild<vk::Navigator *>()->top();
}

// Finds the button by object name and does nothing when root has none. A state that rests on this
// press alone is then drawn as built, which renderPage reports as a failure.
void press(QWidget *root, const char *name)
{
    if (auto *b = root->findChild<QAbstractButton *>(QString::fromLatin1(name)))
        b->click();
}

void restorePrompt(QWidget *window)
{
    vk::UserModel user;
    user.name = QStringLiteral("Rahim");
    vk::showRestoreBackupPrompt(top(window), vk::gallery::galleryScope(), user, {"welcome_back", [] {}});
}

vk::ResetPasswordDialog *reset(QWidget *window)
{
    return vk::ResetPasswordDialog::open(top(window), vk::gallery::galleryScope(), QStringLiteral("owner@example.com"));
}

const vk::gallery::Registration login{{
    .name = QStringLiteral("login"),
    .build = [](const vk::gallery::PageContext &) { return vk::loginRoute(vk::gallery::galleryScope()); },
    .states =
        {
            {QStringLiteral("errors"), [](QWidget *window) { press(top(window), "signInButton"); }},
            {QStringLiteral("restore_prompt"), restorePrompt},
            {QStringLiteral("skip_confirm"),
             [](QWidget *window) {
                 // The skip button belongs to the prompt, so the prompt has to be opened first.
                 restorePrompt(window);
                 // Ten milliseconds fall within the 50 that drawPage waits after entering a state,
                 // so the press comes before the image is taken. With window as context object,
                 // the call is dropped if the window is destroyed first.
                 QTimer::singleShot(10, window, [window] {
                     if (auto *prompt = window->findChild<QWidget *>(QStringLiteral("restorePrompt")))
                         press(prompt, "skipRestoreButton");
                 });
             }},
            {QStringLiteral("google_failure"), [](QWidget *window) { press(top(window), "googleButton"); }},
            {QStringLiteral("reset_email"), [](QWidget *window) { reset(window); }},
            {QStringLiteral("reset_code"), [](QWidget *window) { reset(window)->enterCodeStep(); }},
            {QStringLiteral("reset_busy"),
             [](QWidget *window) {
                 auto *dialog = reset(window);
                 // Takes the dialog to the same stage as reset_code, so the two images differ only
                 // by the busy state.
                 dialog->enterCodeStep();
                 dialog->setBusy(true);
             }},
        },
}};

} // namespace
