#pragma once

#include <QStringList>

namespace vk::engine {
class Engine;
class PluginRegistrar;
} // namespace vk::engine

namespace vk::host {

// The registration names, in the order the host registers the plug-ins.
QStringList hostPluginNames();

// Registers the nine plug-ins with the engine, one after the other.
void registerHostPlugins(engine::Engine &engine);

// The push service's core plug-in lives in the program. The app never asks it for
// anything here, so it registers and stays idle.
void registerFirebaseCorePlugin(engine::PluginRegistrar *registrar);

} // namespace vk::host
