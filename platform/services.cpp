/*
 * Hands out the shared facilities and works out the paths built on them. Each accessor asks the
 * Platform registry first and installs a default there only when nothing is registered, so a
 * replacement has to be registered before the first use.
 */
#include "platform/services.h"

#include "platform/json_preference_store.h"
#include "platform/platform.h"

#include <QDir>

#include <mutex>

namespace vk {

namespace {
// One lock per facility: building a default may ask for another facility (the
// preference store needs the version info and folders), which takes its own lock.
template <class T>
std::mutex &defaultsMutex()
{
    static std::mutex m;
    return m;
}

template <class T, class Make>
T &getOrInstall(Make make)
{
    if (auto p = Platform::get<T>())
        return *p; // registry keeps it alive
    std::lock_guard lock(defaultsMutex<T>());
    // Looked up again under the lock, since another thread may have installed a default after the
    // first lookup; without this, two instances could be made.
    auto p = Platform::get<T>();
    if (!p) {
        p = make();
        Platform::provide<T>(p);
    }
    return *p;
}
} // namespace

Clock &clock()
{
    return getOrInstall<Clock>([] { return std::make_shared<SystemClock>(); });
}

RandomSource &randomSource()
{
    return getOrInstall<RandomSource>([] { return std::make_shared<SodiumRandomSource>(); });
}

UserFolders &userFolders()
{
    return getOrInstall<UserFolders>([] { return std::make_shared<SystemUserFolders>(); });
}

VersionInfo &versionInfo()
{
    return getOrInstall<VersionInfo>([] { return std::make_shared<BuildVersionInfo>(); });
}

QString ledgerFolderOverride()
{
    const QString named = qEnvironmentVariable("VK_LEDGER_DIR");
    // A relative name is resolved against the current directory: "../b" seen from /home/a gives
    // /home/b.
    return named.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(named));
}

QString defaultPreferencesPath()
{
    // The override replaces the company and product levels too: /x gives /x/preferences.json.
    if (const QString own = ledgerFolderOverride(); !own.isEmpty())
        return QDir(own).filePath(QStringLiteral("preferences.json"));
    const auto &v = versionInfo();
    return QDir(userFolders().applicationData())
        .filePath(v.companyName() + QLatin1Char('/') + v.productName()
                  + QStringLiteral("/preferences.json"));
}

QString shareFolder()
{
    const QString temporary = userFolders().temporary();
    // An empty base would make QDir point at the current directory.
    if (temporary.isEmpty())
        return {};
    const QString folder = QDir(temporary).filePath(QStringLiteral("share"));
    return ensurePrivateFolder(folder) ? folder : QString();
}

PreferenceStore &preferences()
{
    // The path is computed only when the default is made, so changing VK_LEDGER_DIR later does not
    // move the store.
    return getOrInstall<PreferenceStore>(
        [] { return std::make_shared<JsonPreferenceStore>(defaultPreferencesPath()); });
}

} // namespace vk
