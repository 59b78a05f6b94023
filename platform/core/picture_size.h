// The largest picture the platform holds, whether decoded from a file or made as a surface: a
// side of 16384 pixels and 64 megapixels in all. One bound for both, so that whatever a decoder
// gives fits a surface, and a hostile header or a wrong size cannot make us reserve memory for it.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t kMaxPictureSide = 16384;
constexpr std::uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

// Width and height checked in 64 bits, before anything is allocated for them.
constexpr bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

}  // namespace platform
