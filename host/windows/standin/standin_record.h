#pragma once

// What the stand-in plug-ins use of the stand-in engine besides the embedding interface.

#include "host/windows/engine_embedding.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends one line to the file VARNO_STANDIN_LOG names (nothing when it is unset).
VK_ENGINE_EXPORT void VkStandinRecord(const char *line);
VK_ENGINE_EXPORT const char *VkStandinRegistrarName(VkPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
