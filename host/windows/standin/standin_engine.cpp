// A stand-in for the engine's embedding library: its view is a plain child window
// and it writes what it is asked to the file VARNO_STANDIN_LOG names. Environment
// variables steer it for tests:
//   VARNO_STANDIN_FAIL      "engine" or "view": that part is not made
//   VARNO_STANDIN_DPI       the DPI it answers for every monitor
//   VARNO_STANDIN_NO_FRAME  set: the first frame never comes
//   VARNO_STANDIN_CLAIM     a message number the engine answers itself (with 0)
//   VARNO_STANDIN_SCRIPT    comma-separated steps run after the frame: report,
//                           dpichanged:L:T:R:B, resize:W:H, fontchange, close
// (Wine passes no variable whose name begins with "VK_" to Windows programs.)
#define VK_ENGINE_EMBEDDING_BUILD
#include "host/windows/standin/standin_record.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Owned by its engine, so the pointer handed to a plug-in is valid until the controller is
// destroyed.
struct VkPluginRegistrar {
    std::string name;
};

// Holds one pending frame callback at a time. Registrars are allocated singly, so their addresses
// stay fixed while the vector grows.
struct VkEngine {
    VkEngineFrameCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    std::vector<std::unique_ptr<VkPluginRegistrar>> registrars;
};

// The holder is a popup that is never shown and parents the view until the host moves it into its
// own window. After that the two are no longer related and have to be destroyed separately.
struct VkEngineView {
    HWND holder = nullptr;
    HWND window = nullptr;
};

struct VkEngineViewController {
    std::unique_ptr<VkEngine> engine;
    std::unique_ptr<VkEngineView> view;
};

