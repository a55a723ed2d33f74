/*
 * Declares the connectivity registration entry point, needing only a forward-declared registrar.
 */
#pragma once

#include "plugins/support/plugin_export.h"

namespace vk::engine {
class PluginRegistrar;
}

namespace vk::plugins {

VK_PLUGIN_EXPORT void registerConnectivityPlugin(engine::PluginRegistrar *registrar);

} // namespace vk::plugins
