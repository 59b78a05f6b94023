// System metrics and colours, the message box, the module instance, and taps on the screen.
//
// The message box is the back end's: the window back end shows a real modal box; without one
// (headless) the text goes to stderr as "MessageBox: <caption>: <text>" and IDOK is returned at
// once. Not provided: metrics other than the screen size, colours other than the four asked
// for (others are black), boxes with more than an OK button.
#include <atomic>
#include <cstdio>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/win/internal.h"
#include "platform/win/state.h"
#include "platform/win/win.h"

namespace {
std::atomic<platform::detail::MessageBoxHandler> g_messageBox{nullptr};
int g_instanceAnchor;
}  // namespace

int GetSystemMetrics(int index) {
    platform::win::State& s = platform::win::S();
    std::lock_guard lock(s.mutex);
    switch (index) {
    case SM_CXSCREEN: return s.screenWidth;
    case SM_CYSCREEN: return s.screenHeight;
    default: return 0;
    }
}

COLORREF GetSysColor(int index) {
    switch (index | SYS_COLOR_INDEX_FLAG) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    default: return RGB(0, 0, 0);
    }
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    const std::string t = ToUtf8(text ? text : u"");
    const std::string c = ToUtf8(caption ? caption : u"");
    if (auto handler = g_messageBox.load()) return handler(c, t);
    std::fprintf(stderr, "MessageBox: %s: %s\n", c.c_str(), t.c_str());
    std::fflush(stderr);
    return IDOK;
}

HINSTANCE GetModuleInstance() { return reinterpret_cast<HINSTANCE>(&g_instanceAnchor); }

namespace platform {

namespace detail {
void SetMessageBoxHandler(MessageBoxHandler handler) { g_messageBox.store(handler); }
}  // namespace detail

void DeliverTap(POINT screenPoint) {
    win::State& s = win::S();
    std::lock_guard lock(s.mutex);
    HWND target = win::WindowAtLocked(s, screenPoint);
    win::Window* w = win::Find(s, target);
    if (!w) return;
    const CRect r = win::ScreenRect(s, *w);
    const LPARAM at = MAKELPARAM(screenPoint.x - r.left, screenPoint.y - r.top);
    const DWORD now = GetTickCount();
    win::Queue& q = win::QueueOf(s, w->thread);
    q.posted.push_back(MSG{target, WM_LBUTTONDOWN, MK_LBUTTON, at, now, screenPoint});
    q.posted.push_back(MSG{target, WM_LBUTTONUP, 0, at, now, screenPoint});
    win::Wake(s, q);
}

}  // namespace platform
