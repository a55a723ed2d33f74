#pragma once

#include <QString>

#include <optional>

namespace vk {

// Values chosen when the program is deployed, read from deployment.json in the
// program's data folder (the folder of the app library), or from the file named by
// the environment variable VK_DEPLOYMENT_SETTINGS. Nothing here is compiled in.
struct DeploymentSettings {
    QString serverEndpoint;        // form API endpoint, path ends in /server.php
    QString apiKey;                // default form API key
    QString remoteConfigUrl;       // the remote configuration script
    QString googleDesktopClientId; // empty: desktop Google sign-in is not offered
    QString googleAuthBase;        // authorisation host, e.g. https://accounts.example
    QString googleTokenBase;       // token exchange host
    QString googleUserInfoBase;    // profile host
    QString chatHost;              // click-to-chat host, without scheme
    QString pushEndpoint;          // push service base, /v1/projects/... is appended
    QString pushTokenEndpoint;     // service-account token endpoint (full address)

    // The settings in force, read once; an unreadable file gives empty values and
    // one "[Deployment] " diagnostic line.
    static const DeploymentSettings &current();
    // Why the settings in force are empty: the file read and what is wrong with it
    // (unreadable, not JSON, a setting missing or not a text). None when it was read.
    struct Problem {
        QString path;
        QString error;
    };
    static std::optional<Problem> problem();
    // Reads the file again (tests that change VK_DEPLOYMENT_SETTINGS).
    static void reload();

    // The file `current` reads: $VK_DEPLOYMENT_SETTINGS, else <dataFolder>/deployment.json.
    static QString settingsPath();
    // The folder of the module holding this code (app.so in the program).
    static QString dataFolder();

    // Every setting must be there as a text ("" where the deployment has none).
    static std::optional<DeploymentSettings> load(const QString &path, QString *error = nullptr);
    static std::optional<DeploymentSettings> fromJson(const QByteArray &json, QString *error = nullptr);
    QByteArray toJson() const;

    bool operator==(const DeploymentSettings &) const = default;
};

} // namespace vk
