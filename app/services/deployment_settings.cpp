/*
 * Reads the deployment values from a JSON file and serves one cached copy to the whole process. A
 * path is picked from the environment or the module's folder, the file is parsed against a table
 * that ties JSON keys to members, and the outcome is stored along with the reason for a failure.
 * One mutex guards that cache, which the first request fills and a reload replaces. A failed read
 * is cached too, so it is not tried again until a reload.
 */
#include "app/services/deployment_settings.h"

#include "app/utils/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vk {

namespace {

struct Field {
    const char *key;
    QString DeploymentSettings::*member;
};

// Both parsing and writing walk this table, so a new setting needs a member and a row here. Row
// order decides which problem is reported first: with api_key and chat_host both missing, the
// message names api_key.
const Field kFields[] = {
    {"server_endpoint", &DeploymentSettings::serverEndpoint},
    {"api_key", &DeploymentSettings::apiKey},
    {"remote_config_url", &DeploymentSettings::remoteConfigUrl},
    {"google_desktop_client_id", &DeploymentSettings::googleDesktopClientId},
    {"google_auth_base", &DeploymentSettings::googleAuthBase},
    {"google_token_base", &DeploymentSettings::googleTokenBase},
    {"google_userinfo_base", &DeploymentSettings::googleUserInfoBase},
    {"chat_host", &DeploymentSettings::chatHost},
    {"push_endpoint", &DeploymentSettings::pushEndpoint},
    {"push_token_endpoint", &DeploymentSettings::pushTokenEndpoint},
};

// An object of this module: its address names the file it was loaded from.
const int kModuleMarker = 0;

std::mutex &settingsMutex()
{
    static std::mutex m;
    return m;
}

struct Read {
    DeploymentSettings settings;
    std::optional<DeploymentSettings::Problem> problem;
};

// Empty until the first read. Callers hold settingsMutex while they touch it.
std::optional<Read> &cached()
{
    static std::optional<Read> value;
    return value;
}

Read readCurrent()
{
    const QString path = DeploymentSettings::settingsPath();
    QString error;
    if (auto settings = DeploymentSettings::load(path, &error))
        return {*settings, std::nullopt};
    diag(QStringLiteral("[Deployment] Cannot read ") + path + QStringLiteral(": ") + error);
    return {{}, DeploymentSettings::Problem{path, error}};
}

} // namespace

const DeploymentSettings &DeploymentSettings::current()
{
    // Held during the read as well, so threads that arrive together cause only one file read.
    std::lock_guard lock(settingsMutex());
    if (!cached())
        cached() = readCurrent();
    return cached()->settings;
}

std::optional<DeploymentSettings::Problem> DeploymentSettings::problem()
{
    // Fills the cache first. It must come before the lock below, because current() takes the same
    // non-recursive mutex.
    current();
    std::lock_guard lock(settingsMutex());
    return cached()->problem;
}

void DeploymentSettings::reload()
{
    // Reading happens before locking, so others can still get the old values while the file is
    // being read.
    Read fresh = readCurrent();
    std::lock_guard lock(settingsMutex());
    cached() = std::move(fresh);
}

QString DeploymentSettings::settingsPath()
{
    const QString fromEnv = qEnvironmentVariable("VK_DEPLOYMENT_SETTINGS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(dataFolder()).filePath(QStringLiteral("deployment.json"));
}

QString DeploymentSettings::dataFolder()
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    // Looks the module up by an address inside it; the unchanged reference count means there is no
    // handle to release.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&kModuleMarker), &module)) {
        wchar_t buffer[MAX_PATH * 4];
        const DWORD n = GetModuleFileNameW(module, buffer, DWORD(std::size(buffer)));
        if (n > 0)
            return QFileInfo(QString::fromWCharArray(buffer, int(n))).absolutePath();
    }
#else
    Dl_info info{};
    // dladdr returns 0 on failure, hence the test against 0.
    if (dladdr(&kModuleMarker, &info) != 0 && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QDir::currentPath();
}

std::optional<DeploymentSettings> DeploymentSettings::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromJson(file.readAll(), error);
}

std::optional<DeploymentSettings> DeploymentSettings::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // False for broken text and also for valid JSON such as [1]; parseError tells the two apart in
    // the message.
    if (!doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("not JSON: ") + parseError.errorString()
                         : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    DeploymentSettings out;
    for (const Field &f : kFields) {
        const QJsonValue v = object.value(QLatin1String(f.key));
        if (v.isUndefined()) {
            if (error)
                *error = QStringLiteral("setting \"") + QLatin1String(f.key) + QStringLiteral("\" is missing");
            return std::nullopt;
        }
        // A JSON null ends here, not in the check above, because the key is present.
        if (!v.isString()) {
            if (error)
                *error = QStringLiteral("setting \"") + QLatin1String(f.key) + QStringLiteral("\" is not a text");
            return std::nullopt;
        }
        out.*f.member = v.toString().trimmed();
    }
    return out;
}

QByteArray DeploymentSettings::toJson() const
{
    QJsonObject object;
    for (const Field &f : kFields)
        object.insert(QLatin1String(f.key), this->*f.member);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace vk
