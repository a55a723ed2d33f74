/*
 * Supplies what the administration screens share: the table of editable settings, the rules for
 * reading and checking their values, and small builders for pages. Server rows become a map by
 * setting key, from which storedValue and switchReading answer what a field holds. linkAccepted
 * and encodeServiceAccount judge typed values and change nothing themselves. Column reads go
 * through text, which keeps "no value" apart from an empty string, or through textOrEmpty, which
 * merges the two.
 */
#include "app/screens/admin/admin_common.h"

#include "app/screens/dashboard/dashboard_figures.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/support/support_screen.h"
#include "app/services/admin_notification_service.h"
#include "app/services/app_version_service.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/progress_ring.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vk::admin {

namespace {

const QString kSettingKey = QStringLiteral("setting_key");
const QString kSettingValue = QStringLiteral("setting_value");

AdminField textField(const char *key, const char *label, const char *hint)
{
    // Hints contain characters such as "…", so they are decoded as UTF-8; the setting keys are
    // read as Latin-1 by AdminField::key.
    return {key, label, QString::fromUtf8(hint)};
}
AdminField statusField(const char *key, const char *label)
{
    // The values are positional: the empty hint comes first, then isStatus, then isFlag. Swapping
    // the last two would change which pair of words the switch is stored as.
    return {key, label, {}, true, false};
}
AdminField flagField(const char *key, const char *label)
{
    return {key, label, {}, false, true};
}

// Parses strictly and writes the object back without spaces. The ordered type matters because the
// default JSON type sorts members: { "b": 1, "a": 2 } becomes {"b":1,"a":2}, not a first. Text
// that does not parse, and valid JSON that is not an object, such as [1], both give none.
std::optional<QString> orderedCompact(const QString &text)
{
    try {
        const auto doc = nlohmann::ordered_json::parse(text.toStdString());
        if (!doc.is_object())
            return std::nullopt;
        return QString::fromStdString(doc.dump());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

const QList<AdminSection> &sections()
{
    // Built on the first call and kept until the process ends, so references to a section stay
    // valid across a coroutine's waits. The home screen identifies a section by its index here, so
    // the order also decides the order of the cards.
    static const QList<AdminSection> table{
        {"sec_app_config", 0xe8b8, // settings
         {statusField("app_status", "fld_app_status"), textField("update_url", "fld_update_url", "https://…"),
          textField("app_version", "fld_version", "e.g. 1.8.0"), textField("version_code", "fld_version_code", "e.g. 18"),
          statusField("update_require", "fld_update_req")}},
        {"sec_support", 0xe311, // headset
         {textField("suport_phone", "fld_phone", "e.g. +8801XXXXXXXXX"),
          textField("suport_email", "fld_email", "e.g. support@example.com"),
          textField("suport_website", "fld_website", "https://…"),
          textField("suport_facebook", "fld_facebook", "https://facebook.com/…"),
          textField("suport_whatsapp", "fld_whatsapp", "e.g. +8801XXXXXXXXX")}},
        {"sec_notice", 0xe85a, // announcement
         {textField("notice_text", "fld_notice_text", "Announcement to show on dashboard…"),
          statusField("notice_status", "fld_notice_status")}},
        {"sec_popup", 0xe3f4, // image
         {statusField("popup_image_status", "fld_popup_status"),
          textField("popup_image", "fld_popup_image", "https://…/banner.png"),
          {"popup_action_type", "fld_popup_action_type", {}, false, false,
           {QStringLiteral("call"), QStringLiteral("email"), QStringLiteral("link")}},
          textField("popup_image_click_value", "fld_popup_action_value", "+880… / mail@… / https://…")}},
        {"sec_ads", 0xe263, // money
         {textField("app_open_ads", "fld_ad_open", "Ad unit ID…"), flagField("app_open_ads_enabled", "fld_ad_open_on"),
          textField("banner_ads", "fld_ad_banner", "Ad unit ID…"), flagField("banner_ads_enabled", "fld_ad_banner_on"),
          textField("interstitial_ads", "fld_ad_inter", "Ad unit ID…"),
          flagField("interstitial_ads_enabled", "fld_ad_inter_on"),
          textField("rewarded_ads", "fld_ad_reward", "Ad unit ID…"),
          flagField("rewarded_ads_enabled", "fld_ad_reward_on")}},
        {"sec_email", 0xe0be, // mail
         {textField("email_smtp", "fld_smtp", "https://…/send_otp.php"),
          textField("backup_drive_script", "fld_drive_script", "https://script.google.com/macros/s/…/exec"),
          textField("service_account_json", "Firebase Service Account JSON",
                    "Paste the content of your .json file here...")}},
    };
    return table;
}

AdminSettings settingsFromRows(const RowList &rows)
{
    AdminSettings settings;
    // Inserting under an existing key replaces the row, which is how the later duplicate wins. A
    // row without a key lands under the empty key.
    for (const RowMap &row : rows)
        settings.insert(textOrEmpty(row, kSettingKey), row);
    return settings;
}

QString storedValue(const AdminSettings &settings, const QString &key)
{
    const auto it = settings.constFind(key);
    return it == settings.constEnd() ? QString() : textOrEmpty(*it, kSettingValue);
}

bool switchReading(const AdminSettings &settings, const QString &key)
{
    // Gives none both for a missing row and for a null value, so the rules below treat the two
    // alike.
    const auto stored = [&](const QString &k) -> std::optional<QString> {
        const auto it = settings.constFind(k);
        if (it == settings.constEnd())
            return std::nullopt;
        return text(*it, kSettingValue);
    };
    if (key == u"update_require") {
        const std::optional<QString> value = stored(key);
        // The older-style key is asked only when the first gives none; an empty string stored
        // under update_require counts as a value and stops the fallback.
        return AppVersionService::_flagTrue(value ? value : stored(QStringLiteral("update_require_enabled")));
    }
    if (key == u"notice_status" || key == u"popup_image_status")
        return isSwitchedOn(stored(key));
    // The test is for "off" and is then negated, so a value that is not recognised as off reads as
    // on. A missing value is judged as an empty string.
    return !AppVersionService::_isOff(stored(key).value_or(QString()));
}

std::optional<QString> encodeServiceAccount(const QString &text)
{
    try {
        // Called only for its check: the result is discarded, and an exception means the text is
        // not a usable service account document.
        AdminNotificationService::parseServiceAccountJson(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Text that already parses strictly is encoded as it stands. Only when that fails, for
    // instance on a raw line break inside a string, is the sanitised form tried, so valid input is
    // never altered by the repair.
    if (std::optional<QString> compact = orderedCompact(text))
        return compact;
    return orderedCompact(AdminNotificationService::_sanitizeServiceAccountJson(text));
}

bool linkAccepted(const QString &key, const QString &value, const QString &actionType)
{
    // An empty or blank value passes for every key, so that a link can be cleared.
    if (value.trimmed().isEmpty())
        return true;
    if (key == u"update_url" || key == u"popup_image")
        return AppVersionService::updateLinkUrl(value).has_value();
    if (key == u"suport_website" || key == u"suport_facebook")
        return SupportScreen::contactLink(key, value, {}, {}).has_value();
    if (key == u"popup_image_click_value") {
        // Only this key depends on actionType: a "link" action follows the same rule as the update
        // link, while other types are judged by popupActionLink.
        if (actionType == u"link")
            return AppVersionService::updateLinkUrl(value).has_value();
        return popupActionLink(value, actionType).has_value();
    }
    return true;
}

bool isAdminRole(const std::optional<QString> &role)
{
    // A substring match, so "Admin" and "Super Admin" both pass; a user without a role does not.
    return role && role->toLower().contains(QLatin1String("admin"));
}

bool isAdmin(const std::optional<UserModel> &user)
{
    return user && isAdminRole(user->role);
}

void dropVerifiers(RowList &rows)
{
    // Works on the caller's rows in place; a row without the column is left as it is.
    for (RowMap &row : rows)
        row.remove(QStringLiteral("password"));
}

AppTitleBar *setUpPage(QWidget *page, const QString &objectName)
{
    page->setObjectName(objectName);
    page->setProperty("vkRole", QStringLiteral("screen"));
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    page->setAttribute(Qt::WA_StyledBackground);
    // Installs the layout on the page, so call this before giving the page another one: Qt does
    // not replace a widget's existing layout. Callers reach the column again through layout().
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppTitleBar({}, page);
    bar->setObjectName(objectName + QStringLiteral("TitleBar"));
    outer->addWidget(bar);
    return bar;
}

QWidget *loadingPage(QWidget *parent, const QString &ringName)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *ring = new ProgressRing(AppColors::color(AppColors::accent), 36, page);
    ring->setObjectName(ringName);
    // The alignment keeps the ring at its own size in the middle instead of letting the layout
    // stretch it.
    column->addWidget(ring, 0, Qt::AlignCenter);
    return page;
}

QWidget *notAuthorizedView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    auto *column = new QVBoxLayout(view);
    QLabel *label = plainLabel(QStringLiteral("notAuthorized"), view, 16);
    label->setText(appTr(view, "not_authorized"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
    return view;
}

std::optional<QString> text(const RowMap &row, const QString &column)
{
    // An absent column yields a default value, whose text form is none, just as for a null.
    return row.value(column).textForm();
}

QString textOrEmpty(const RowMap &row, const QString &column)
{
    return text(row, column).value_or(QString());
}

void sortByName(RowList &rows)
{
    // The stable sort keeps rows with equal names in arrival order: "Bob" and "bob" tie, and
    // "adam" comes before "Zoe" despite the capital.
    std::stable_sort(rows.begin(), rows.end(), [](const RowMap &a, const RowMap &b) {
        return textOrEmpty(a, QStringLiteral("name")).toLower() < textOrEmpty(b, QStringLiteral("name")).toLower();
    });
}

} // namespace vk::admin
