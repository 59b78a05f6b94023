// Fonts: CreateFontIndirect, the font mapper and the host faces behind it.
//
// The device has two faces, "Tahoma" (its default) and "Times New Roman"; a requested name is
// compared with them without regard to case and blanks, so "TimesNew Roman" finds the serif,
// and any other name gets the default. Liberation Sans stands in for Tahoma and the
// Times-metric Liberation Serif for Times New Roman; fontconfig finds their files (or the
// nearest it has). A weight of 600 or more picks the bold style. A LOGFONT height > 0 is the
// cell height (ascent + descent, from the face's Windows metrics), < 0 the em height, 0 the
// default cell height; cell heights are held to 1 … 1024 pixels.
//
// fontconfig lookups are cached per (family, bold); open faces per (family, bold, height), each
// with its rendered glyphs, so setting the same font again and drawing the same text again
// cost no file access and no rendering.
//
// Not provided: italic, underline, strike-out, widths, escapement, character sets, glyph
// fallback to other faces (a character the face lacks shows its missing-glyph box), kerning.
#include "platform/gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/core/notice.h"
#include "platform/core/trace.h"

namespace platform::gdi {
namespace {

constexpr int kMaxCellHeight = 1024;
constexpr std::size_t kMaxOpenFaces = 32;

struct FileRef {
    std::string path;
    int index = 0;
};

struct FontCache {
    std::mutex mutex;
    FT_Library library = nullptr;
    bool libraryFailed = false;
    FcConfig* config = nullptr;  // our own, so that it can be ended at exit
    bool configTried = false;
    std::map<std::pair<std::string, bool>, FileRef> files;
    std::map<std::tuple<std::string, bool, LONG>, std::shared_ptr<FontInstance>> open;
    std::string missing;  // the first host family that could not be had, said once
};

FontCache& Cache() {
    static FontCache* cache = new FontCache;  // lives until exit, like the faces it holds
    return *cache;
}

std::u16string Normalised(std::u16string_view name) {
    std::u16string out;
    for (char16_t c : name) {
        if (c == u' ' || c == u'\t' || c == 0x00A0) continue;
        out.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    }
    return out;
}

// fontconfig keeps what it loaded where a leak checker cannot see it; ending the configuration
// at exit frees it. Skipped when a drawing thread still holds the cache.
void EndFontconfig() {
    FontCache& c = Cache();
    std::unique_lock lock(c.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !c.config) return;
    FcConfigDestroy(c.config);
    c.config = nullptr;
}

FileRef FindFileLocked(FontCache& c, const std::string& family, bool bold) {
    auto key = std::make_pair(family, bold);
    if (auto it = c.files.find(key); it != c.files.end()) return it->second;
    FileRef ref;
    if (!c.configTried) {
        c.configTried = true;
        c.config = FcInitLoadConfigAndFonts();
        if (c.config) std::atexit(EndFontconfig);
    }
    if (!c.config) {
        TRACE("font: fontconfig has no configuration\n");
        return ref;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(c.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(c.config, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            ref.path = reinterpret_cast<const char*>(file);
        }
        FcPatternGetInteger(match, FC_INDEX, 0, &ref.index);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (ref.path.empty()) TRACE("font: no file for family %s\n", family.c_str());
    c.files.emplace(key, ref);
    return ref;
}

// Without a font every text is silently gone (title, captions); the person who looks after the
// device hears of it once.
void SayMissingLocked(FontCache& c, const std::string& family, const std::string& why) {
    if (!c.missing.empty()) return;
    c.missing = family;
    notice::Say("no font for the texts (" + family + "): " + why +
                "; titles and captions are not shown (install fonts-liberation)");
}

std::shared_ptr<FontInstance> OpenLocked(FontCache& c, const FontData& font) {
    if (!c.library && !c.libraryFailed) {
        if (FT_Init_FreeType(&c.library) != 0) {
            c.libraryFailed = true;
            c.library = nullptr;
            TRACE("font: FreeType could not start\n");
        }
    }
    if (!c.library) {
        SayMissingLocked(c, font.hostFamily, "FreeType could not start");
        return nullptr;
    }
    const FileRef file = FindFileLocked(c, font.hostFamily, font.bold);
    if (file.path.empty()) {
        SayMissingLocked(c, font.hostFamily, "fontconfig finds no font file");
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(c.library, file.path.c_str(), file.index, &face) != 0) {
        TRACE("font: cannot open %s\n", file.path.c_str());
        SayMissingLocked(c, font.hostFamily, file.path + " cannot be read");
        return nullptr;
    }
    // Cell heights follow the Windows metrics, as the device's font mapper measures them.
    double asc = face->ascender, desc = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    if (asc + desc <= 0) {
        asc = face->units_per_EM * 0.8;
        desc = face->units_per_EM * 0.2;
    }
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    double cell = font.height > 0 ? font.height
                  : font.height < 0 ? std::round(-static_cast<double>(font.height) * (asc + desc) / upem)
                                    : kDefaultCellHeight;
    cell = std::clamp(cell, 1.0, static_cast<double>(kMaxCellHeight));
    const auto em26 = static_cast<FT_F26Dot6>(std::lround(cell * 64.0 * upem / (asc + desc)));
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(em26, 1), 72, 72) != 0) {
        TRACE("font: cannot size %s at %g\n", file.path.c_str(), cell);
        FT_Done_Face(face);
        return nullptr;
    }
    // Made after the last failure: dropping it here would end the face under the held mutex.
    auto inst = std::make_shared<FontInstance>();
    inst->face = face;
    inst->cellHeight = static_cast<int>(cell);
    inst->ascent = static_cast<int>(std::lround(cell * asc / (asc + desc)));
    return inst;
}

const Glyph& GlyphLocked(FontInstance& font, char32_t code) {
    if (auto it = font.glyphs.find(code); it != font.glyphs.end()) return it->second;
    Glyph g;
    auto face = static_cast<FT_Face>(font.face);
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.rows = static_cast<int>(bm.rows);
            g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
            const int pitch = std::abs(bm.pitch);
            for (int y = 0; y < g.rows; ++y) {
                const unsigned char* src = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(y) * pitch
                                                         : bm.buffer + static_cast<std::ptrdiff_t>(g.rows - 1 - y) * pitch;
                std::copy_n(src, g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
            }
        }
    }
    return font.glyphs.emplace(code, std::move(g)).first->second;
}

}  // namespace

