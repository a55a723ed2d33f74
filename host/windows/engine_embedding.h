#pragma once

// The engine's embedding library as the Windows host calls it: a C interface, so the
// program and the library need not share a compiler or a C++ runtime.

#include <windows.h>

#include <stdbool.h>

#ifdef VK_ENGINE_EMBEDDING_BUILD
#define VK_ENGINE_EXPORT __declspec(dllexport)
#else
#define VK_ENGINE_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VkEngineViewController *VkEngineViewControllerRef;
typedef struct VkEngine *VkEngineRef;
typedef struct VkEngineView *VkEngineViewRef;
typedef struct VkPluginRegistrar *VkPluginRegistrarRef;

// What the engine runs. Paths are relative to the program's folder unless absolute;
// a null or empty entry point is the app library's default one.
typedef struct {
    const wchar_t *assets_path;
    const wchar_t *icu_data_path;
    const wchar_t *app_library_path;
    const char *entrypoint;
    int entrypoint_argc;
    const char **entrypoint_argv;
} VkEngineProjectProperties;

typedef void (*VkEngineFrameCallback)(void *user_data);

// Never null; its engine or view is null when either could not be made.
VK_ENGINE_EXPORT VkEngineViewControllerRef VkEngineViewControllerCreate(
    int width, int height, const VkEngineProjectProperties *project);
// Shuts the engine down and releases it with the view.
VK_ENGINE_EXPORT void VkEngineViewControllerDestroy(VkEngineViewControllerRef controller);
VK_ENGINE_EXPORT VkEngineRef VkEngineViewControllerGetEngine(VkEngineViewControllerRef controller);
VK_ENGINE_EXPORT VkEngineViewRef VkEngineViewControllerGetView(VkEngineViewControllerRef controller);
VK_ENGINE_EXPORT void VkEngineViewControllerForceRedraw(VkEngineViewControllerRef controller);
// True when the engine handled the message; *result is then the answer.
VK_ENGINE_EXPORT bool VkEngineViewControllerHandleTopLevelWindowMessage(
    VkEngineViewControllerRef controller, HWND window, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT *result);

VK_ENGINE_EXPORT HWND VkEngineViewGetWindow(VkEngineViewRef view);

VK_ENGINE_EXPORT void VkEngineReloadSystemFonts(VkEngineRef engine);
// Called once, on the window's thread, after the engine's next frame.
VK_ENGINE_EXPORT void VkEngineSetNextFrameCallback(VkEngineRef engine,
                                                   VkEngineFrameCallback callback,
                                                   void *user_data);
VK_ENGINE_EXPORT VkPluginRegistrarRef VkEngineGetPluginRegistrar(VkEngineRef engine,
                                                                 const char *plugin_name);

VK_ENGINE_EXPORT UINT VkEngineGetDpiForMonitor(HMONITOR monitor);
// Brings the library's output streams in line after the process got a console.
VK_ENGINE_EXPORT void VkEngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
