/*
 * Checks a caption before it is written and returns the first reason it would be refused: a zero
 * byte, then text that is not UTF-8, then a length over the shown byte limit.
 */
#include "tools/vamora-content/caption.h"

#include "platform/gdi/gdi.h"

namespace vamora_content {

std::string CaptionRefusal(const std::string& utf8) {
    if (utf8.find('\0') != std::string::npos) return "it holds a zero byte, where the device would stop reading it";
    // Empty text skips the conversion, which would return zero for it.
    if (!utf8.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                             nullptr, 0) <= 0)
        return "it is not UTF-8 text";
    const std::size_t limit = kelcontent::kShownBytes;
    if (utf8.size() > limit)
        return "it is " + std::to_string(utf8.size()) + " bytes long; the device shows only the first " +
               std::to_string(limit) + " bytes, so shorten it";
    return {};
}

}  // namespace vamora_content
