/*
 * Decides whether the installed app may go on, by weighing its version against settings read from
 * the server. checkAccess fetches the settings, looks for maintenance, then compares versions, and
 * returns at the first step that settles the matter. When settings or the installed version can't
 * be had, the access keeps its default value. The finished decision carries what versionLine shows
 * and the link meant for _openUpdateUrl.
 */
#include "app/services/app_version_service.h"

#include "app/services/api_service.h"
#include "app/services/http_client.h"
#include "app/services/settings_query.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/url_launcher.h"
#include "platform/version_info.h"

#include <mutex>

namespace vk {

namespace {

const QString kStatus = QStringLiteral("app_status");
const QString kVersionCode = QStringLiteral("version_code");
const QString kAppVersion = QStringLiteral("app_version");
const QString kUpdateRequire = QStringLiteral("update_require");
const QString kUpdateRequireEnabled = QStringLiteral("update_require_enabled");
const QString kUpdateUrl = QStringLiteral("update_url");

// Guards the g_instance pointer only, not the service it points to.
std::mutex instanceMutex;
std::shared_ptr<AppVersionService> g_instance;

// The entire text has to be a number that fits an int: "12a", "1.5" and empty text give none
// rather than a partial value.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

struct InstalledVersion {
    QString text;  // "1.9.0"
    int build = 0; // 9
};

std::optional<InstalledVersion> installedVersion(VersionInfo &info)
{
    const QString full = info.productVersion().trimmed();
    if (full.isEmpty())
        return std::nullopt;
    const qsizetype plus = full.indexOf(QLatin1Char('+'));
    InstalledVersion out;
    out.text = plus < 0 ? full : full.left(plus);
    // "1.9.0+9" splits into text "1.9.0" and build 9. With no plus sign, or with an unreadable
    // build such as "+beta", the build is 0, which is below any positive version_code.
    out.build = plus < 0 ? 0 : wholeNumber(full.mid(plus + 1)).value_or(0);
    return out;
}

} // namespace

QString appAccessText(AppAccess access)
{
    switch (access) {
    case AppAccess::allowed:
        return QStringLiteral("AppAccess.allowed");
    case AppAccess::updateAvailable:
        return QStringLiteral("AppAccess.updateAvailable");
    case AppAccess::updateRequired:
        return QStringLiteral("AppAccess.updateRequired");
    case AppAccess::maintenance:
        return QStringLiteral("AppAccess.maintenance");
    }
    return {};
}

AppVersionService::AppVersionService(AppVersionOptions options)
    : m_options(std::move(options))
{
}

AppVersionService &AppVersionService::instance()
{
    std::lock_guard lock(instanceMutex);
    if (!g_instance)
        g_instance = std::make_shared<AppVersionService>();
    // The reference lives only as long as something owns the service: after setInstance, the
    // replaced service survives through the pointer handed back.
    return *g_instance;
}

std::shared_ptr<AppVersionService> AppVersionService::setInstance(std::shared_ptr<AppVersionService> service)
{
    std::lock_guard lock(instanceMutex);
    // After a null is put in, the next instance() call makes a fresh default service.
    return std::exchange(g_instance, std::move(service));
}

std::shared_ptr<UrlLauncher> AppVersionService::launcher() const
{
    return m_options.launcher ? m_options.launcher : Platform::get<UrlLauncher>();
}

QCoro::Task<SettingsMap> AppVersionService::fetchConfig()
{
    const QStringList keys{kStatus, kVersionCode, kAppVersion, kUpdateRequire, kUpdateRequireEnabled, kUpdateUrl};
    SettingsMap out;
    try {
        // This copy keeps a supplied client alive while the coroutine is suspended.
        std::shared_ptr<ApiClient> held = m_options.api;
        ApiClient &api = held ? *held : ApiService::client();
        // All keys must answer or none counts.
        const auto reply = co_await withTimeout(querySettingRows(api, keys), m_options.fetchLimit);
        // No reply within fetchLimit and a reply without rows both end as an empty map, which
        // checkAccess takes as "nothing known".
        if (!reply || !reply->answered())
            co_return out;
        out = settingValues(*reply->rows);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Gate] settings read failed: ") + QString::fromUtf8(e.what()));
        out.clear();
    }
    co_return out;
}

