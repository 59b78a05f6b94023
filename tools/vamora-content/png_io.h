// PNG files of pictures (8-bit RGB).
#pragma once

#include <optional>
#include <string>

#include "tools/vamora-content/photo.h"

namespace vamora_content {

bool WritePng(const std::string& path, const Picture& picture);
std::optional<Picture> ReadPng(const std::string& path);

}  // namespace vamora_content
