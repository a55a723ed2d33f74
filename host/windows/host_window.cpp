/*
 * Runs the engine inside a top-level window. OnOpened builds the engine and its view from the
 * project, registers the plug-ins, makes the view the window's content and asks for a first frame,
 * whose callback shows the window. From then until closing, HandleMessage offers messages to the
 * engine before the base class.
 */
#include "host/windows/host_window.h"

#include "host/windows/host_plugins.h"

#include <utility>

namespace vk::host {

EngineProject EngineProject::ForDataFolder(const std::wstring &folder)
{
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.appLibraryPath = folder + L"\\app.so";
    return project;
}

HostWindow::HostWindow(EngineProject project) : project(std::move(project))
{
}

// Released here while the object is still a HostWindow: the base destructor also closes the
// window, but its OnClosing call no longer reaches this class.
HostWindow::~HostWindow()
{
    ReleaseViewController();
}

bool HostWindow::OnOpened()
{
    if (!Win32Window::OnOpened())
        return false;

    const RECT frame = ClientBounds();
    std::vector<const char *> arguments;
    for (const auto &argument : project.entrypointArguments)
        arguments.push_back(argument.c_str());
    // The struct only borrows pointers into project and arguments, so both must stay unchanged
    // until the create call returns.
    VkEngineProjectProperties properties {};
    properties.assets_path = project.assetsPath.c_str();
    properties.icu_data_path = project.icuDataPath.c_str();
    properties.app_library_path = project.appLibraryPath.c_str();
    properties.entrypoint = project.entrypoint.empty() ? nullptr : project.entrypoint.c_str();
    properties.entrypoint_argc = static_cast<int>(arguments.size());
    properties.entrypoint_argv = arguments.empty() ? nullptr : arguments.data();

    // Ends an earlier engine before the new one is made; reset alone would create the second while
    // the first still ran.
    ReleaseViewController();
    viewController.reset(VkEngineViewControllerCreate(frame.right - frame.left,
                                                      frame.bottom - frame.top, &properties));
    if (!viewController)
        return false;
    VkEngineRef engine = VkEngineViewControllerGetEngine(viewController.get());
    VkEngineViewRef view = VkEngineViewControllerGetView(viewController.get());
    if (!engine || !view)
        return false;

    RegisterHostPlugins(engine);
    AttachContent(VkEngineViewGetWindow(view));
    // Set before the redraw is forced, so the first frame cannot pass without showing the window.
    // The engine keeps a plain pointer to this object.
    VkEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<HostWindow *>(self)->Reveal(); }, this);
    VkEngineViewControllerForceRedraw(viewController.get());
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (viewController) {
        LRESULT result = 0;
        if (VkEngineViewControllerHandleTopLevelWindowMessage(viewController.get(), window,
                                                              message, wparam, lparam, &result))
            return result;
    }
    // The font change still goes on to the base class after the engine has reloaded its fonts.
    if (message == WM_FONTCHANGE && viewController) {
        if (VkEngineRef engine = VkEngineViewControllerGetEngine(viewController.get()))
            VkEngineReloadSystemFonts(engine);
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

// Can run twice for one window, from Close and again from WM_DESTROY; the second call finds an
// empty pointer and does nothing.
void HostWindow::OnClosing()
{
    ReleaseViewController();
}

void HostWindow::ReleaseViewController()
{
    // The field is emptied first, so no message reaches an engine that is shutting down.
    ViewControllerPtr released = std::move(viewController);
}

} // namespace vk::host
