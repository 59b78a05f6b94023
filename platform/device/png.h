// PNG files of pictures, 8-bit RGB: the frames the device writes, and the tools' and the tests'
// pictures. Only the platform layer includes libpng.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/picture.h"

namespace platform::png {

// Writes 0x00RRGGBB pixels (the top byte is ignored), rows strideBytes apart. fast: the least
// compression, for files that are looked at rather than kept.
bool Write(const std::string& path, const std::uint32_t* pixels, int width, int height, int strideBytes,
           bool fast = false);
bool Write(const std::string& path, const Picture& picture);
// The PNG's bytes in memory, made for speed (the least compression) rather than size, for
// pictures drawn again and again; empty when it cannot be made.
std::string Encode(const Picture& picture);
// Nothing when the file is missing or not a PNG; an alpha channel is dropped.
std::optional<Picture> Read(const std::string& path);

}  // namespace platform::png
