/*
 * Places the device screen on a host output, maps output points back to device pixels, and turns
 * pixel buffers to match the screen's mounting. PlaceScreen fills a Placement with the centred
 * destination rectangle and whether the scale is a whole number. DevicePixelAt reads that same
 * Placement to undo the placement and the turn. TurnPixels lays out the texture in the orientation
 * DevicePixelAt assumes. All three take their turned dimensions from TurnedSize, so they agree at
 * every rotation.
 */
#include "platform/device/placement.h"

#include <algorithm>
#include <cmath>

namespace platform::device {

// Only 90 and 270 swap the sides; 0, 180 and any other value keep the shape.
POINT TurnedSize(int width, int height, int rotation) {
    if (rotation == 90 || rotation == 270) return POINT{height, width};
    return POINT{width, height};
}

Placement PlaceScreen(int screenWidth, int screenHeight, int rotation, int outputWidth, int outputHeight) {
    Placement p;
    p.screenWidth = screenWidth;
    p.screenHeight = screenHeight;
    p.rotation = rotation;
    // With any size zero or negative, dest stays all zero and wholeScale false, so DevicePixelAt
    // answers nothing for every point.
    if (screenWidth <= 0 || screenHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return p;
    const POINT turned = TurnedSize(screenWidth, screenHeight, rotation);
    // 64-bit so that products such as outputWidth * th cannot overflow int on large outputs.
    const std::int64_t tw = turned.x;
    const std::int64_t th = turned.y;
    std::int64_t w = 0;
    std::int64_t h = 0;
    // The side that fills the output decides the scale; the other is rounded to whole pixels.
    if (outputWidth * th <= outputHeight * tw) {
        w = outputWidth;
        // Adding tw / 2 rounds half up, and the floor of 1 keeps a very flat output from giving a
        // zero height.
        h = std::max<std::int64_t>(1, (th * outputWidth + tw / 2) / tw);
    } else {
        h = outputHeight;
        w = std::max<std::int64_t>(1, (tw * outputHeight + th / 2) / th);
    }
    // An odd margin leaves its extra pixel on the right or bottom, since the division rounds down.
    const int x = static_cast<int>((outputWidth - w) / 2);
    const int y = static_cast<int>((outputHeight - h) / 2);
    p.dest = RECT{x, y, x + static_cast<int>(w), y + static_cast<int>(h)};
    // True only when both sides are the same integer multiple: 640x480 for 320x240 is 2 and 2, but
    // 800x600 is not.
    p.wholeScale = w % tw == 0 && h == th * (w / tw);
    return p;
}

std::optional<POINT> DevicePixelAt(const Placement& p, double x, double y) {
    const double w = p.dest.right - p.dest.left;
    const double h = p.dest.bottom - p.dest.top;
    // dest is half-open, so right and bottom belong to the margin, and an empty dest rejects every
    // point.
    if (w <= 0 || h <= 0 || x < p.dest.left || y < p.dest.top || x >= p.dest.right || y >= p.dest.bottom)
        return std::nullopt;
    // The pixel of the turned picture under the point, then the device pixel that TurnPixels put
    // there: turning whole pixels keeps a point on a pixel's edge with that pixel at every turn.
    const POINT turned = TurnedSize(p.screenWidth, p.screenHeight, p.rotation);
    auto pixel = [](double offset, double side, int pixels) {
        // The clamp catches floating-point rounding at the far edge: offset 639.9 of 640 over 320
        // pixels floors to 319, never 320.
        return std::clamp(static_cast<int>(std::floor(offset * pixels / side)), 0, pixels - 1);
    };
    const int tx = pixel(x - p.dest.left, w, static_cast<int>(turned.x));
    const int ty = pixel(y - p.dest.top, h, static_cast<int>(turned.y));
    // The inverse of TurnPixels: at 90 a device pixel (x, y) went to turned (H-1-y, x), so turned
    // (tx, ty) comes from (ty, H-1-tx).
    switch (p.rotation) {
    case 90: return POINT{ty, p.screenHeight - 1 - tx};
    case 180: return POINT{p.screenWidth - 1 - tx, p.screenHeight - 1 - ty};
    case 270: return POINT{p.screenWidth - 1 - ty, tx};
    default: return POINT{tx, ty};
    }
}

void TurnPixels(const std::uint32_t* pixels, int width, int height, int rotation, std::vector<std::uint32_t>& out) {
    const POINT turned = TurnedSize(width, height, rotation);
    const std::size_t tw = static_cast<std::size_t>(turned.x);
    // A turn only reorders the pixels, so out holds width * height of them at every rotation.
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (rotation == 0) {
        std::copy(pixels, pixels + out.size(), out.begin());
        return;
    }
    // Device pixel (x, y) lands at turned (H-1-y, x) at 90, (W-1-x, H-1-y) at 180, (y, W-1-x) at 270.
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            std::size_t tx = 0;
            std::size_t ty = 0;
            switch (rotation) {
            case 90: tx = static_cast<std::size_t>(height - 1 - y), ty = static_cast<std::size_t>(x); break;
            case 180: tx = static_cast<std::size_t>(width - 1 - x), ty = static_cast<std::size_t>(height - 1 - y); break;
            default: tx = static_cast<std::size_t>(y), ty = static_cast<std::size_t>(width - 1 - x); break;
            }
            // The turned width is the row length of out.
            out[ty * tw + tx] = row[x];
        }
    }
}

}  // namespace platform::device
