#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vk {

class ApiClient;
class UrlLauncher;
class VersionInfo;

// Ordered: values are compared by position.
enum class AppAccess { allowed = 0, updateAvailable = 1, updateRequired = 2, maintenance = 3 };

// "AppAccess.allowed", ...
QString appAccessText(AppAccess access);

struct AppVersionDecision {
    AppAccess access = AppAccess::allowed;
    bool isAdmin = false;
    QString updateUrl;      // empty unless an update is due
    int requiredBuild = 0;  // when version_code decided
    int installedBuild = 0; // when an update is due

    bool operator==(const AppVersionDecision &) const = default;
};

using SettingsMap = QMap<QString, QString>;

struct AppVersionOptions {
    std::shared_ptr<ApiClient> api;             // null: the process's client
    std::shared_ptr<VersionInfo> version;       // null: the registered version info
    std::shared_ptr<UrlLauncher> launcher;      // null: the registered launcher
    std::chrono::milliseconds fetchLimit{12000};
};

// Availability and required updates from the server's settings, for one role.
// The dialogs that carry a decision to the user live in the interface layer.
class AppVersionService {
public:
    explicit AppVersionService(AppVersionOptions options = {});

    static AppVersionService &instance();
    // Replaces the process's instance (tests); answers the one it replaced.
    static std::shared_ptr<AppVersionService> setInstance(std::shared_ptr<AppVersionService> service);

    // The six gate keys, asked for by condition; empty when nothing could be read.
    QCoro::Task<SettingsMap> fetchConfig();
    QCoro::Task<AppVersionDecision> checkAccess(std::optional<QString> role);

    // Opens the link in another program when it is a usable web address; failures ignored.
    QCoro::Task<void> _openUpdateUrl(QString link);

    static bool _flagTrue(const std::optional<QString> &value);
    static bool _isOff(const QString &value);
    static bool _statusActive(const SettingsMap &settings);
    static bool _isNewerVersion(const QString &required, const QString &installed);

    // The address an update link opens: trimmed, "https://" put in front of a link
    // without "://"; none when empty, not an address, or not http/https.
    static std::optional<QUrl> updateLinkUrl(const QString &link);
    // "Installed build 9 • Required build 12", or empty when no build number decided.
    static QString versionLine(const AppVersionDecision &decision);

    // The launcher links go to (the registered one unless the options named one).
    std::shared_ptr<UrlLauncher> launcher() const;

private:
    AppVersionOptions m_options;
};

} // namespace vk
