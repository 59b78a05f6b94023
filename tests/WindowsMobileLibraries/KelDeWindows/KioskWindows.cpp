/*
 * Builds a frame and its child view from one window class. The class's procedure records every
 * message except WM_PAINT, together with the taskbar's visibility, the frame's rectangle and the
 * foreground window at that moment. A file-level pointer, set by Make and cleared by the
 * destructor, tells the procedure which KioskWindows to record into; messages arriving while it is
 * null are not recorded. The frame's WM_SIZE keeps the view over its client area, and WM_CLOSE is
 * swallowed so windows stay until the test removes them. Make pumps messages and then empties the
 * record, so each test starts with a clean list.
 */
#include "tests/WindowsMobileLibraries/KelDeWindows/KioskWindows.h"

#include "platform/core/clock.h"
#include "platform/shell/shell.h"

namespace kiosktest {
namespace {

KioskWindows* g_windows = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    KioskWindows* w = g_windows;
    if (w && message != WM_PAINT) {
        RECT frameRect{};
        // The frame's rectangle is read for every recorded message, even one sent to the view or
        // to another window.
        GetWindowRect(w->frame, &frameRect);
        w->received.push_back({hwnd, message, wParam, lParam, GetTickCount(),
                               IsWindowVisible(platform::shell::TaskBarWindow()) != FALSE, frameRect,
                               GetForegroundWindow()});
    }
    // view is still null while the frame itself is being created, so the frame's first WM_SIZE
    // moves nothing.
    if (w && hwnd == w->frame && message == WM_SIZE && w->view) {
        // The frame lays its view over its whole client area, as the framework's frame does.
        RECT client{};
        GetClientRect(hwnd, &client);
        // Moves the view without repainting; its top-left stays at (0, 0) in the frame's client
        // area.
        MoveWindow(w->view, 0, 0, client.right, client.bottom, FALSE);
    }
    if (message == WM_CLOSE) return 0;  // recorded only: the test decides when windows go
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

KioskWindows::KioskWindows(int screenWidth, int screenHeight) {
    // The desktop is reset and the shell started before the windows are made, so the taskbar
    // exists when the first message is recorded.
    platform::ResetDesktop(screenWidth, screenHeight);
    platform::shell::Start();
    Make(screenWidth, screenHeight);
}

// Uses the current screen size and neither resets the desktop nor starts the shell.
KioskWindows::KioskWindows(OnDevice) { Make(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)); }

void KioskWindows::Make(int screenWidth, int screenHeight) {
    g_windows = this;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.background = RGB(0, 0, 0);
    wc.lpszClassName = u"KioskTestWindow";
    RegisterClassW(&wc);
    frame = CreateWindowExW(0, u"KioskTestWindow", u"Vamora", WS_POPUP | WS_VISIBLE, 0, 0, screenWidth,
                            screenHeight, nullptr, nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, u"KioskTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, screenWidth, screenHeight,
                           frame, nullptr, nullptr, nullptr);
    // Detach in the destructor releases this CWnd from the view without destroying the window.
    viewWnd.Attach(view);
    SetForegroundWindow(frame);
    SetFocus(view);
    platform::PumpMessages();
    // Messages from creation, activation and focus are dropped so only the test's own messages
    // remain.
    received.clear();
}

KioskWindows::~KioskWindows() {
    // Neither window is destroyed here; only the CWnd link and the recording pointer are dropped.
    viewWnd.Detach();
    g_windows = nullptr;
}

HWND KioskWindows::MakeOther(LPCWSTR title) {
    // The other window uses the same class, so its messages are recorded as well. It sits at (20,
    // 40), is 200 by 100, and is made the foreground window.
    HWND other = CreateWindowExW(0, u"KioskTestWindow", title, WS_POPUP | WS_VISIBLE, 20, 40, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    return other;
}

std::vector<Received> KioskWindows::Of(UINT message) const {
    std::vector<Received> out;
    for (const Received& r : received) {
        // Copies of the matching records, kept in the order they were received.
        if (r.message == message) out.push_back(r);
    }
    return out;
}

bool KioskWindows::AnyKeyMessage() const {
    for (const Received& r : received) {
        // Covers every message numbered from WM_KEYDOWN through WM_SYSCHAR, so character messages
        // count as well as key messages.
        if (r.message >= WM_KEYDOWN && r.message <= WM_SYSCHAR) return true;
    }
    return false;
}

}  // namespace kiosktest
