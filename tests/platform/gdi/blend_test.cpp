// AlphaBlend: the blend arithmetic per pixel, nearest-pixel scaling, refusals.
#include <gtest/gtest.h>

#include "tests/support/Canvas.h"

namespace {

using testsupport::kSentinel;
using testsupport::TestCanvas;

// Builds a source-over blend with the given constant alpha and alpha format, and the flags field
// set to zero.
constexpr BLENDFUNCTION Blend(BYTE constant, BYTE format) { return BLENDFUNCTION{AC_SRC_OVER, 0, constant, format}; }

TEST(GdiBlend, ConstantAndPerPixelAlphaRows) {
    struct Row {
        const char* name;
        std::uint32_t src;
        bool srcHasAlpha;
        std::uint32_t dst;
        BYTE constant;
        BYTE format;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"opaque copy", 0x00102030, false, 0x00FFFFFF, 255, 0, 0x00102030},
        // (255·128 + 127) / 255 = 128; (255·127 + 127) / 255 = 127
        {"half constant", 0x00FF0000, false, 0x000000FF, 128, 0, 0x0080007F},
        {"zero constant keeps the colour, clears the top byte", 0x00FF0000, false, 0xA5ABCDEF, 0, 0, 0x00ABCDEF},
        {"constant ignores source alpha", 0x00FF0000, true, 0x000000FF, 255, 0, 0x00FF0000},
        {"premultiplied half alpha", 0x80800000, true, 0x000000FF, 255, AC_SRC_ALPHA, 0x0080007F},
        {"transparent source", 0x00000000, true, 0x00123456, 255, AC_SRC_ALPHA, 0x00123456},
        {"opaque source at half constant", 0xFFFF0000, true, 0x000000FF, 128, AC_SRC_ALPHA, 0x0080007F},
        {"quarter alpha at half constant", 0x40400000, true, 0x00000000, 128, AC_SRC_ALPHA, 0x00200000},
        // A display-format source has no alpha: its top byte is not read.
        {"source without alpha is opaque", 0x00FF0000, false, 0x000000FF, 255, AC_SRC_ALPHA, 0x00FF0000},
        {"source without alpha, top byte ignored", 0x12FF0000, false, 0x000000FF, 255, AC_SRC_ALPHA, 0x00FF0000},
        {"overbright premultiplied source saturates", 0x10FF0000, true, 0x00FF0000, 255, AC_SRC_ALPHA, 0x00FF0000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the source canvas is told whether it carries alpha; the destination is a plain 1 ×
        // 1 canvas.
        TestCanvas src(1, 1, {0, 0}, {0, 0, 1, 1}, r.srcHasAlpha), dst(1, 1);
        src.At(0, 0) = r.src;
        dst.At(0, 0) = r.dst;
        EXPECT_EQ(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, Blend(r.constant, r.format)), TRUE);
        EXPECT_EQ(dst.At(0, 0), r.expected) << std::hex << dst.At(0, 0);
    }
}

