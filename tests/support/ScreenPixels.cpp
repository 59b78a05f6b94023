/*
 * Copies pixels out of the device screen and its presented frames into masked, row-major Pixels.
 * Each reader of the live screen holds the screen's mutex while it copies. All copies pass through
 * Masked.
 */
#include "tests/support/ScreenPixels.h"

#include <mutex>

#include "platform/device/device.h"
#include "platform/gdi/screen.h"

namespace testsupport {

// The pixel is masked again before conversion, so a Pixels that was not made here still compares
// by colour alone.
COLORREF ColorAt(const Pixels& image, int x, int y) { return platform::ColorFromPixel(Masked(image.At(x, y))); }

Pixels CopyPixels(const std::uint32_t* pixels, int width, int height, int strideBytes) {
    Pixels out;
    out.width = width;
    out.height = height;
    out.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows are stepped in bytes because the stride is in bytes and may be larger than width times
    // 4. For example, width 3 with a stride of 16 skips 4 padding bytes per row.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + static_cast<std::size_t>(y) *
                                                                             static_cast<std::size_t>(strideBytes));
        for (int x = 0; x < width; ++x) out.pixels.push_back(Masked(row[x]));
    }
    return out;
}

std::uint32_t ScreenPixel(int x, int y) {
    platform::DeviceScreen& s = platform::GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    // Nothing checks x and y, so they must lie on the screen.
    return Masked(s.Row(y)[x]);
}

COLORREF ScreenColor(int x, int y) { return platform::ColorFromPixel(ScreenPixel(x, y)); }

Pixels ScreenRegion(const RECT& r) {
    platform::DeviceScreen& s = platform::GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    // The copy starts at the rectangle's top-left pixel and steps by the full screen stride, so it
    // takes only the rectangle's columns of each row; {10, 20, 30, 25} gives 20 x 5 pixels.
    return CopyPixels(s.Row(r.top) + r.left, r.right - r.left, r.bottom - r.top,
                      s.stride);
}

Pixels ScreenImage() {
    platform::DeviceScreen& s = platform::GetDeviceScreen();
    std::lock_guard lock(s.mutex);
    return CopyPixels(s.pixels.data(), s.width, s.height, s.stride);
}

Pixels PresentedFrame() {
    const platform::device::Frame frame = platform::device::LastPresentedFrame();
    // A presented frame has no row padding, so its stride is exactly its width times 4 bytes.
    return CopyPixels(frame.pixels.data(), frame.width, frame.height,
                      frame.width * static_cast<int>(sizeof(std::uint32_t)));
}

}  // namespace testsupport
