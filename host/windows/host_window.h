#pragma once

#include "host/windows/engine_embedding.h"
#include "host/windows/win32_window.h"

#include <memory>
#include <string>
#include <vector>

namespace vk::host {

// What the engine runs: paths as wide texts, the entry point's arguments as UTF-8.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entrypoint; // empty: the app library's default
    std::vector<std::string> entrypointArguments;

    // <folder>\assets, <folder>\icudtl.dat and <folder>\app.so.
    static EngineProject ForDataFolder(const std::wstring &folder);
};

struct ViewControllerRelease {
    void operator()(VkEngineViewControllerRef controller) const
    {
        VkEngineViewControllerDestroy(controller);
    }
};
using ViewControllerPtr = std::unique_ptr<VkEngineViewController, ViewControllerRelease>;

// The main window: its client area is the engine's view. Every message is offered to
// the engine first; the window shows itself with the engine's first frame.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnOpened() override;
    void OnClosing() override;

private:
    void ReleaseViewController();

    EngineProject project;
    ViewControllerPtr viewController;
};

} // namespace vk::host
