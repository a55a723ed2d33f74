/*
 * Wraps one top-level window in an object and routes its messages to virtual methods. Open creates
 * the window, and WM_NCCREATE ties the handle to the object; from then on WindowProcedure passes
 * messages to HandleMessage until WM_NCDESTROY cuts the tie. Derived classes add content in
 * OnOpened and drop it in OnClosing. The window class is shared: the first Open registers it and
 * the destruction of the last object removes it.
 */
#include "host/windows/win32_window.h"

#include "host/windows/engine_embedding.h"
#include "host/windows/resources/resource_ids.h"
#include "host/windows/window_scale.h"

#include <dwmapi.h>

namespace vk::host {

namespace {
// Counts Win32Window objects, whether or not their windows are open.
int liveWindowCount = 0;

constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr const wchar_t *kPersonalizeKey
    = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Windows 10 before the Creators Update lacks it; the window opens without it.
void EnableNonClientScalingWhenOffered(HWND window)
{
    // Looked up at run time, so the program still starts on systems whose User32 lacks the
    // function.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}
} // namespace

WindowClassHolder &WindowClassHolder::Instance()
{
    static WindowClassHolder holder;
    return holder;
}

const wchar_t *WindowClassHolder::Register()
{
    if (!registered) {
        WNDCLASSW windowClass {};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        registered = true;
    }
    return kClassName;
}

// Windows refuses this while a window of the class exists, so Close destroys its window first.
// Clearing the flag lets a later Open register the class again.
void WindowClassHolder::Unregister()
{
    UnregisterClassW(kClassName, nullptr);
    registered = false;
}

Win32Window::Win32Window()
{
    ++liveWindowCount;
}

Win32Window::~Win32Window()
{
    // Lowered before Close, so that the last object sees zero there and removes the window class.
    --liveWindowCount;
    Close();
}

int Win32Window::LiveWindowCount()
{
    return liveWindowCount;
}

bool Win32Window::Open(const std::wstring &title, Point origin, Size size)
{
    // An object holds one window at a time. This object is itself counted, so closing here leaves
    // the class registered.
    Close();
    const wchar_t *className = WindowClassHolder::Instance().Register();

    // The monitor nearest the requested origin decides the scale, since the window does not exist
    // yet.
    HMONITOR monitor = MonitorFromPoint(POINT {origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const auto rect = ScaleWindowToDpi(origin.x, origin.y, size.width, size.height,
                                       VkEngineGetDpiForMonitor(monitor));
    // The last argument comes back in WM_NCCREATE, which sets windowHandle before this call
    // returns.
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, rect.x,
                                  rect.y, rect.width, rect.height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnOpened();
}

void Win32Window::Close()
{
    // Runs while the window still exists, so content can be released before its parent goes.
    // DestroyWindow then triggers WM_DESTROY and a second OnClosing, which implementations have to
    // tolerate.
    OnClosing();
    if (windowHandle) {
        DestroyWindow(windowHandle);
        windowHandle = nullptr;
    }
    if (liveWindowCount == 0)
        WindowClassHolder::Instance().Unregister();
}

RECT Win32Window::ClientBounds() const
{
    RECT bounds {};
    GetClientRect(windowHandle, &bounds);
    return bounds;
}

void Win32Window::AttachContent(HWND content)
{
    // Stored so that later size and activation messages reach the content. It gets its new parent
    // before it is moved, because a child's position is relative to its parent.
    childContent = content;
    SetParent(content, windowHandle);
    const RECT bounds = ClientBounds();
    MoveWindow(content, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    SetFocus(content);
}

bool Win32Window::Reveal()
{
    // ShowWindow tells whether the window was visible before, so revealing a hidden window gives
    // false.
    return ShowWindow(windowHandle, SW_SHOWNORMAL) != 0;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScalingWhenOffered(window);
        self->windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Null for messages that arrive before WM_NCCREATE; those get the default handling below.
    auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // The last message of the window: the object may outlive it, nothing points back.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (self)
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // Cleared first, so a Close after the user has closed the window does not destroy it
        // again.
        windowHandle = nullptr;
        OnClosing();
        if (quitWhenClosed)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests a rectangle for the new DPI: left 10 and right 1930 give a width of
        // 1920.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        if (suggested)
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (childContent) {
            const RECT bounds = ClientBounds();
            MoveWindow(childContent, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, TRUE);
        }
        return 0;
    // Keyboard input belongs to the content, so it gets the focus back when the window is
    // activated.
    case WM_ACTIVATE:
        if (childContent)
            SetFocus(childContent);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void Win32Window::ApplyTitleBarTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme",
                                      RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (read != ERROR_SUCCESS)
        return;
    // The setting tells whether apps use the light theme, so 0 means dark. If it cannot be read,
    // the title bar is left alone.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    // Systems without the attribute refuse it; the title bar keeps the default.
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

} // namespace vk::host
