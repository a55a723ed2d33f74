#pragma once

// The registration functions of the eight plug-in libraries beside the program, and
// the one plug-in the program holds itself.

#include "host/windows/engine_embedding.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VK_PLUGIN_IMPORT __declspec(dllimport)

VK_PLUGIN_IMPORT void VkConnectivityPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkFileSelectionPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkTimeZonePluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkLocalAuthPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkPermissionsPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkPrintingPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkSharingPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);
VK_PLUGIN_IMPORT void VkUrlLauncherPluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);

// The program's only export. The app makes no use of it on this platform: it registers
// and stays idle.
__declspec(dllexport) void VkFirebaseCorePluginRegisterWithRegistrar(VkPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
