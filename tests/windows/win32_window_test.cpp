/*
 * Exercises a window wrapper against the real Win32 API: windows are opened, sent messages
 * directly and destroyed, and the outcome is read back through system calls. Two things outlast a
 * single window, the registered window class and the thread's message queue. The tests therefore
 * check that the class goes away with the last window object, and empty the queue before looking
 * for a quit message.
 */
#include "host/windows/win32_window.h"

#include <gtest/gtest.h>

#include <memory>

namespace vk::host {
namespace {

// Asks Windows itself, which gives a check independent of what the holder's IsRegistered()
// reports.
bool ClassRegistered()
{
    WNDCLASSEXW info {};
    // GetClassInfoExW requires the structure's size to be filled in beforehand.
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), WindowClassHolder::kClassName, &info) != 0;
}

void DrainMessages()
{
    MSG message;
    // PM_REMOVE takes WM_QUIT off the queue before the loop stops at it, so a leftover quit
    // message is consumed too.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD) && message.message != WM_QUIT)
        DispatchMessageW(&message);
}

// Dispatches other messages on its way to WM_QUIT. The code is written only when true is returned.
bool QuitPosted(int *code)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            *code = static_cast<int>(message.wParam);
            return true;
        }
        DispatchMessageW(&message);
    }
    return false;
}

RECT WindowRect(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

// Stands for a subclass whose own setup fails after the window has been asked to open.
class FailingWindow : public Win32Window {
protected:
    bool OnOpened() override { return false; }
};

TEST(Win32Window, ClassStaysRegisteredWhileAnyWindowObjectLives)
{
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    ASSERT_TRUE(first->Open(L"first", {10, 10}, {300, 200}));
    ASSERT_TRUE(second->Open(L"second", {20, 20}, {300, 200}));
    EXPECT_EQ(Win32Window::LiveWindowCount(), 2);

    first.reset();
    EXPECT_TRUE(ClassRegistered());
    EXPECT_TRUE(WindowClassHolder::Instance().IsRegistered());
    second.reset();
    EXPECT_EQ(Win32Window::LiveWindowCount(), 0);
    EXPECT_FALSE(ClassRegistered());
    EXPECT_FALSE(WindowClassHolder::Instance().IsRegistered());

    // A later window object registers the class again.
    Win32Window third;
    ASSERT_TRUE(third.Open(L"third", {10, 10}, {300, 200}));
    EXPECT_TRUE(ClassRegistered());
}

TEST(Win32Window, OpensHiddenAtScaledOriginAndRevealsOnce)
{
    Win32Window window;
    ASSERT_TRUE(window.Open(L"reveal", {10, 10}, {640, 480}));
    HWND native = window.NativeWindow();
    const RECT rect = WindowRect(native);
    // The expected values equal the logical ones, which holds at a scale of 1, that is 96 DPI.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 10);
    EXPECT_EQ(rect.right - rect.left, 640);
    EXPECT_EQ(rect.bottom - rect.top, 480);
    EXPECT_FALSE(IsWindowVisible(native));
    // The result tells whether the window was visible before the call: false the first time, true
    // the second.
    EXPECT_FALSE(window.Reveal());
    EXPECT_TRUE(IsWindowVisible(native));
    EXPECT_TRUE(window.Reveal());
}

TEST(Win32Window, FailedOpeningHookFailsOpen)
{
    FailingWindow window;
    EXPECT_FALSE(window.Open(L"failing", {10, 10}, {300, 200}));
}

TEST(Win32Window, DpiChangeMovesToSuggestedRectangleAndChildFollowsSize)
{
    Win32Window window;
    ASSERT_TRUE(window.Open(L"dpi", {10, 10}, {640, 480}));
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 window.NativeWindow(), nullptr, nullptr, nullptr);
    window.AttachContent(child);

    // 144 DPI is 1.5 times 96, and this rectangle is 960 x 720, which is 640 x 480 times 1.5. The
    // window has to take it over exactly, position included.
    RECT suggested {100, 50, 1060, 770};
    // SendMessageW returns only after the window procedure has handled the message, so the new
    // geometry can be read at once.
    EXPECT_EQ(SendMessageW(window.NativeWindow(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    const RECT moved = WindowRect(window.NativeWindow());
    EXPECT_EQ(moved.left, 100);
    EXPECT_EQ(moved.top, 50);
    EXPECT_EQ(moved.right, 1060);
    EXPECT_EQ(moved.bottom, 770);

    RECT client = window.ClientBounds();
    RECT childRect {};
    GetClientRect(child, &childRect);
    EXPECT_EQ(childRect.right, client.right);
    EXPECT_EQ(childRect.bottom, client.bottom);

    // The child is not resized behind the window's back by anything but WM_SIZE.
    MoveWindow(child, 0, 0, 5, 5, FALSE);
    // The child was just shrunk to 5 x 5, so only the handling of this message can bring it back
    // to the client size.
    SendMessageW(window.NativeWindow(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    GetClientRect(child, &childRect);
    EXPECT_EQ(childRect.right, client.right);
    EXPECT_EQ(childRect.bottom, client.bottom);
}

TEST(Win32Window, ActivationGivesTheChildFocus)
{
    Win32Window window;
    ASSERT_TRUE(window.Open(L"focus", {10, 10}, {640, 480}));
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5,
                                 window.NativeWindow(), nullptr, nullptr, nullptr);
    window.AttachContent(child);
    window.Reveal();
    // Puts the focus on the parent first, so the child can have it afterwards only through the
    // activation message.
    SetFocus(window.NativeWindow());
    SendMessageW(window.NativeWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(GetFocus(), child);
}

TEST(Win32Window, DestroyingPostsQuitOnlyWhenAsked)
{
    struct Case {
        bool quitWhenClosed;
        bool quitPosted;
    };
    for (const Case c : {Case {false, false}, Case {true, true}}) {
        // A quit message left by an earlier window would make the case that expects none fail.
        DrainMessages();
        Win32Window window;
        ASSERT_TRUE(window.Open(L"closing", {10, 10}, {300, 200}));
        window.SetQuitWhenClosed(c.quitWhenClosed);
        HWND native = window.NativeWindow();
        SendMessageW(native, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(native));
        EXPECT_EQ(window.NativeWindow(), nullptr);
        // Starts at a value other than the expected exit code 0, so an unwritten code would be
        // noticed.
        int code = -1;
        EXPECT_EQ(QuitPosted(&code), c.quitPosted) << c.quitWhenClosed;
        if (c.quitPosted) {
            EXPECT_EQ(code, 0);
        }
    }
}

} // namespace
} // namespace vk::host
