// The orientation tag of a JPEG's EXIF block: how the camera was held.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vamora_content {

// 1 to 8 as EXIF numbers them (1: upright; 3: upside down; 6: turn 90 degrees clockwise to show
// upright; 8: 90 degrees counter-clockwise; 2, 4, 5, 7 mirrored), or 1 when the file has none.
int JpegOrientation(const std::uint8_t* data, std::size_t size);

}  // namespace vamora_content