QCoro::Task<AppVersionDecision> AppVersionService::checkAccess(std::optional<QString> role)
{
    AppVersionDecision d;
    // A substring test that ignores case, so "Super Admin" counts as an admin; no role does not.
    d.isAdmin = role.value_or(QString()).toLower().contains(QLatin1String("admin"));
    const SettingsMap settings = co_await fetchConfig();
    if (settings.isEmpty())
        co_return d;
    // Admins get past maintenance but still go through the version check below.
    if (!_statusActive(settings) && !d.isAdmin) {
        d.access = AppAccess::maintenance;
        co_return d;
    }

    std::optional<InstalledVersion> installed;
    try {
        installed = installedVersion(m_options.version ? *m_options.version : versionInfo());
    } catch (const std::exception &) {
        installed.reset();
    }
    if (!installed)
        co_return d;

    bool due = false;
    int requiredBuild = 0;
    const QString appVersion = settings.value(kAppVersion).trimmed();
    // A readable version_code decides alone: code 12 against installed build 9 is due, whatever
    // app_version says. Only when the code is missing or unreadable are the dotted versions
    // compared, and then requiredBuild stays 0.
    if (const auto code = wholeNumber(settings.value(kVersionCode).trimmed())) {
        due = installed->build < *code;
        requiredBuild = *code;
    } else if (!appVersion.isEmpty()) {
        due = appVersion != installed->text && _isNewerVersion(appVersion, installed->text);
    }
    if (!due)
        co_return d;

    // The presence of update_require matters, not its content: if it is there but blank,
    // update_require_enabled is not consulted and the update stays optional.
    const std::optional<QString> flag = settings.contains(kUpdateRequire)
                                            ? std::optional<QString>(settings.value(kUpdateRequire))
                                            : (settings.contains(kUpdateRequireEnabled)
                                                   ? std::optional<QString>(settings.value(kUpdateRequireEnabled))
                                                   : std::nullopt);
    d.access = _flagTrue(flag) ? AppAccess::updateRequired : AppAccess::updateAvailable;
    d.updateUrl = settings.value(kUpdateUrl).trimmed();
    d.requiredBuild = requiredBuild;
    d.installedBuild = installed->build;
    co_return d;
}

QCoro::Task<void> AppVersionService::_openUpdateUrl(QString link)
{
    const std::optional<QUrl> url = updateLinkUrl(link);
    const std::shared_ptr<UrlLauncher> urls = launcher();
    // An unusable link or a missing launcher ends the call silently.
    if (!url || !urls)
        co_return;
    try {
        co_await urls->launch(*url, LaunchMode::ExternalApplication);
    } catch (const std::exception &e) {
        // The user can press the button again.
        diag(QStringLiteral("[Gate] update link not opened: ") + QString::fromUtf8(e.what()));
    }
}

bool AppVersionService::_flagTrue(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString v = value->trimmed().toLower();
    // Only these words switch a flag on; anything else, "yes" included, leaves it off.
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("enabled")
           || v == QLatin1String("active") || v == QLatin1String("on");
}

bool AppVersionService::_isOff(const QString &value)
{
    const QString v = value.trimmed().toLower();
    // Not the opposite of _flagTrue: an unknown word is neither on nor off. An unrecognised or
    // missing app_status therefore counts as active and doesn't cause maintenance.
    return v == QLatin1String("inactive") || v == QLatin1String("0") || v == QLatin1String("disabled")
           || v == QLatin1String("off") || v == QLatin1String("false");
}

bool AppVersionService::_statusActive(const SettingsMap &settings)
{
    const QString status = settings.value(kStatus).trimmed();
    return status.isEmpty() || !_isOff(status);
}

// Compares part by part as numbers, and the first difference decides: "1.10.0" is newer than
// "1.9.0" because 10 > 9, though it sorts lower as text. Missing or non-numeric parts count as 0,
// so "1.9" and "1.9.0" are equal and the answer is false.
bool AppVersionService::_isNewerVersion(const QString &required, const QString &installed)
{
    const QStringList r = required.split(QLatin1Char('.'));
    const QStringList i = installed.split(QLatin1Char('.'));
    const auto part = [](const QStringList &parts, qsizetype at) {
        return at < parts.size() ? wholeNumber(parts[at]).value_or(0) : 0;
    };
    for (qsizetype at = 0; at < std::max(r.size(), i.size()); ++at) {
        const int a = part(r, at);
        const int b = part(i, at);
        if (a != b)
            return a > b;
    }
    return false;
}

std::optional<QUrl> AppVersionService::updateLinkUrl(const QString &link)
{
    QString text = link.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A link without a scheme, such as "host/app", gets https in front; one that already has a
    // scheme goes to parseHttpUrl unchanged.
    if (!text.contains(QLatin1String("://")))
        text = QStringLiteral("https://") + text;
    // Only web pages: a server-supplied link must not start another kind of program.
    return parseHttpUrl(text);
}

QString AppVersionService::versionLine(const AppVersionDecision &decision)
{
    // Empty when no build number was required, which includes updates found through app_version.
    // Otherwise builds 9 and 12 read "Installed build 9 • Required build 12".
    if (decision.requiredBuild < 1)
        return {};
    return QStringLiteral("Installed build ") + QString::number(decision.installedBuild)
           + QStringLiteral(" \u2022 Required build ") + QString::number(decision.requiredBuild);
}

} // namespace vk
