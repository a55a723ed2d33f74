/*
 * Registers the Qt-backed time-zone source as the program's LocalTimeZone; it needs no view.
 */
#include "plugins/time_zone/time_zone_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugins/time_zone/system_local_time_zone.h"

namespace vk::plugins {

void registerTimeZonePlugin(engine::PluginRegistrar *registrar)
{
    registrar->provide<LocalTimeZone>(std::make_shared<SystemLocalTimeZone>());
}

} // namespace vk::plugins
