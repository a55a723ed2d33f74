#pragma once

#include <windows.h>

#include <string>

namespace vk::host {

// The program's top-level window: one window class per process, a native window
// created hidden and scaled to its monitor's DPI, one child that fills the client
// area, and a title bar that follows the user's light or dark setting.
class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Origin and size in logical pixels. False when the window or OnOpened failed.
    bool Open(const std::wstring &title, Point origin, Size size);
    void Close();

    RECT ClientBounds() const;
    void AttachContent(HWND content);
    void SetQuitWhenClosed(bool quit) { quitWhenClosed = quit; }
    // Shows the window in its normal state; true when it was visible before.
    bool Reveal();

    HWND NativeWindow() const { return windowHandle; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) noexcept;
    static void ApplyTitleBarTheme(HWND window);

    // Live window objects in the process.
    static int LiveWindowCount();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnOpened() { return true; }
    virtual void OnClosing() {}

private:
    bool quitWhenClosed = false;
    HWND windowHandle = nullptr;
    HWND childContent = nullptr;
};

// The window class, registered on first use and kept until the last window object goes.
class WindowClassHolder {
public:
    static WindowClassHolder &Instance();
    static constexpr const wchar_t *kClassName = L"VARNO_KELTO_HOST_WINDOW";

    const wchar_t *Register();
    void Unregister();
    bool IsRegistered() const { return registered; }

private:
    WindowClassHolder() = default;
    bool registered = false;
};

} // namespace vk::host
