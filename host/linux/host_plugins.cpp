/*
 * Keeps one table of plug-in names and registration functions. Both the name list and the
 * registration run through it from top to bottom, so they agree in content and order. For each row
 * the engine is asked for a registrar under that name, which then goes to the row's function.
 */
#include "host/linux/host_plugins.h"

#include "engine/engine.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/file_selection/file_selection_plugin.h"
#include "plugins/local_auth/local_auth_plugin.h"
#include "plugins/permissions/permissions_plugin.h"
#include "plugins/printing/printing_plugin.h"
#include "plugins/sharing/sharing_plugin.h"
#include "plugins/time_zone/time_zone_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <utility>

namespace vk::host {

namespace {
using Registration = void (*)(engine::PluginRegistrar *);

// A further plug-in needs only a row here, placed where it should register. Names have to stay
// Latin-1, as both loops decode them that way.
const std::pair<const char *, Registration> kPlugins[] = {
    {"vk_connectivity", &plugins::registerConnectivityPlugin},
    {"vk_file_selection", &plugins::registerFileSelectionPlugin},
    {"vk_firebase_core", &registerFirebaseCorePlugin},
    {"vk_time_zone", &plugins::registerTimeZonePlugin},
    {"vk_local_auth", &plugins::registerLocalAuthPlugin},
    {"vk_permissions", &plugins::registerPermissionsPlugin},
    {"vk_printing", &plugins::registerPrintingPlugin},
    {"vk_sharing", &plugins::registerSharingPlugin},
    {"vk_url_launcher", &plugins::registerUrlLauncherPlugin},
};
} // namespace

QStringList hostPluginNames()
{
    QStringList names;
    for (const auto &[name, registration] : kPlugins)
        names.append(QString::fromLatin1(name));
    return names;
}

void registerHostPlugins(engine::Engine &engine)
{
    for (const auto &[name, registration] : kPlugins)
        registration(engine.registrarForPlugin(QString::fromLatin1(name)));
}

void registerFirebaseCorePlugin(engine::PluginRegistrar *)
{
}

} // namespace vk::host
