// One stand-in plug-in library: its registration function records that it ran and
// which registrar it was handed.
#include "host/windows/standin/standin_record.h"

#include <string>

#ifndef VK_STANDIN_PLUGIN_NAME
#error "VK_STANDIN_PLUGIN_NAME names the plug-in"
#endif
#ifndef VK_STANDIN_REGISTRATION
#error "VK_STANDIN_REGISTRATION names the registration function"
#endif

extern "C" __declspec(dllexport) void VK_STANDIN_REGISTRATION(VkPluginRegistrarRef registrar)
{
    const char *name = registrar ? VkStandinRegistrarName(registrar) : "none";
    VkStandinRecord((std::string("plugin ") + VK_STANDIN_PLUGIN_NAME + " registrar=" + name).c_str());
}
