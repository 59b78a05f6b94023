// Nearest-pixel stretching, shared by every copy that scales pixels (blits, the screen's
// composition, a photo decoded to the size it is shown at), so that they all pick the same pixels.
#pragma once

#include <cstdint>

namespace platform {

// The source index (0 .. srcLength - 1) whose pixel covers the centre of destination pixel i
// (0 .. dstLength - 1), in exact integer arithmetic.
constexpr int NearestSourceIndex(int i, int srcLength, int dstLength) {
    return static_cast<int>(((2 * static_cast<std::int64_t>(i) + 1) * srcLength) / (2 * static_cast<std::int64_t>(dstLength)));
}

}  // namespace platform
