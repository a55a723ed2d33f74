/*
 * Allocates a console, reopens standard output and error on it, then realigns the streams.
 */
#include "host/windows/console.h"

#include "host/windows/engine_embedding.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace vk::host {

void AttachDebugConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    VkEngineResyncOutputStreams();
}

} // namespace vk::host