TEST(GdiBlend, ScalingTakesTheNearestSourcePixel) {
    TestCanvas src(4, 2);
    const std::uint32_t a = 0x000000AA, b = 0x000000BB, c = 0x000000CC, d = 0x000000DD;
    src.At(0, 0) = a, src.At(1, 0) = b, src.At(2, 0) = c, src.At(3, 0) = d;
    src.At(0, 1) = c, src.At(1, 1) = d, src.At(2, 1) = a, src.At(3, 1) = b;
    const std::map<std::uint32_t, char> legend = {{a, 'a'}, {b, 'b'}, {c, 'c'}, {d, 'd'}};
    {
        SCOPED_TRACE("2 x 2 up to 4 x 4");
        TestCanvas dst(6, 6);
        // Each destination pixel takes a single source pixel, so doubling 2 × 2 to 4 × 4 repeats
        // each pixel in a 2 × 2 block. A '.' marks a pixel left untouched.
        EXPECT_EQ(AlphaBlend(dst.dc, 1, 1, 4, 4, src.dc, 0, 0, 2, 2, Blend(255, 0)), TRUE);
        EXPECT_EQ(dst.Picture(legend), (std::vector<std::string>{"......", ".aabb.", ".aabb.", ".ccdd.", ".ccdd.", "......"}));
    }
    {
        // Destination row 0 of 1 samples source row (2·0 + 1)·2 / 2 = 1.
        SCOPED_TRACE("4 x 2 down to 2 x 1, partly off the canvas");
        TestCanvas dst(3, 2);
        EXPECT_EQ(AlphaBlend(dst.dc, 1, 1, 2, 1, src.dc, 0, 0, 4, 2, Blend(255, 0)), TRUE);
        // Columns follow the same rule: (2·j + 1)·4 / (2·2) gives source columns 1 and 3, which
        // are d and b in row 1.
        EXPECT_EQ(dst.Picture(legend), (std::vector<std::string>{"...", ".db"}));
        // At x = 2 only one of the four copied columns lands on the 3-wide canvas. The part that
        // falls outside is clipped and the call still succeeds.
        EXPECT_EQ(AlphaBlend(dst.dc, 2, 0, 4, 2, src.dc, 0, 0, 4, 2, Blend(255, 0)), TRUE);
        EXPECT_EQ(dst.Picture(legend), (std::vector<std::string>{"..a", ".dc"}));
    }
    {
        SCOPED_TRACE("within one canvas, overlapping");
        TestCanvas t(5, 1);
        t.At(0, 0) = a, t.At(1, 0) = b, t.At(2, 0) = c, t.At(3, 0) = d;
        EXPECT_EQ(AlphaBlend(t.dc, 1, 0, 3, 1, t.dc, 0, 0, 3, 1, Blend(255, 0)), TRUE);
        // The result "aabc." shows that source columns 0 to 2 were read as they stood before any
        // write. Reading pixels already overwritten would have spread a along the row.
        EXPECT_EQ(t.Picture(legend), (std::vector<std::string>{"aabc."}));
    }
}

TEST(GdiBlend, RefusesBadRectanglesBlendsAndHandles) {
    TestCanvas src(2, 2), dst(2, 2);
    HDC stale;
    {
        TestCanvas gone(2, 2);
        stale = gone.dc;
    }
    struct Row {
        const char* name;
        HDC dest;
        int x, y, w, h;
        HDC source;
        int sx, sy, sw, sh;
        BLENDFUNCTION blend;
    };
    // A source rectangle must lie wholly inside its canvas: x = 1 with width 2 reaches one column
    // past a 2-wide canvas. A stale handle is the context of a canvas already destroyed.
    const Row rows[] = {
        {"source outside", dst.dc, 0, 0, 2, 2, src.dc, 1, 0, 2, 2, Blend(255, 0)},
        {"source above", dst.dc, 0, 0, 2, 2, src.dc, 0, -1, 2, 2, Blend(255, 0)},
        {"empty destination", dst.dc, 0, 0, 0, 2, src.dc, 0, 0, 2, 2, Blend(255, 0)},
        {"negative source", dst.dc, 0, 0, 2, 2, src.dc, 2, 0, -2, 2, Blend(255, 0)},
        {"blend operation", dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, BLENDFUNCTION{1, 0, 255, 0}},
        {"alpha format", dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, Blend(255, 2)},
        {"stale source", dst.dc, 0, 0, 2, 2, stale, 0, 0, 2, 2, Blend(255, 0)},
        {"stale destination", stale, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, Blend(255, 0)},
    };
    src.At(0, 0) = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(AlphaBlend(r.dest, r.x, r.y, r.w, r.h, r.source, r.sx, r.sy, r.sw, r.sh, r.blend), FALSE);
        // Every refusal must leave all four destination pixels untouched.
        EXPECT_EQ(dst.Untouched(), 4);
    }
}

}  // namespace
