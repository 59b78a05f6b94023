// The device context itself, for the services that make contexts (the window system, the display
// interface's surfaces) and for the drawing calls. Programs use only HDC and gdi.h.
//
// A context draws on a canvas: a non-owning view of a 32-bit pixel buffer with its lock.
// Coordinates given to a context are logical: origin is added to them, and every pixel written
// lies inside clip (canvas coordinates).
//
// Pixels. The display format is X8R8G8B8: bytes B, G, R, X in memory, 0x00RRGGBB as a number.
// The top byte is ignored wherever a pixel is read, and every pixel the drawing calls write has
// the top byte 0, as the handheld's drawing calls leave it on 32-bit surfaces. The one reader of
// the top byte is AlphaBlend with AC_SRC_ALPHA on a source canvas marked alpha (B, G, R, A).
//
// A canvas on the device screen (screen set) holds no pixel pointer: each drawing call takes
// the screen's mutex and reads its pixels and present size then, so that a resize of the screen
// between calls never leaves a context pointing at freed memory. Its width and height are the
// size when it was made; the clip is cut to the present size at every call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/core/wintypes.h"

namespace platform {
struct DeviceScreen;
}

namespace platform::gdi {

struct Canvas {
    std::uint32_t* pixels = nullptr;          // null for a screen canvas
    int width = 0;
    int height = 0;
    int stride = 0;                           // bytes
    std::mutex* lock = nullptr;               // held while pixels are touched; may be null
    std::atomic<bool>* changed = nullptr;     // set after pixels were written; may be null
    platform::DeviceScreen* screen = nullptr; // set: pixels, size and lock come from the screen
    bool alpha = false;                       // the top byte is alpha (B, G, R, A surfaces)
};

// Everything a context has selected. The pen, brush and font are always live handles: a fresh
// context holds the stock BLACK_PEN, WHITE_BRUSH and SYSTEM_FONT.
struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = 2;  // OPAQUE
    POINT position{0, 0};
};

struct DeviceContext {
    Canvas target;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    DcState state;
    HWND window = nullptr;  // the window it was taken for, if any
};

// Makes a context with the stock objects selected; the clip is cut to the canvas. Handles are
// never reused.
HDC CreateCanvasDC(const Canvas& canvas, POINT origin, const RECT& clip, HWND window);
// The live context behind a handle, or null (a stale or foreign handle is traced). The pointer
// stays valid until DeleteCanvasDC of that handle.
DeviceContext* FromHandle(HDC hdc);
// Ends a context; false when the handle is not a live context.
bool DeleteCanvasDC(HDC hdc);
// The canvas of the device screen (screen set, pixels null).
Canvas ScreenCanvas();

}  // namespace platform::gdi
