/*
 * Holds the one device screen and the calls that resize it, fill it and compose the frame shown
 * from it. Resizing and filling take the screen's mutex and mark it changed; composing runs while
 * the caller holds the mutex, copies the pixels with their X bytes cleared, then lays each visible
 * overlay over that copy in list order. Overlays are stretched by nearest pixel and never written
 * into the screen's own pixels.
 */
#include "platform/gdi/screen.h"

#include <algorithm>

namespace platform {

DeviceScreen& GetDeviceScreen() {
    // A function-local static, made on the first call and shared by every caller.
    static DeviceScreen screen;
    return screen;
}

void ResizeDeviceScreen(int width, int height) {
    DeviceScreen& s = GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    // Negative sizes become zero; rows are packed, so the stride is width times four bytes.
    s.width = std::max(width, 0);
    s.height = std::max(height, 0);
    s.stride = s.width * 4;
    s.pixels.assign(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0u);
    s.changed = true;
}

void FillScreenRect(const RECT& rect, COLORREF color) {
    DeviceScreen& s = GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    const int left = std::max<int>(rect.left, 0);
    const int top = std::max<int>(rect.top, 0);
    const int right = std::min<int>(rect.right, s.width);
    const int bottom = std::min<int>(rect.bottom, s.height);
    // A rectangle wholly off the screen returns without marking it changed.
    if (left >= right || top >= bottom) return;
    const std::uint32_t pixel = PixelFromColor(color);
    for (int y = top; y < bottom; ++y) std::fill(s.Row(y) + left, s.Row(y) + right, pixel);
    s.changed = true;
}

namespace {

void LayOverlay(const ScreenOverlay& o, int width, int height, std::uint32_t* out) {
    const RECT& d = o.dest;
    const RECT& src = o.source;
    const int dw = d.right - d.left;
    const int dh = d.bottom - d.top;
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    if (!o.pixels || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const int x0 = std::max<int>(d.left, 0);
    const int x1 = std::min<int>(d.right, width);
    const int y0 = std::max<int>(d.top, 0);
    const int y1 = std::min<int>(d.bottom, height);
    for (int y = y0; y < y1; ++y) {
        // Each destination row and column maps back into the source rectangle through
        // NearestSourceIndex; out rows are width pixels apart, packed.
        const int sy = src.top + NearestSourceIndex(y - d.top, sh, dh);
        const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(o.pixels) +
                                                                 static_cast<std::size_t>(sy) * static_cast<std::size_t>(o.stride));
        std::uint32_t* target = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = row[src.left + NearestSourceIndex(x - d.left, sw, dw)];
            // Keyed pixels are skipped, leaving what already lies below them.
            if (o.keyed && PixelInKeyRange(p, o.keyLow, o.keyHigh)) continue;
            target[x] = PixelColor(p);
        }
    }
}

}  // namespace

void ComposeScreenLocked(const DeviceScreen& screen, std::vector<std::uint32_t>& out) {
    out.resize(screen.pixels.size());
    const std::uint32_t* from = screen.pixels.data();
    std::uint32_t* to = out.data();
    for (std::size_t i = 0, n = out.size(); i < n; ++i) to[i] = from[i] & kPixelColorMask;
    for (const ScreenOverlay& o : screen.overlays) {
        if (o.visible) LayOverlay(o, screen.width, screen.height, out.data());
    }
}

}  // namespace platform
