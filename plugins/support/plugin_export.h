#pragma once

// Plug-in libraries hide everything but their registration function.
#define VK_PLUGIN_EXPORT __attribute__((visibility("default")))
