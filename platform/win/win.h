// The handheld's window system: top-level windows in z-order on one desktop, child windows, a
// foreground window and a focus window, per-thread message queues and message loops, posted and
// sent messages, invalidation and WM_PAINT, thread timers with callbacks, system metrics and
// colours, the message box, the executable's path, the low-level keyboard hook chain and the
// registry of the platform's own libraries.
//
// Thread rules: every call here may be made from any thread. Calls that change a window
// (show, foreground, move, title, invalidate) change the desktop at once under its lock and
// only post notifications to the window's thread, so no call ever waits for another thread's
// message loop. A window procedure runs only on the thread that created the window.
//
// Not provided: non-client areas (a window's client area is its whole rectangle), menus,
// window classes' icons and cursors, keyboard accelerators in the loop, message filtering by range.
#pragma once

#include <cstddef>

#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"

// ---- messages ----
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM MK_LBUTTON = 0x0001;

// ---- WM_ACTIVATE: the low word of wParam; lParam is the window losing or gaining activation ----
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// ---- styles ----
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
// A top-level window with this extended style stays above all others (the shell's task bar).
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;

// ---- show commands, DeferWindowPos flags ----
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr UINT SWP_NOZORDER = 0x0004;

// ---- WM_SIZE ----
constexpr WPARAM SIZE_RESTORED = 0;

// ---- GetWindow ----
constexpr UINT GW_HWNDNEXT = 2;

// ---- GetWindowLongPtr ----
constexpr int GWLP_USERDATA = -21;

// ---- system metrics, colours ----
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
// The handheld's system colour indexes carry this flag; GetSysColor takes them with or without.
constexpr int SYS_COLOR_INDEX_FLAG = 0x40000000;
constexpr int COLOR_WINDOW = SYS_COLOR_INDEX_FLAG | 5;
constexpr int COLOR_BTNFACE = SYS_COLOR_INDEX_FLAG | 15;

// ---- message box ----
constexpr UINT MB_OK = 0x00000000u;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// ---- hooks ----
constexpr int WH_KEYBOARD_LL = 20;
constexpr int HC_ACTION = 0;
constexpr DWORD LLKHF_UP = 0x80;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

// The low-level keyboard record; the virtual-key code is its first 32-bit field.
struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    UINT_PTR dwExtraInfo;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    COLORREF background;  // filled in before WM_PAINT when a window is exposed; see noBackground
    BOOL noBackground;    // the window paints every pixel itself
    LPCWSTR lpszClassName;
};

// ---- classes and windows ----
BOOL RegisterClassW(const WNDCLASSW* wc);  // FALSE when the name is taken
// lpParam reaches WM_CREATE as lParam. Positions of child windows are relative to the parent's
// client area. A window belongs to the calling thread.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU idOrMenu, HINSTANCE instance, LPVOID lpParam);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Only GWLP_USERDATA; any other index reads and changes nothing.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

// ---- window state ----
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its parents are shown
// The handheld's headers define IsIconic as "not enabled"; every window is enabled here.
BOOL IsIconic(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// A batch of moves applied together. Without SWP_NOZORDER the window goes to the top of its
// siblings (insertAfter null) or just below insertAfter.
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);

// Both rectangles' common part; FALSE (and an empty result) when they do not overlap.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);

// ---- z-order, foreground, focus ----
HWND GetDesktopWindow();
HWND GetTopWindow(HWND parent);  // null parent: the top-most top-level window
HWND GetWindow(HWND hwnd, UINT command);  // GW_HWNDNEXT: the next sibling below
HWND GetForegroundWindow();              // may be null
// Raises the top-level window to the top as well. When the foreground changes, the old one gets
// WM_ACTIVATE with WA_INACTIVE and the new one WM_ACTIVATE with WA_ACTIVE; default processing
// of the latter gives the window the focus unless the focus already lies inside it.
BOOL SetForegroundWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// ---- messages ----
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread: calls the window procedure at once. Another thread: posted instead, returns 0,
// so that no thread ever waits for another's message loop.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Blocks until a message is there. Order: posted messages in order; then due timers; then
// WM_PAINT for an invalidated window of this thread. Returns 0 for WM_QUIT.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
DWORD GetCurrentThreadId();

// ---- painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// ---- timers ----
// With a null window the id argument is ignored and a new, never reused id is returned. The
// callback runs on the creating thread's message loop, every period, until KillTimer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- system ----
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
// Modal: returns when the box is closed. On the headless device the text is written to stderr
// as "MessageBox: <caption>: <text>" and the box is closed at once with IDOK.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
HINSTANCE GetModuleInstance();

// ---- the platform's own libraries (run-time lookup) ----
HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
BOOL FreeLibrary(HMODULE module);

// ---- low-level keyboard hook chain ----
// The newest hook is called first, on the thread that installed it, for every key event of the
// device, before any window sees it. A non-zero result consumes the event.
HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE instance, DWORD threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);

namespace platform {

// One key event of the device (a hardware button, or a host key the back end maps), from any
// thread. It passes the hook chain on the installing thread; unconsumed, it becomes WM_KEYDOWN
// or WM_KEYUP for the focus window.
void DeliverKeyEvent(DWORD vk, bool down);

// A tap at a point of the device screen: WM_LBUTTONDOWN then WM_LBUTTONUP, posted to the window
// under the point in its client coordinates.
void DeliverTap(POINT screenPoint);

// Dispatches every message that is ready now on the calling thread, timers whose time has come
// and pending paints included, and returns without waiting. Returns false after WM_QUIT.
bool PumpMessages();

// For tests on a manual clock: advances time by ms in steps, so that every timer fires at each
// of its due times, dispatching all ready messages after each step.
void RunFor(DWORD ms);

// For tests: how many timers are armed, over every thread.
std::size_t ArmedTimerCount();

// Called at the end of each dispatch round when the device screen may have changed.
void SetPresentCallback(void (*present)());

// Each top-level change of the desktop (z-order, show, move, foreground) bumps this; the watch
// thread tests and the device's compositor read it.
unsigned DesktopGeneration();

// Resets the whole window system to a new device screen. For tests and for device start.
void ResetDesktop(int screenWidth, int screenHeight);

}  // namespace platform
