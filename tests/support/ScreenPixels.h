// Reading back the device screen in tests. The screen's pixels are X8R8G8B8: the top byte is not
// part of the colour, and whatever is left there must not decide a comparison. Every reader here
// clears it, so a pixel compares as 0x00RRGGBB, or as the colour reference (0x00BBGGRR) that the
// program draws with.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/picture.h"
#include "platform/core/wintypes.h"

namespace testsupport {

// A copy of screen pixels, 0x00RRGGBB, row after row with no padding.
using Pixels = platform::Picture;
// A pixel as the colour reference the program draws with.
COLORREF ColorAt(const Pixels& image, int x, int y);

constexpr std::uint32_t Masked(std::uint32_t pixel) { return pixel & 0x00FFFFFFu; }

// One pixel of the device screen (under its lock).
std::uint32_t ScreenPixel(int x, int y);
COLORREF ScreenColor(int x, int y);
// A rectangle of the device screen; it must lie on the screen.
Pixels ScreenRegion(const RECT& rect);
// The whole device screen.
Pixels ScreenImage();
// The device's last presented frame (empty before the first).
Pixels PresentedFrame();

// Masked copy of any 32-bit pixel buffer; strideBytes is the distance from one row to the next.
Pixels CopyPixels(const std::uint32_t* pixels, int width, int height, int strideBytes);

}  // namespace testsupport