namespace {

constexpr UINT_PTR kFrameTimer = 1;
// The delay makes the frame arrive through the message loop, after
// VkEngineViewControllerForceRedraw has returned.
constexpr UINT kFrameDelayMs = 100;
constexpr const wchar_t *kViewClass = L"VkStandinView";

HMODULE g_module = nullptr;
// The most recently created controller; the view's window procedure finds the engine through it.
// Null once that controller is destroyed.
VkEngineViewController *g_controller = nullptr;

// An unset variable and an empty one give the same result.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Opens and closes the file for each line, so earlier lines are already written out if the process
// ends abruptly. Binary mode keeps the line end a single \n.
void record(const std::string &line)
{
    const std::string path = environment("VARNO_STANDIN_LOG");
    if (path.empty())
        return;
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// Two digits for each byte, high half first: the bytes C3 A9 become "c3a9". The loop variable is
// unsigned because a negative char would index outside the digits.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string utf8(const wchar_t *text)
{
    if (!text)
        return "(none)";
    // The length counts the terminator: "data" needs 5 bytes, and the resize below cuts the result
    // to 4. If the conversion fails, the one-byte buffer shrinks to an empty text.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// Empty parts are dropped, so "report,,close" gives two steps. Later parts then move up:
// "resize::600" has two parts, not three, and runScript ignores it.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Measures the window that holds the view at that moment. Client rectangles start at 0,0, so right
// and bottom serve directly as width and height.
std::string describeTopLevel(HWND view)
{
    HWND root = GetAncestor(view, GA_ROOT);
    wchar_t title[256] = {};
    GetWindowTextW(root, title, 256);
    RECT frame {};
    GetWindowRect(root, &frame);
    RECT client {};
    GetClientRect(root, &client);
    RECT child {};
    GetClientRect(view, &child);
    std::ostringstream line;
    line << "window title=" << utf8(title) << " x=" << frame.left << " y=" << frame.top
         << " width=" << frame.right - frame.left << " height=" << frame.bottom - frame.top
         << " visible=" << (IsWindowVisible(root) ? 1 : 0)
         << " client=" << client.right << "x" << client.bottom << " view=" << child.right << "x"
         << child.bottom << " focus=" << (GetFocus() == view ? 1 : 0);
    return line.str();
}

// Runs the steps in order on the top-level window; unknown steps and those with the wrong number
// of values are skipped. For example, "resize:800:600,report" resizes first and then records the
// new size.
void runScript(HWND view)
{
    HWND root = GetAncestor(view, GA_ROOT);
    for (const auto &step : split(environment("VARNO_STANDIN_SCRIPT"), ',')) {
        const auto parts = split(step, ':');
        if (parts[0] == "report") {
            record(describeTopLevel(view));
        } else if (parts[0] == "dpichanged" && parts.size() == 5) {
            RECT suggested {std::atoi(parts[1].c_str()), std::atoi(parts[2].c_str()),
                            std::atoi(parts[3].c_str()), std::atoi(parts[4].c_str())};
            // Sent, not posted, so the local rectangle is still alive while the window handles it.
            // The DPI passed is 144 whatever the rectangle.
            SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested));
        } else if (parts[0] == "resize" && parts.size() == 3) {
            SetWindowPos(root, nullptr, 0, 0, std::atoi(parts[1].c_str()),
                         std::atoi(parts[2].c_str()), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (parts[0] == "fontchange") {
            SendMessageW(root, WM_FONTCHANGE, 0, 0);
        } else if (parts[0] == "close") {
            // Posted, so the window closes only after the script and the frame have returned;
            // sending it would destroy the view while this loop still uses it.
            PostMessageW(root, WM_CLOSE, 0, 0);
        }
    }
}

void drawFrame(HWND view)
{
    // Windows timers repeat, so this one is stopped first to get a single frame for each redraw
    // request.
    KillTimer(view, kFrameTimer);
    if (!g_controller || !g_controller->engine)
        return;
    HWND root = GetAncestor(view, GA_ROOT);
    if (!environment("VARNO_STANDIN_NO_FRAME").empty()) {
        record("no frame visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0));
    } else {
        // Recorded on both sides of the callback, so the log shows whether the callback made the
        // window visible.
        record("frame visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0));
        VkEngine &engine = *g_controller->engine;
        if (auto callback = engine.nextFrame) {
            // Cleared before the call, so the callback runs once and may itself set a new one
            // without losing it.
            engine.nextFrame = nullptr;
            callback(engine.nextFrameData);
        }
        record("after frame visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0));
    }
    runScript(view);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && wparam == kFrameTimer) {
        drawFrame(window);
        return 0;
    }
    // BeginPaint marks the area as drawn; without it Windows would keep sending WM_PAINT.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::unique_ptr<VkEngineView> createView(int width, int height)
{
    WNDCLASSW viewClass {};
    viewClass.lpfnWndProc = &viewProcedure;
    viewClass.hInstance = g_module;
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClass;
    // For a second view the class already exists and this call fails, but the window creation
    // below finds the existing class.
    RegisterClassW(&viewClass);

    auto view = std::make_unique<VkEngineView>();
    // A child window needs a parent from the start, and the host's window is not known here.
    view->holder = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr,
                                   nullptr, g_module, nullptr);
    view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                   view->holder, nullptr, g_module, nullptr);
    if (!view->window)
        return nullptr;
    return view;
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    // The library's own handle, under which the view class and its windows are created.
    if (reason == DLL_PROCESS_ATTACH)
        g_module = module;
    return TRUE;
}

void VkStandinRecord(const char *line)
{
    record(line ? line : "");
}

const char *VkStandinRegistrarName(VkPluginRegistrarRef registrar)
{
    return registrar->name.c_str();
}

// Records the size, paths, entry point and arguments it was given, then builds the two parts.
// Nothing of project is kept after the return. Arguments are logged as hex, so a line break inside
// one cannot split a record.
VkEngineViewControllerRef VkEngineViewControllerCreate(int width, int height,
                                                       const VkEngineProjectProperties *project)
{
    std::ostringstream line;
    line << "create " << width << " " << height;
    record(line.str());
    record("project " + utf8(project->assets_path) + "|" + utf8(project->icu_data_path) + "|"
           + utf8(project->app_library_path));
    record(std::string("entrypoint ")
           + (project->entrypoint && *project->entrypoint ? project->entrypoint : "(default)"));
    record("arguments " + std::to_string(project->entrypoint_argc));
    for (int i = 0; i < project->entrypoint_argc; ++i)
        record("argument " + hex(project->entrypoint_argv[i]));

    auto *controller = new VkEngineViewController;
    // Only the named part is left null; the controller itself is still returned, so the caller has
    // to check both parts.
    const std::string fail = environment("VARNO_STANDIN_FAIL");
    if (fail != "engine")
        controller->engine = std::make_unique<VkEngine>();
    if (fail != "view")
        controller->view = createView(width, height);
    g_controller = controller;
    return controller;
}

void VkEngineViewControllerDestroy(VkEngineViewControllerRef controller)
{
    if (!controller)
        return;
    record("release");
    if (controller->view) {
        // The view may already be gone, destroyed along with the host window that became its
        // parent.
        if (IsWindow(controller->view->window))
            DestroyWindow(controller->view->window);
        if (IsWindow(controller->view->holder))
            DestroyWindow(controller->view->holder);
    }
    // A newer controller, if one was created meanwhile, stays current.
    if (g_controller == controller)
        g_controller = nullptr;
    delete controller;
}

VkEngineRef VkEngineViewControllerGetEngine(VkEngineViewControllerRef controller)
{
    return controller->engine.get();
}

VkEngineViewRef VkEngineViewControllerGetView(VkEngineViewControllerRef controller)
{
    return controller->view.get();
}

void VkEngineViewControllerForceRedraw(VkEngineViewControllerRef controller)
{
    record("redraw");
    if (controller->view) {
        InvalidateRect(controller->view->window, nullptr, FALSE);
        // Draws nothing itself. Another request before the timer fires restarts the same timer, so
        // both end in one frame.
        SetTimer(controller->view->window, kFrameTimer, kFrameDelayMs, nullptr);
    }
}

bool VkEngineViewControllerHandleTopLevelWindowMessage(VkEngineViewControllerRef, HWND,
                                                       UINT message, WPARAM, LPARAM,
                                                       LRESULT *result)
{
    const std::string claim = environment("VARNO_STANDIN_CLAIM");
    // Base 0 accepts decimal and hexadecimal: "29" and "0x1D" both claim WM_FONTCHANGE, which then
    // never reaches the host's font reload.
    if (claim.empty() || std::strtoul(claim.c_str(), nullptr, 0) != message)
        return false;
    record("claimed " + std::to_string(message));
    *result = 0;
    return true;
}

HWND VkEngineViewGetWindow(VkEngineViewRef view)
{
    return view->window;
}

void VkEngineReloadSystemFonts(VkEngineRef)
{
    record("fonts reloaded");
}

// Replaces a callback that has not run yet.
void VkEngineSetNextFrameCallback(VkEngineRef engine, VkEngineFrameCallback callback,
                                  void *userData)
{
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

// Makes a new registrar on each call, even for a name already asked for.
VkPluginRegistrarRef VkEngineGetPluginRegistrar(VkEngineRef engine, const char *pluginName)
{
    record(std::string("registrar ") + pluginName);
    engine->registrars.push_back(std::make_unique<VkPluginRegistrar>(VkPluginRegistrar {pluginName}));
    return engine->registrars.back().get();
}

UINT VkEngineGetDpiForMonitor(HMONITOR)
{
    const std::string forced = environment("VARNO_STANDIN_DPI");
    // The forced value wins, then the screen's own DPI, and 96 if no screen context is available.
    // The monitor has no influence.
    UINT dpi = 96;
    if (!forced.empty()) {
        dpi = static_cast<UINT>(std::strtoul(forced.c_str(), nullptr, 10));
    } else if (HDC screen = GetDC(nullptr)) {
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    record("dpi " + std::to_string(dpi));
    return dpi;
}

void VkEngineResyncOutputStreams(void)
{
    record("streams resynced");
}

} // extern "C"
