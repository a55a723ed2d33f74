// The administration area over canned server rows in the language being drawn: the
// settings grid, two section dialogs, the page a non-administrator sees, the user
// list with its edit dialog, and the push sender in both audience modes.
#include "app/providers/auth_provider.h"
#include "app/screens/admin/admin_home_screen.h"
#include "app/screens/admin/admin_notification_sender_screen.h"
#include "app/screens/admin/admin_users_screen.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListView>
#include <QListWidget>

namespace vk::gallery {

namespace {

// One row as a table reply carries it. The key is read as Latin-1 and must stay plain ASCII, while
// the value may be in any language.
RowMap setting(qint64 id, const char *key, const QString &value)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("setting_key"), QString::fromLatin1(key)},
            {QStringLiteral("setting_value"), value}};
}

RowMap user(qint64 id, const QString &name, const QString &email, const char *role, const char *status,
            const char *token)
{
    // The mobile number pads the id with zeros to six digits, so id 11 gives +8801711000011. A
    // null token becomes an empty RowValue, not an empty text, which is how a user without a
    // device is told apart.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("email"), email},
            {QStringLiteral("name"), name},
            {QStringLiteral("mobile"), QStringLiteral("+8801711%1").arg(id, 6, 10, QLatin1Char('0'))},
            {QStringLiteral("role"), QString::fromLatin1(role)},
            {QStringLiteral("status"), QString::fromLatin1(status)},
            {QStringLiteral("device_token"), token ? RowValue(token) : RowValue()}};
}

// Options whose table reader answers from fixed rows, so the admin screens can be drawn without
// asking a server for them.
AdminOptions preview(const Sample &sample)
{
    AdminOptions options;
    // Copied because the screen calls the reader later, when the sample passed by reference may no
    // longer exist.
    const QString name = sample.partyName;
    options.readTable = [name](QString table) -> QCoro::Task<RowsReply> {
        RowList rows;
        // Only this name is told apart. A request for another table gets the user rows, so a
        // screen that starts reading a third table needs a branch here.
        if (table == u"app_settings") {
            rows = {setting(1, "app_status", QStringLiteral("active")),
                    setting(2, "update_url", QStringLiteral("https://example.com/app")),
                    setting(3, "app_version", QStringLiteral("1.9.0")),
                    setting(4, "notice_text", name),
                    setting(5, "suport_email", QStringLiteral("help@example.com")),
                    setting(6, "service_account_json", QStringLiteral("{\"project_id\":\"preview\"}"))};
        } else {
            // Two active users with a token and an inactive one without, so the list and the
            // sender have both kinds to draw.
            rows = {user(11, name, QStringLiteral("owner@example.com"), "admin", "active", "tok-1"),
                    user(12, QStringLiteral("Karim"), QStringLiteral("karim@example.com"), "User", "active", "tok-2"),
                    user(13, QStringLiteral("Sumi"), QStringLiteral("sumi@example.com"), "User", "inactive", nullptr)};
        }
        RowsReply reply;
        reply.rows = rows;
        co_return reply;
    };
    return options;
}

// Sets the user on the scope that the gallery pages share, so the role stays until it is replaced.
// That is why each page here signs in again before it builds its screen, instead of relying on the
// page drawn before.
void signInAdmin(const Sample &sample, const char *role = "admin")
{
    UserModel u;
    u.id = 1;
    u.email = QStringLiteral("owner@example.com");
    u.name = sample.partyName;
    u.role = QString::fromLatin1(role);
    galleryScope().auth().setCurrentUser(u);
}

// Does nothing when no child of type T has that name, so a renamed button leaves the state looking
// like the plain page without an error.
template <class T>
void clickIn(QWidget *window, const char *name)
{
    if (auto *b = window->findChild<T *>(QString::fromLatin1(name)))
        b->click();
}

// Both states click a card on the built page, so the dialogs open through the screen's own
// handlers.
const Registration homePage{{
    .name = QStringLiteral("admin-home"),
    .build = [](const PageContext &context) -> QWidget * {
        signInAdmin(context.sample);
        return new AdminHomeScreen(galleryScope(), preview(context.sample));
    },
    .states = {
        {QStringLiteral("section"), [](QWidget *window) { clickIn<QAbstractButton>(window, "card_sec_app_config"); }},
        {QStringLiteral("service-account"), [](QWidget *window) { clickIn<QAbstractButton>(window, "card_sec_email"); }},
    },
}};

const Registration deniedPage{{
    .name = QStringLiteral("admin-denied"),
    .build = [](const PageContext &context) -> QWidget * {
        // The screen and rows are those of the home page. The role alone makes the difference.
        signInAdmin(context.sample, "User");
        return new AdminHomeScreen(galleryScope(), preview(context.sample));
    },
}};

const Registration usersPage{{
    .name = QStringLiteral("admin-users"),
    .build = [](const PageContext &context) -> QWidget * {
        signInAdmin(context.sample);
        return new AdminUsersScreen(galleryScope(), preview(context.sample));
    },
    .states = {
        {QStringLiteral("user-dialog"), [](QWidget *window) {
             // Emits the view's own signal for the second row, as if the user had activated it, so
             // the dialog opens along the normal path. With fewer than two rows the index would be
             // invalid.
             if (auto *list = window->findChild<QListView *>(QStringLiteral("usersList")))
                 Q_EMIT list->activated(list->model()->index(1, 0));
         }},
    },
}};

const Registration senderPage{{
    .name = QStringLiteral("admin-sender"),
    .build = [](const PageContext &context) -> QWidget * {
        signInAdmin(context.sample);
        return new AdminNotificationSenderScreen(galleryScope(), QStringLiteral("{}"), preview(context.sample));
    },
    .states = {
        {QStringLiteral("select"), [](QWidget *window) {
             // Broadcasting is switched off first, since picking single users belongs to the other
             // audience mode.
             if (auto *toggle = window->findChild<QCheckBox *>(QStringLiteral("senderBroadcast")))
                 toggle->setChecked(false);
             // The count is tested because item(0) is null for an empty list.
             if (auto *list = window->findChild<QListWidget *>(QStringLiteral("senderUsers")); list && list->count())
                 list->item(0)->setCheckState(Qt::Checked);
         }},
    },
}};

} // namespace

} // namespace vk::gallery
