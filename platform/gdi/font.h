// Fonts for the drawing calls: the font mapper and the host fonts behind it. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/handles.h"

namespace platform::gdi {

// The device's default face, which also stands in for every face the device does not have.
inline constexpr char16_t kDefaultFace[] = u"Tahoma";
// Cell height of a font whose LOGFONT height is 0.
inline constexpr int kDefaultCellHeight = 16;

struct FaceChoice {
    std::u16string face;      // the device face
    std::string hostFamily;   // the fontconfig family that stands in for it
};
// The device face for a requested face name, compared without regard to case and blanks.
FaceChoice MapFace(std::u16string_view requested);
// What a font handle holds for a LOGFONT's face, height and weight.
FontData MakeFontData(std::u16string_view face, LONG height, LONG weight);

struct Glyph {
    int left = 0;     // bitmap's left edge from the pen position
    int top = 0;      // bitmap's top row above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;  // whole pixels
    std::vector<std::uint8_t> coverage;  // rows × width, 0 … 255
};

// One host face at one size, with the glyphs rendered so far.
struct FontInstance {
    int cellHeight = 0;  // line height: ascent + descent
    int ascent = 0;
    void* face = nullptr;  // FT_Face
    std::unordered_map<char32_t, Glyph> glyphs;
    FontInstance() = default;
    FontInstance(const FontInstance&) = delete;
    FontInstance& operator=(const FontInstance&) = delete;
    ~FontInstance();
};

// The instance for a font handle's data, shared and cached per (family, bold, height); null when
// no host font file can be found.
std::shared_ptr<FontInstance> OpenFont(const FontData& font);

// The first host family that could not be opened (said once on stderr then), or empty.
std::string MissingFont();
// Opens the device's faces, regular and bold; false when any is missing (MissingFont names it).
bool FontsFound();

struct PlacedGlyph {
    int x;               // pen position from the line's left edge
    const Glyph* glyph;  // valid while the instance lives
};
// Lays out one line of UTF-16 text without kerning; returns its width in pixels.
int LayoutLine(FontInstance& font, std::u16string_view text, std::vector<PlacedGlyph>* glyphs);

}  // namespace platform::gdi
