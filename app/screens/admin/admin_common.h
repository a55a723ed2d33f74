#pragma once

#include "app/models/user_model.h"
#include "app/services/api_service.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QWidget;

namespace vk {

class AppTitleBar;

// One editable server setting of the administration home.
struct AdminField {
    const char *settingKey;
    const char *labelKey;
    QString hint;
    bool isStatus = false; // a switch stored as "active" / "inactive"
    bool isFlag = false;   // a switch stored as "1" / "0"
    QStringList options{}; // a drop-down

    enum class Kind { dropDown, status, flag, text };
    Kind kind() const
    {
        if (!options.isEmpty())
            return Kind::dropDown;
        if (isStatus)
            return Kind::status;
        return isFlag ? Kind::flag : Kind::text;
    }
    QString key() const { return QString::fromLatin1(settingKey); }
};

struct AdminSection {
    const char *labelKey;
    char16_t icon;
    QList<AdminField> fields;
};

// The settings map of one load: setting key → the whole row (the later row wins).
using AdminSettings = QMap<QString, RowMap>;

namespace admin {

inline const QString kServiceAccountKey = QStringLiteral("service_account_json");

// The six sections of the settings editor, in order.
const QList<AdminSection> &sections();

AdminSettings settingsFromRows(const RowList &rows);
// The stored `setting_value` as text; empty for no row or null.
QString storedValue(const AdminSettings &settings, const QString &key);

// How the program's own readers see a switch (trimmed, any case): the availability
// rule, the required-update rule (falling back to `update_require_enabled` while
// `update_require` is absent) and the launch-notice rule; switches nothing reads
// follow the availability rule.
bool switchReading(const AdminSettings &settings, const QString &key);

// The document re-encoded as compact JSON, members in the order they were read;
// none when it is not a JSON object (raw line breaks inside strings are accepted).
std::optional<QString> encodeServiceAccount(const QString &text);

// True when a link setting may be saved with this value: web pages and update links
// only as http/https, the picture's action by its type. Other keys always pass.
bool linkAccepted(const QString &key, const QString &value, const QString &actionType);

// A role that contains "admin" in any case.
bool isAdminRole(const std::optional<QString> &role);
bool isAdmin(const std::optional<UserModel> &user);

// Takes the password verifier out of server user rows as soon as they arrive.
void dropVerifiers(RowList &rows);

// Sets a page up as a screen: its name, its background and a title bar on top of a
// column; answers the bar. The column is the page's layout.
AppTitleBar *setUpPage(QWidget *page, const QString &objectName);
// A page holding a centred progress ring.
QWidget *loadingPage(QWidget *parent, const QString &ringName);

// The page a non-administrator sees: only the centred `not_authorized` text.
QWidget *notAuthorizedView(QWidget *parent);

// A row's column as text; none when absent or null.
std::optional<QString> text(const RowMap &row, const QString &column);
QString textOrEmpty(const RowMap &row, const QString &column);

// Ascending by the lower-cased name (absent: empty), plain code-unit order.
void sortByName(RowList &rows);

} // namespace admin
} // namespace vk