FaceChoice MapFace(std::u16string_view requested) {
    const std::u16string key = Normalised(requested);
    if (key == u"timesnewroman") return {u"Times New Roman", "Liberation Serif"};
    return {kDefaultFace, "Liberation Sans"};
}

FontData MakeFontData(std::u16string_view face, LONG height, LONG weight) {
    FaceChoice choice = MapFace(face);
    return FontData{height, weight >= 600, std::move(choice.face), std::move(choice.hostFamily)};
}

FontInstance::~FontInstance() {
    if (!face) return;
    std::lock_guard lock(Cache().mutex);
    FT_Done_Face(static_cast<FT_Face>(face));
}

std::shared_ptr<FontInstance> OpenFont(const FontData& font) {
    // Faces evicted here end after the cache's mutex is let go: ending one takes it.
    std::vector<std::shared_ptr<FontInstance>> evicted;
    FontCache& c = Cache();
    std::lock_guard lock(c.mutex);
    const auto key = std::make_tuple(font.hostFamily, font.bold, font.height);
    if (auto it = c.open.find(key); it != c.open.end()) return it->second;
    std::shared_ptr<FontInstance> inst = OpenLocked(c, font);
    if (!inst) return nullptr;
    if (c.open.size() >= kMaxOpenFaces) {
        for (auto& [k, v] : c.open) evicted.push_back(std::move(v));
        c.open.clear();
    }
    c.open.emplace(key, inst);
    return inst;
}

std::string MissingFont() {
    FontCache& c = Cache();
    std::lock_guard lock(c.mutex);
    return c.missing;
}

bool FontsFound() {
    for (const char16_t* face : {kDefaultFace, u"Times New Roman"})
        for (bool bold : {false, true})
            if (!OpenFont(MakeFontData(face, kDefaultCellHeight, bold ? 700 : 400))) return false;
    return true;
}

int LayoutLine(FontInstance& font, std::u16string_view text, std::vector<PlacedGlyph>* glyphs) {
    std::lock_guard lock(Cache().mutex);
    int x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        const Glyph& g = GlyphLocked(font, code);
        if (glyphs) glyphs->push_back(PlacedGlyph{x, &g});
        x += g.advance;
    }
    return x;
}

}  // namespace platform::gdi

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    const WCHAR* end = std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, u'\0');
    platform::gdi::FontData data = platform::gdi::MakeFontData(
        std::u16string_view(font->lfFaceName, static_cast<std::size_t>(end - font->lfFaceName)), font->lfHeight,
        font->lfWeight);
    data.requested = *font;
    platform::gdi::Table& t = platform::gdi::GetTable();
    std::lock_guard lock(t.mutex);
    return platform::gdi::ToHandle<HFONT>(platform::gdi::AddLocked(t, platform::gdi::Entry{std::move(data)}));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    platform::gdi::Table& t = platform::gdi::GetTable();
    std::lock_guard lock(t.mutex);
    platform::gdi::Entry* e = platform::gdi::FindObjectLocked(t, object, "GetObjectW");
    if (!e || e->kind() != platform::gdi::Kind::Font) return 0;
    constexpr int kSize = static_cast<int>(sizeof(LOGFONTW));
    if (!buffer) return kSize;
    if (size < kSize) return 0;
    std::memcpy(buffer, &std::get<platform::gdi::FontData>(e->data).requested, sizeof(LOGFONTW));
    return kSize;
}
