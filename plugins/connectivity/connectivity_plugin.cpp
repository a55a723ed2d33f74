/*
 * Registers a QtConnectivityMonitor as the ConnectivityMonitor; constructing it loads no network
 * backend, which waits for the first check.
 */
#include "plugins/connectivity/connectivity_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/connectivity/qt_connectivity_monitor.h"

namespace vk::plugins {

void registerConnectivityPlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<ConnectivityMonitor>(std::make_shared<QtConnectivityMonitor>());
}

} // namespace vk::plugins
