// The device context itself, for the services that make contexts (the window system, the display
// interface's surfaces) and for the drawing primitives. Programs use only HDC and gdi.h.
//
// A context draws on a canvas: a non-owning view of a 32-bit pixel buffer (B, G, R, X) with its
// lock. Coordinates given to a context are logical: origin is added to them, and every pixel
// written must lie inside clip (canvas coordinates), which callers keep inside the canvas.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/core/wintypes.h"

namespace platform::gdi {

struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;                        // bytes
    std::mutex* lock = nullptr;            // held while pixels are touched; may be null
    std::atomic<bool>* changed = nullptr;  // set after pixels were written; may be null
};

constexpr int TRANSPARENT_MODE = 1;
constexpr int OPAQUE_MODE = 2;

// Everything a context has selected; copied whole to save and restore it.
struct DcState {
    std::u16string fontFace = u"Tahoma";
    HFONT font = nullptr;    // null: the system font
    HPEN pen = nullptr;      // null: the black pen
    HBRUSH brush = nullptr;  // null: the white brush
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE_MODE;
    POINT position{0, 0};
};

struct DeviceContext {
    Canvas target;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    DcState state;
    HWND window = nullptr;  // the window it was taken for, if any
};

// Makes a context; the clip is cut to the canvas.
HDC CreateCanvasDC(const Canvas& canvas, POINT origin, const RECT& clip, HWND window);
// The live context behind a handle, or null.
DeviceContext* FromHandle(HDC hdc);
// Ends a context; false when the handle is not a live context.
bool DeleteCanvasDC(HDC hdc);
// The canvas of the device screen.
Canvas ScreenCanvas();

}  // namespace platform::gdi
