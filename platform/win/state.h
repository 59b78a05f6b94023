// The window system's state: one desktop, its windows and the message queues of the threads.
// Private to platform/win. Everything here is guarded by State::mutex; window procedures are
// never called while it is held.
//
// Lock order: State::mutex before the device screen's mutex (platform/gdi/screen.h): painting
// and exposing take the screen while holding the state. The other way round never happens: no
// window call is made with the screen's mutex held, the primary display surface's Lock does not
// keep it across calls, and the device presents a frame only after letting it go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/win/win.h"

namespace platform::win {

struct WindowClass {
    std::u16string name;
    WNDPROC proc = nullptr;
    COLORREF background = RGB(255, 255, 255);
    bool noBackground = false;
    UINT style = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> cls;
    WNDPROC proc = nullptr;
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;       // null for a top-level window
    std::vector<HWND> children;  // z-order, top first
    CRect rect;                  // in the parent's client coordinates (screen for top-level)
    // The size the owning thread was last told of with a sent WM_SIZE. A change made by another
    // thread only posts its WM_SIZE, so the owner's next change of the window sends one even when
    // it finds the size already in place: a frame then lays out its view before the call returns.
    CSize notifiedSize{-1, -1};
    bool visible = false;
    DWORD thread = 0;
    LONG_PTR userData = 0;
    int id = 0;
    bool invalid = false;
    CRect update;  // client coordinates
    bool erase = false;
    bool destroying = false;
};

struct Timer {
    UINT_PTR id = 0;
    HWND hwnd = nullptr;
    std::uint32_t period = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t due = 0;
};

struct Queue {
    DWORD thread = 0;
    std::deque<MSG> posted;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    std::condition_variable cv;
};

struct State {
    std::mutex mutex;
    int screenWidth = 480;
    int screenHeight = 640;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // z-order, top first
    Window desktop;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    std::unordered_map<std::u16string, std::shared_ptr<const WindowClass>> classes;
    std::unordered_map<DWORD, std::unique_ptr<Queue>> queues;
    std::uintptr_t nextHandle = 0x10000;
    unsigned generation = 0;
};

State& S();

// ---- helpers; all of them expect State::mutex to be held ----
Window* Find(State& s, HWND hwnd);  // null for the desktop, unknown or destroyed windows
Queue& QueueOf(State& s, DWORD thread);
void Wake(State& s, Queue& q);
void WakeThread(State& s, DWORD thread);
CRect ScreenRect(State& s, const Window& w);   // the window's rectangle on the screen
CRect VisibleRect(State& s, const Window& w);  // ScreenRect cut by every parent and the screen
bool IsVisibleLocked(State& s, const Window& w);
// Every window from the bottom of the desktop to the top, parents before their children.
std::vector<Window*> PaintOrder(State& s);
// Marks the part of the window inside the client rectangle as needing paint.
void InvalidateLocked(State& s, Window& w, const CRect& clientRect, bool erase);
// A screen area was uncovered or changed: the desktop shows through there until the windows
// that overlap it repaint, bottom to top.
void ExposeLocked(State& s, const CRect& screenRect);
// A window will be painted over an area: the windows above it there paint again afterwards.
void InvalidateAboveLocked(State& s, const Window& w, const CRect& screenRect);

bool Intersect(CRect& out, const RECT& a, const RECT& b);
HWND WindowAtLocked(State& s, POINT screenPoint);

// ---- these take the lock themselves ----
// Fills the pending erase area of the window with its class background, once.
void EraseBackground(HWND hwnd);

// Sends (owning thread) or posts (any other thread) a notification; never waits.
void Notify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Drops every window, message and timer (the desktop is reset).
void ClearMessagesLocked(State& s);

constexpr COLORREF kDesktopColor = RGB(0, 0x55, 0x80);

}  // namespace platform::win
