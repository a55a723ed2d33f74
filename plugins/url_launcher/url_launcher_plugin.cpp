/*
 * Registers the desktop launcher, with its default opener, as the UrlLauncher other code asks for.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/url_launcher/desktop_url_launcher.h"

namespace vk::plugins {

void registerUrlLauncherPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}

} // namespace vk::plugins
