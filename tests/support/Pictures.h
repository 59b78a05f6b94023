// Looking at pictures in tests: where the ink is, and colours that a lossy road (JPEG) leaves
// close to what was drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/wintypes.h"
#include "tests/support/ScreenPixels.h"

namespace testsupport {

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    bool Empty() const { return right < 0; }
};
// The bounding box of the pixels within the area that are not the background.
Box InkBox(const Pixels& picture, const RECT& area, std::uint32_t background);
// The same over the whole of a picture in rows of width pixels.
Box InkBox(const std::vector<std::uint32_t>& pixels, int width, std::uint32_t background);

// At most tolerance apart in each of the three colour channels. The caller names its tolerance and
// says what moves its colours that far.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance);

}  // namespace testsupport
