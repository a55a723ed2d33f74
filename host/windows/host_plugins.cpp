/*
 * Holds the table of plug-ins and walks it once per call, pairing each registration function with
 * a registrar fetched from the engine under the entry's name.
 */
#include "host/windows/host_plugins.h"

#include "host/windows/plugin_registrations.h"

void VkFirebaseCorePluginRegisterWithRegistrar(VkPluginRegistrarRef)
{
}

namespace vk::host {

const std::array<HostPlugin, 9> &HostPlugins()
{
    // The size is part of the type, here and in the header. A size above the number of entries
    // would leave null function pointers, which RegisterHostPlugins would call.
    static const std::array<HostPlugin, 9> plugins {{
        {"vk_connectivity", &VkConnectivityPluginRegisterWithRegistrar},
        {"vk_file_selection", &VkFileSelectionPluginRegisterWithRegistrar},
        {"vk_firebase_core", &VkFirebaseCorePluginRegisterWithRegistrar},
        {"vk_time_zone", &VkTimeZonePluginRegisterWithRegistrar},
        {"vk_local_auth", &VkLocalAuthPluginRegisterWithRegistrar},
        {"vk_permissions", &VkPermissionsPluginRegisterWithRegistrar},
        {"vk_printing", &VkPrintingPluginRegisterWithRegistrar},
        {"vk_sharing", &VkSharingPluginRegisterWithRegistrar},
        {"vk_url_launcher", &VkUrlLauncherPluginRegisterWithRegistrar},
    }};
    return plugins;
}

void RegisterHostPlugins(VkEngineRef engine)
{
    for (const auto &plugin : HostPlugins())
        plugin.registration(VkEngineGetPluginRegistrar(engine, plugin.registrationName));
}

} // namespace vk::host
