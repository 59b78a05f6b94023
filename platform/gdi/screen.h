// The device screen: the handheld's frame buffer, 32-bit pixels with bytes B, G, R, X in memory.
// The window system fills window backgrounds into it, device contexts of windows draw into it,
// the primary surface of the display interface is this buffer, and the device's back end
// presents it. Whoever reads or writes pixels holds the mutex; whoever wrote marks it changed.
//
// Not provided: other pixel formats, more than one screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/wintypes.h"

namespace platform {

struct DeviceScreen {
    std::mutex mutex;
    std::vector<std::uint32_t> pixels;  // width * height, row after row
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next
    std::atomic<bool> changed{false};

    std::uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); }
};

DeviceScreen& GetDeviceScreen();

// A screen pixel (B, G, R, X in memory, so 0x00RRGGBB as a number) from a colour reference
// (0x00BBGGRR), and back.
constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return static_cast<std::uint32_t>(GetBValue(c)) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           (static_cast<std::uint32_t>(GetRValue(c)) << 16);
}
constexpr COLORREF ColorFromPixel(std::uint32_t p) {
    return RGB(static_cast<BYTE>((p >> 16) & 0xFF), static_cast<BYTE>((p >> 8) & 0xFF), static_cast<BYTE>(p & 0xFF));
}

// Gives the screen a new size, all black; marks it changed.
void ResizeDeviceScreen(int width, int height);
// Fills the part of the rectangle that lies on the screen; marks it changed. Takes the mutex.
void FillScreenRect(const RECT& rect, COLORREF color);

}  // namespace platform
