// Captions: what the program shows of a caption file, and how wide it is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelGraphics/KelCaptions.h"

namespace vamora_content {

// The program shows at most this many bytes of a caption file (it reads kelcaption::kLookAheadBytes
// more, to judge a character cut there).
constexpr std::size_t kCaptionBytes = kelcaption::kShownBytes;

struct Caption {
    std::size_t fileBytes = 0;
    bool cut = false;          // the file has more than the bytes shown (trailing line ends and spaces aside)
    bool endsAtZero = false;   // a zero byte ends it early
    bool utf8 = true;          // read as UTF-8; false: as Windows-1252
    bool plainAscii = true;    // the same either way
    std::u16string text;       // what is shown
};

// The caption as the program reads the file's bytes, by the program's own rule
// (kelcaption::ShownText): the first 100 at most, up to a zero byte; valid UTF-8 is UTF-8 (a
// character cut at the hundredth byte judged with its bytes past it, and left out), anything else
// Windows-1252.
Caption ReadCaption(const std::vector<std::uint8_t>& file);

// The size of the text block as the program draws it in the face, cell height and weight given:
// the widest line and the height of all lines, in pixels. The device must have been started.
struct TextSize {
    int width = 0;
    int height = 0;
};
TextSize MeasureText(const std::u16string& text, const char16_t* face, int height, int weight);

// Why a caption to be written is refused, or empty when it is fine: it must be UTF-8 without zero
// bytes, within 100 bytes.
std::string CaptionRefusal(const std::string& utf8);

}  // namespace vamora_content
