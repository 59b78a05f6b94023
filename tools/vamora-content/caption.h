// Captions to be written: whether the device would show one as it is given. How a caption file
// is read, cut and laid out is the program's own rule (KelContent.h).
#pragma once

#include <string>

#include "WindowsMobileLibraries/KelContent/KelContent.h"

namespace vamora_content {

// Why a caption to be written is refused, or empty when it is fine: it must be UTF-8 without zero
// bytes, within kelcontent::kShownBytes.
std::string CaptionRefusal(const std::string& utf8);

}  // namespace vamora_content
