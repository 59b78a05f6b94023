// Photos: whether the program will decode one (with its own decoders), and the pictures the
// import reads (JPEG and PNG through the program's decoders, HEIC through libheif), turns
// upright, scales and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/picture.h"
#include "tools/vamora-content/folder.h"

namespace vamora_content {

// Pixels 0x00RRGGBB, row after row.
using Picture = platform::Picture;

// What the program makes of the file when it loads it for a place of that size: whether it is
// shown, its size as decoded, and why it is not shown.
PhotoVerdict ExaminePhoto(const std::string& path, int placeWidth, int placeHeight);

// A photo as a person sees it: decoded and turned as its EXIF orientation says. Nothing, with
// why, when it cannot be read or decoded.
std::optional<Picture> LoadUpright(const std::string& path, std::string& why);

// The picture turned and mirrored as EXIF orientation 1..8 asks, so that it shows upright.
Picture ApplyOrientation(const Picture& in, int orientation);

// Scaled to width x height with an area filter: each output pixel is the mean of the source area
// it covers, partly covered source pixels weighed by the part covered.
Picture Scale(const Picture& in, int width, int height);

enum class Fit { Crop, Pad };
// Brought to width x height without changing its shape: Crop cuts the middle out of a scaled
// copy that covers the whole place, Pad centres a scaled copy that fits inside it on a
// background of the given colour (0x00RRGGBB).
Picture FitTo(const Picture& in, int width, int height, Fit fit, std::uint32_t background);

// A baseline JPEG of the picture; empty on failure.
std::vector<std::uint8_t> EncodeBaselineJpeg(const Picture& picture, int quality);

}  // namespace vamora_content
