// Where the device screen goes on a host output of any size: turned as the screen is mounted,
// at the largest scale that fits with its shape kept, centred, the rest a plain margin. Pure
// geometry, so that the window back end and its tests share one answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/wintypes.h"

namespace platform::device {

struct Placement {
    int screenWidth = 0;  // the device screen, unturned
    int screenHeight = 0;
    int rotation = 0;  // degrees clockwise
    // The turned picture on the output, in output pixels; empty when the output is.
    RECT dest{0, 0, 0, 0};
    // Each device pixel is a square block of output pixels (shown nearest, not filtered).
    bool wholeScale = false;
};

// The turned size of a screen: width and height swap at 90 and 270.
POINT TurnedSize(int width, int height, int rotation);

Placement PlaceScreen(int screenWidth, int screenHeight, int rotation, int outputWidth, int outputHeight);

// The device pixel under an output point (output pixels, fractions allowed: a whole-pixel point
// is the pixel's top-left corner); nothing in a margin or outside the output.
std::optional<POINT> DevicePixelAt(const Placement& placement, double x, double y);

// The screen's pixels (width * height, row after row) turned into out, TurnedSize of them.
void TurnPixels(const std::uint32_t* pixels, int width, int height, int rotation, std::vector<std::uint32_t>& out);

}  // namespace platform::device
