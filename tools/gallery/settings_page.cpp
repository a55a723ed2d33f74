// The settings page with stored times, a lock the device offers and the version line,
// its restore question, a failure text in place of the last backup, and each dialog of
// the sign-out flow (confirmation, offline, stuck rows, progress, guest).
#include "app/providers/auth_provider.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/sign_out_flow.h"
#include "app/utils/async.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/display_flags.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/fakes/fake_user_verifier.h"
#include "platform/memory_preference_store.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QAbstractButton>
#include <QCoreApplication>

namespace vk::gallery {

namespace {

// Shows the settings screen on canned services, once in a normal state and once with a stored sync
// error. preview() supplies what the screen itself asks for, and signOutPreview() what the
// sign-out flow asks for, steered by this struct, whose defaults mean online, a backup that works
// and 4 rows pending. The sign-out states run the real flow against those answers and, where
// asked, press through its first question, so the dialog left on show follows from the field a
// state changed.
struct Preview {
    bool online = true;
    bool backupOk = true;
    // The count is the same each time it is asked for, also after a backup that reports success.
    // With all defaults, the flow therefore still finds 4 rows left, which is the stuck case.
    int pending = 4;
    // Keeps the backup from finishing, so the flow stays at its progress dialog while it is drawn.
    bool waitInBackup = false;
};

// The flag changes just last_sync_error; the times and the message language are the same in both
// stores. Each call makes a new store, so one screen's changes do not reach the next.
std::shared_ptr<MemoryPreferenceStore> storeWith(bool failure)
{
    auto store = std::make_shared<MemoryPreferenceStore>();
    store->setString(QStringLiteral("last_sync_time"), QStringLiteral("2025-03-05T09:07:41.123456"));
    store->setString(QStringLiteral("last_backup_time"), QStringLiteral("2025-03-05T09:07:40.000"));
    store->setString(QStringLiteral("last_restore_time"), QStringLiteral("2025-02-28T18:30:00.000"));
    store->setString(QStringLiteral("last_sync_error"), failure ? QStringLiteral("Server did not answer (timeout)") : QString());
    store->setString(QStringLiteral("payment_msg_lang"), QStringLiteral("bn"));
    return store;
}

// A provider of its own, because signing a guest in on the shared scope's provider would change
// the user for the other pages. It is made on first use and kept, as the flow holds its address.
AuthProvider &guestAuth()
{
    static AuthProvider *auth = [] {
        auto *a = new AuthProvider(AuthProviderOptions{.db = &galleryScope().db(), .sync = &galleryScope().sync()});
        a->setCurrentUser(AuthProvider::guestUser(QStringLiteral("Guest")));
        return a;
    }();
    return *auth;
}

// The lambdas run after this function has returned, so each copies p. Only the address of auth is
// kept, so the provider must outlive the flow.
SignOutDeps signOutPreview(Preview p, AuthProvider &auth)
{
    SignOutDeps d;
    d.auth = &auth;
    d.countPendingRows = [p](qint64) -> QCoro::Task<int> { co_return p.pending; };
    d.pendingRows = [](QString, qint64) -> QCoro::Task<QList<RowMap>> { co_return QList<RowMap>{}; };
    d.isOnline = [p]() -> QCoro::Task<bool> { co_return p.online; };
    d.backupToCloud = [p](qint64) -> QCoro::Task<bool> {
        // An hour is far longer than a drawing takes; the result below is reached only after it.
        if (p.waitInBackup)
            co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return p.backupOk;
    };
    d.guestData = [] { return GuestDataCount{.parties = 12, .entries = 348}; };
    d.loginPage = [] { return new QWidget; };
    return d;
}

SettingsServices preview(bool failure)
{
    SettingsServices s;
    s.auth = &galleryScope().auth();
    // One object for all previews, never released, since the services carry a plain pointer to it.
    static DisplayFlags *flags = new DisplayFlags(new MemoryPreferenceStore);
    s.displayFlags = flags;
    s.preferences = storeWith(failure);
    s.verifier = std::make_shared<test::FakeUserVerifier>();
    s.isOnline = []() -> QCoro::Task<bool> { co_return true; };
    s.version = [] { return std::optional<QString>(QStringLiteral("1.9.0+9")); };
    s.signOut = signOutPreview({}, galleryScope().auth());
    return s;
}

SettingsScreen *screenIn(QWidget *window)
{
    return window->findChild<SettingsScreen *>();
}

// Events are run first so that a dialog the flow has just queued is there to be found, and again
// afterwards so that the flow can move on to its next dialog. A closed or finished dialog may
// still be a child of the window under the same name, so only one that is open and unfinished is
// pressed.
void confirmOpenDialog(QWidget *window, const char *name)
{
    QCoreApplication::processEvents();
    for (auto *d : window->findChildren<OverlayDialog *>(QString::fromLatin1(name)))
        if (d->isOpen() && !d->isFinished())
            if (auto *row = d->findChild<DialogActionRow *>())
                row->confirmButton()->click();
    QCoreApplication::processEvents();
}

void startSignOut(QWidget *window, Preview p, AuthProvider &auth, bool pastConfirmation)
{
    SettingsScreen *screen = screenIn(window);
    if (!screen)
        return;
    // The dependencies are moved in as a parameter, which keeps them in the coroutine's frame
    // until the flow ends.
    detach([](QWidget *s, SignOutDeps deps) -> QCoro::Task<void> { co_await confirmSignOut(s, std::move(deps)); }(
               screen, signOutPreview(p, auth)),
           QStringLiteral("Gallery"));
    if (pastConfirmation)
        confirmOpenDialog(window, "signOutConfirmDialog");
}

// Four sign-out states pass the first question; sign-out and sign-out-guest stop at the dialog the
// flow opens with.
const Registration settingsPage{{
    .name = QStringLiteral("settings"),
    .build = [](const PageContext &) -> QWidget * { return new SettingsScreen(galleryScope(), preview(false)); },
    .states = {
        {QStringLiteral("restore"), [](QWidget *window) {
             if (auto *s = screenIn(window))
                 detach(s->handleRestore(), QStringLiteral("Gallery"));
         }},
        {QStringLiteral("sign-out"), [](QWidget *window) { startSignOut(window, {}, galleryScope().auth(), false); }},
        {QStringLiteral("sign-out-offline"),
         [](QWidget *window) { startSignOut(window, {.online = false}, galleryScope().auth(), true); }},
        {QStringLiteral("sign-out-progress"),
         [](QWidget *window) { startSignOut(window, {.waitInBackup = true}, galleryScope().auth(), true); }},
        {QStringLiteral("sign-out-failed"),
         [](QWidget *window) { startSignOut(window, {.backupOk = false}, galleryScope().auth(), true); }},
        {QStringLiteral("sign-out-stuck"), [](QWidget *window) { startSignOut(window, {}, galleryScope().auth(), true); }},
        {QStringLiteral("sign-out-guest"), [](QWidget *window) { startSignOut(window, {}, guestAuth(), false); }},
    },
}};

// A page of its own and not a state, because the error sits in the preference store handed over
// when the screen is constructed.
const Registration failurePage{{
    .name = QStringLiteral("settings_sync_failure"),
    .build = [](const PageContext &) -> QWidget * { return new SettingsScreen(galleryScope(), preview(true)); },
}};

} // namespace

} // namespace vk::gallery
