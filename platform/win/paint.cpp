// Invalidation and painting, and the device contexts of windows.
//
// The screen is one shared frame buffer without per-window clipping regions, so windows are
// drawn as a painter would: whatever paints a window also makes the windows above it there
// paint again afterwards (bottom to top), and a window's background is filled with its class
// colour just before its WM_PAINT when its area was uncovered or invalidated with erase.
// A paint context is clipped to the update rectangle and to the visible part of the window.
#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/win/state.h"
#include "platform/win/win.h"

namespace platform::win {

void EraseBackground(HWND hwnd) {
    State& s = S();
    CRect area;
    COLORREF color = 0;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w || !w->erase) return;
        w->erase = false;
        if (!w->invalid || w->cls->noBackground || !IsVisibleLocked(s, *w)) return;
        const CRect sr = ScreenRect(s, *w);
        CRect update = w->update;
        update.OffsetRect(sr.left, sr.top);
        if (!Intersect(area, update, VisibleRect(s, *w))) return;
        color = w->cls->background;
        FillScreenRect(area, color);
    }
}

namespace {

HDC MakeWindowDC(HWND hwnd, const CRect* clientClip) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    const platform::gdi::Canvas canvas = platform::gdi::ScreenCanvas();
    if (!hwnd) return platform::gdi::CreateCanvasDC(canvas, POINT{0, 0}, CRect(0, 0, canvas.width, canvas.height), nullptr);
    Window* w = Find(s, hwnd);
    if (!w) return nullptr;
    const CRect sr = ScreenRect(s, *w);
    CRect clip = IsVisibleLocked(s, *w) ? VisibleRect(s, *w) : CRect();
    if (clientClip) {
        CRect c = *clientClip;
        c.OffsetRect(sr.left, sr.top);
        Intersect(clip, clip, c);
    }
    return platform::gdi::CreateCanvasDC(canvas, sr.TopLeft(), clip, hwnd);
}

}  // namespace
}  // namespace platform::win

using namespace platform::win;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w) return FALSE;
    const CRect client = rect ? CRect(*rect) : CRect(0, 0, w->rect.Width(), w->rect.Height());
    InvalidateLocked(s, *w, client, erase != FALSE);
    if (IsVisibleLocked(s, *w)) {
        CRect screen = client;
        const CRect sr = ScreenRect(s, *w);
        screen.OffsetRect(sr.left, sr.top);
        InvalidateAboveLocked(s, *w, screen);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w || !w->invalid) {
        if (rect) *rect = CRect();
        return FALSE;
    }
    if (rect) *rect = w->update;
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return FALSE;
        if (!w->invalid || !IsVisibleLocked(s, *w) || w->thread != GetCurrentThreadId()) return TRUE;
    }
    EraseBackground(hwnd);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return nullptr;
    EraseBackground(hwnd);
    CRect update;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return nullptr;
        update = w->invalid ? w->update : CRect();
        w->invalid = false;
        w->erase = false;
        w->update.SetRectEmpty();
    }
    ps->fErase = FALSE;  // the background is already filled
    ps->rcPaint = update;
    ps->hdc = MakeWindowDC(hwnd, &update);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) { return MakeWindowDC(hwnd, nullptr); }

int ReleaseDC(HWND, HDC hdc) { return platform::gdi::DeleteCanvasDC(hdc) ? 1 : 0; }
