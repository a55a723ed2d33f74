#pragma once

#include "host/windows/engine_embedding.h"

#include <array>

namespace vk::host {

using PluginRegistration = void (*)(VkPluginRegistrarRef);

struct HostPlugin {
    const char *registrationName;
    PluginRegistration registration;
};

// The nine plug-ins in the order they are registered.
const std::array<HostPlugin, 9> &HostPlugins();

// Asks the engine for each plug-in's registrar and hands it to the plug-in.
void RegisterHostPlugins(VkEngineRef engine);

} // namespace vk::host
