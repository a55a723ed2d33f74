/*
 * Registers sharing and the clipboard as services; the share sheet gets the registrar's view so
 * its dialog has a window.
 */
#include "plugins/sharing/sharing_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/sharing/desktop_share_sheet.h"

namespace vk::plugins {

void registerSharingPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<ShareSheet>(std::make_shared<DesktopShareSheet>(registrar->view()));
    registrar->provide<Clipboard>(std::make_shared<QtClipboard>());
}

} // namespace vk::plugins
