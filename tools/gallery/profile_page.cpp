// The profile of a signed-in user in the language being drawn, its dialogs and the
// currency picker, and the guest's profile.
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/profile_screen.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/widgets/floating_label_field.h"
#include "platform/memory_preference_store.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace vk::gallery {

namespace {

// Languages without a branch here get the English address.
QString sampleAddress(const Sample &sample)
{
    if (sample.code == QLatin1String("bn"))
        return QStringLiteral("বাড়ি ১২, রোড ৫, ধানমন্ডি, ঢাকা");
    if (sample.code == QLatin1String("ar"))
        return QStringLiteral("شارع الشيخ زايد، دبي");
    if (sample.code == QLatin1String("hi"))
        return QStringLiteral("12, एमजी रोड, पुणे");
    return QStringLiteral("House 12, Road 5, Dhanmondi, Dhaka");
}

// Null when the window holds no profile screen; the states that use it then leave the page as
// built.
ProfileScreen *profileIn(QWidget *window)
{
    return window->findChild<ProfileScreen *>(QStringLiteral("profileScreen"));
}

// A scope of its own: the guest's offline state must not reach the other pages.
AppScope &guestScope()
{
    // Each object is made on the first call and stays alive for the whole run, since the later
    // ones hold pointers to the earlier ones. The order follows from that: the database asks for
    // the folder's path, the sync service takes the database, and the scope takes both.
    static QTemporaryDir *dir = new QTemporaryDir;
    static DBHelper *db = new DBHelper(DBHelperOptions{.candidateDirs = [] { return QStringList{dir->path()}; }});
    static SyncService *sync = new SyncService(SyncServiceOptions{.db = db});
    // The auth options and the scope itself get the same database and sync service, so both work
    // on the same data. The preference store is a separate one, not the store main() provides.
    static AppScope *scope = new AppScope(AppScopeOptions{
        .auth = {.db = db, .sync = sync, .preferences = std::make_shared<MemoryPreferenceStore>()}, .db = db, .sync = sync});
    return *scope;
}

const Registration profilePage{{
    .name = QStringLiteral("profile"),
    .build = [](const PageContext &context) -> QWidget * {
        AppScope &scope = galleryScope();
        UserModel user;
        // Every language uses the same id and only the fields change; no row is inserted here. The
        // user is set on the shared gallery scope, so pages that need a different one sign in
        // their own when built.
        user.id = 41;
        user.name = context.sample.partyName;
        user.email = QStringLiteral("owner@example.com");
        user.mobile = context.sample.phone;
        user.address = sampleAddress(context.sample);
        scope.auth().setCurrentUser(user);
        settle(scope.currencies().loadCurrencies({16, 207}));
        return new ProfileScreen(scope);
    },
    .states = {
        {QStringLiteral("edit"), [](QWidget *window) {
             if (auto *p = profileIn(window))
                 p->showEditProfileDialog();
         }},
        {QStringLiteral("edit-email"), [](QWidget *window) {
             if (auto *p = profileIn(window)) {
                 // The cast is unchecked: it holds only as long as showEditProfileDialog() returns
                 // an EditProfileDialog. The password state below relies on its own dialog type in
                 // the same way.
                 auto *d = static_cast<EditProfileDialog *>(p->showEditProfileDialog());
                 d->emailField()->setText(QStringLiteral("new.owner@example.com"));
                 d->currentPinField()->lineEdit()->setFocus();
             }
         }},
        {QStringLiteral("password"), [](QWidget *window) {
             if (auto *p = profileIn(window)) {
                 auto *d = static_cast<ChangePasswordDialog *>(p->showChangePasswordDialog());
                 d->currentPinField()->setText(QStringLiteral("4821"));
                 d->newField()->setText(QStringLiteral("7315"));
             }
         }},
        {QStringLiteral("lower"), [](QWidget *window) {
             // The maximum depends on the laid-out page, which drawPage has already shown and let
             // settle by now. If the whole page fitted the window there would be nothing to
             // scroll, and the image would equal the page as built.
             if (auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("profileScroll")))
                 scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
         }},
        {QStringLiteral("currency"), [](QWidget *window) {
             if (auto *p = profileIn(window))
                 p->showCurrencyPicker(true);
         }},
    },
}};

const Registration guestPage{{
    .name = QStringLiteral("profile_guest"),
    .build = [](const PageContext &) -> QWidget * {
        AppScope &scope = guestScope();
        // Runs at every build, although the scope is made once, and comes before the screen is
        // created so that the profile opens with the guest already in place.
        settle(scope.auth().continueAsGuest());
        settle(scope.currencies().loadCurrencies({16, 207}));
        return new ProfileScreen(scope);
    },
}};

} // namespace

} // namespace vk::gallery
