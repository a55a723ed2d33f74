// The Windows start-up: console when debugging, COM, the engine project, the main
// window and the message loop, all on the process's one thread.
#include "host/windows/command_line.h"
#include "host/windows/console.h"
#include "host/windows/host_window.h"

#include <windows.h>

#include <objbase.h>

#include <memory>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        vk::host::AttachDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    auto project = vk::host::EngineProject::ForDataFolder(L"data");
    project.entrypointArguments = vk::host::CommandLineArgumentsUtf8();

    auto window = std::make_unique<vk::host::HostWindow>(project);
    if (!window->Open(L"varno_kelto", {10, 10}, {1280, 720})) {
        window.reset();
        CoUninitialize();
        return EXIT_FAILURE;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
