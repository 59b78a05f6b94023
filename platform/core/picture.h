// A picture of 32-bit pixels, 0x00RRGGBB, row after row with no padding: what the tools make and
// the tests compare, and what a PNG file holds (platform/device/png.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    int StrideBytes() const { return width * 4; }
};

}  // namespace platform
