// The device screen: the handheld's frame buffer, 32-bit pixels with bytes B, G, R, X in memory.
// The window system fills window backgrounds into it, device contexts of windows draw into it,
// the primary surface of the display interface is this buffer, and the device's back end
// presents it. Whoever reads or writes pixels holds the mutex; whoever wrote marks it changed.
//
// The X byte (bits 24-31) of a screen pixel carries no colour: surfaces with an alpha byte are
// copied onto the screen as they are, so every reader ignores it (presented frames, PNG files,
// the host texture). Compare screen pixels through PixelColor.
//
// Lock order: the window system's state (platform/win State::mutex) before the screen mutex.
// No window call is made while the screen mutex is held, and nobody holds it across calls. The
// primary surface's Lock hands out a pointer into the pixels without keeping the mutex: it is for
// the user-interface thread, the only thread that draws on the screen outside the mutex, and
// must be unlocked before that thread dispatches messages again. A window call from another
// thread (the watch thread raising a window) that fills an area meanwhile may race with writes
// through such a pointer; the area is repainted either way. The device's Present holds the mutex
// only while it composes its copy of the frame, never while the back end shows it.
//
// Not provided: other pixel formats, more than one screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/stretch.h"
#include "platform/core/wintypes.h"

namespace platform {

// An overlay surface as the screen sees it: laid over the screen's pixels when a frame is
// composed, never written into them. The display interface adds one entry when it makes an
// overlay surface and removes it when the surface is released; the list keeps creation order,
// which is also the order in which visible overlays are laid, later ones on top.
struct ScreenOverlay {
    const void* owner = nullptr;            // the overlay surface, as its key in the list
    const std::uint32_t* pixels = nullptr;  // the overlay's own pixels, B, G, R, X
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes
    bool visible = false;
    RECT source{0, 0, 0, 0};  // the part of the overlay shown, inside it
    RECT dest{0, 0, 0, 0};    // where on the screen; may reach past its edges, which cut it
    bool keyed = false;       // source colour key: pixels whose R, G and B each lie within
    std::uint32_t keyLow = 0;   // the low and high values' channels are transparent
    std::uint32_t keyHigh = 0;  // (0x00RRGGBB; the top byte ignored)
};

struct DeviceScreen {
    std::mutex mutex;
    std::vector<std::uint32_t> pixels;  // width * height, row after row
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next
    std::atomic<bool> changed{false};
    std::vector<ScreenOverlay> overlays;  // guarded by mutex

    std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

DeviceScreen& GetDeviceScreen();

// The colour bits of a screen pixel.
constexpr std::uint32_t kPixelColorMask = 0x00FFFFFF;
constexpr std::uint32_t PixelColor(std::uint32_t p) { return p & kPixelColorMask; }

// A screen pixel (B, G, R, X in memory, so 0x00RRGGBB as a number, X zero) from a colour
// reference (0x00BBGGRR; its top byte is not colour either), and back, the X byte ignored.
constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return static_cast<std::uint32_t>(GetBValue(c)) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           (static_cast<std::uint32_t>(GetRValue(c)) << 16);
}
constexpr COLORREF ColorFromPixel(std::uint32_t p) {
    return RGB(static_cast<BYTE>((p >> 16) & 0xFF), static_cast<BYTE>((p >> 8) & 0xFF), static_cast<BYTE>(p & 0xFF));
}
static_assert(ColorFromPixel(0xAB123456u) == ColorFromPixel(0x00123456u));
static_assert(PixelFromColor(ColorFromPixel(0xFF123456u)) == 0x00123456u);


// Whether a pixel's R, G and B each lie within those of low and high (top bytes ignored).
constexpr bool PixelInKeyRange(std::uint32_t p, std::uint32_t low, std::uint32_t high) {
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t v = (p >> shift) & 0xFF;
        if (v < ((low >> shift) & 0xFF) || v > ((high >> shift) & 0xFF)) return false;
    }
    return true;
}

// Gives the screen a new size, all black; marks it changed. Overlays stay listed.
void ResizeDeviceScreen(int width, int height);
// Fills the part of the rectangle that lies on the screen; marks it changed. Takes the mutex.
void FillScreenRect(const RECT& rect, COLORREF color);

// Writes what the device shows into out (resized to width * height): the screen's pixels with
// the visible overlays laid over them in list order, each stretched from its source rectangle
// to its destination by nearest pixel and cut by the screen's edges; X bytes come out zero.
// The caller holds the screen's mutex and is the user-interface thread, which writes the
// overlays' pixels.
void ComposeScreenLocked(const DeviceScreen& screen, std::vector<std::uint32_t>& out);

}  // namespace platform
