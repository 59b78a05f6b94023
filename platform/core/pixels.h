// A non-owning view of 32-bit pixels laid out in rows: a surface's for the length of one
// operation, or a test's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct Pixels {
    std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next

    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(data) +
                                                static_cast<std::ptrdiff_t>(y) * stride);
    }
};

}  // namespace platform
