// Captions as the program reads and draws them. The image button reads a caption file through
// ShownText (defined with the button), the image button and the module draw with these figures,
// and the content tool reads and checks a folder's captions by the same ones.
#pragma once

#include "platform/core/cstring.h"

namespace kelcaption {

// The first bytes of a caption file that are shown, up to a zero byte.
constexpr int kShownBytes = 100;
// Read past them: enough to finish a UTF-8 character that begins in the last shown byte.
constexpr int kLookAheadBytes = 3;

// Every caption is bold.
constexpr int kWeight = 700;
// On an image button (the title photo): the device's default face at this cell height.
constexpr int kButtonHeight = 82;
// Under an activity photo the module draws the caption in this face and cell height, from
// kActivityLeft, its text cell kActivityRise above the caption's base line at kActivityBaseY.
constexpr const char16_t* kActivityFace = u"TimesNew Roman";
constexpr int kActivityHeight = 35;
constexpr int kActivityLeft = 10;
constexpr int kActivityBaseY = 400;
constexpr int kActivityRise = 28;

// What is shown of a caption file's first bytes (read: how many of the kShownBytes +
// kLookAheadBytes asked for came): the text up to a zero byte, of it the first kShownBytes.
// Valid UTF-8 is taken as UTF-8, anything else as Windows-1252; a UTF-8 character that the
// limit cuts is judged with its bytes past it, and then left out. utf8, when given, says which.
CString ShownText(const unsigned char* bytes, int read, bool* utf8 = nullptr);

}  // namespace kelcaption
