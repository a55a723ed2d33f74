/*
 * Registers DesktopPermissions as the Permissions facility, so checks and requests both answer
 * granted without asking the user.
 */
#include "plugins/permissions/permissions_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/permissions/desktop_permissions.h"

namespace vk::plugins {

void registerPermissionsPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<Permissions>(std::make_shared<DesktopPermissions>());
}

} // namespace vk::plugins
