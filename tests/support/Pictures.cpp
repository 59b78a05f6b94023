/*
 * Finds where non-background pixels lie and compares colours channel by channel. Both InkBox
 * overloads feed one scanning template with a pixel accessor, so the same bounding logic serves a
 * Pixels picture over an area and a bare row-major vector.
 */
#include "tests/support/Pictures.h"

#include <algorithm>

namespace testsupport {

namespace {

template <typename At>
Box InkIn(const RECT& area, std::uint32_t background, At at) {
    // The box starts at Box's empty defaults, and right stays -1 until some pixel differs, so
    // Empty tells when an area is all background.
    Box b;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (at(x, y) == background) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

}  // namespace

Box InkBox(const Pixels& picture, const RECT& area, std::uint32_t background) {
    return InkIn(area, background, [&](int x, int y) { return picture.At(x, y); });
}

Box InkBox(const std::vector<std::uint32_t>& pixels, int width, std::uint32_t background) {
    // The height counts whole rows only: 10 pixels at width 4 give 2 rows and the last 2 pixels
    // are ignored. A width of 0 gives an empty box.
    const int height = width > 0 ? static_cast<int>(pixels.size() / static_cast<std::size_t>(width)) : 0;
    return InkIn(RECT{0, 0, width, height}, background, [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    });
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // Shifts of 0, 8 and 16 take the three low bytes, so the top byte never matters. For example,
    // 0x102030 and 0x121F30 are Near at tolerance 2 but not at tolerance 1.
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace testsupport
