// DrawText: measuring, line breaks, colours and modes, clipping, fonts.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Canvas.h"

namespace {

using testsupport::kSentinel;
using testsupport::TestCanvas;

// Only the face, height and weight are set, and every other LOGFONTW field stays zero. A face of
// LF_FACESIZE units or more would leave no terminator.
HFONT MakeFont(const std::u16string& face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

// WithFont selects the font when it is made. When it is destroyed, it selects the previous object
// back before deleting the font, so the font is never deleted while selected.
struct WithFont {
    HDC dc;
    HFONT font;
    HGDIOBJ old;
    WithFont(HDC d, HFONT f) : dc(d), font(f), old(SelectObject(d, f)) {}
    ~WithFont() {
        SelectObject(dc, old);
        DeleteObject(font);
    }
};

// The default rectangle has zero size at (3, 4), so DT_CALCRECT fills in the right and bottom
// needed by the text.
RECT Measure(HDC dc, const std::u16string& text, RECT r = {3, 4, 3, 4}) {
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT);
    return r;
}

// Leftmost and rightmost written column in rows [top, bottom), or {-1, -1}.
std::pair<int, int> InkColumns(TestCanvas& t, int top, int bottom) {
    int lo = -1, hi = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < t.width; ++x) {
            if (t.At(x, y) == kSentinel) continue;
            // lo starts at -1, so the first written pixel found sets it.
            if (lo < 0 || x < lo) lo = x;
            hi = std::max(hi, x);
        }
    }
    return {lo, hi};
}

TEST(GdiText, CalcRectSetsOnlyRightAndBottomAndDrawsNothing) {
    TestCanvas t(40, 40);
    WithFont f(t.dc, MakeFont(u"Tahoma", 20));
    // "Ab" in a 20-high Tahoma is more than 10 pixels wide, which gives later rows a width to
    // compare against.
    const RECT one = Measure(t.dc, u"Ab");
    EXPECT_GT(one.right, one.left + 10);
    struct Row {
        std::u16string text;
        int lines;
        bool widthOfAb;
    };
    // "\r\n" counts as one break and a lone "\r" as another. A trailing break adds an empty line,
    // and the empty string has no lines at all. A line with no characters leaves right at 3.
    const Row rows[] = {
        {u"Ab", 1, true},      {u"Ab\nC", 2, true},   {u"C\r\nAb", 2, true}, {u"Ab\rC", 2, true},
        {u"Ab\n\nC", 3, true}, {u"Ab\n", 2, true},    {u"\r\n", 2, false},   {u"", 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row with " << r.lines << " lines, " << r.text.size() << " units");
        RECT rect{3, 4, 3, 4};
        // DrawTextW returns the height, 20 per line, because a positive lfHeight of 20 is the cell
        // height.
        EXPECT_EQ(DrawTextW(t.dc, r.text.c_str(), -1, &rect, DT_CALCRECT), 20 * r.lines);
        EXPECT_EQ(rect.left, 3);
        EXPECT_EQ(rect.top, 4);
        EXPECT_EQ(rect.bottom, 4 + 20 * r.lines);
        EXPECT_EQ(rect.right, r.widthOfAb ? one.right : 3);
    }
    // A count takes only that many characters.
    RECT rect{3, 4, 3, 4};
    // A count of 2 takes only "Ab", so the result matches the one-line measure.
    DrawTextW(t.dc, u"Ab\nC", 2, &rect, DT_CALCRECT);
    EXPECT_EQ(CRect(rect), CRect(one));
    // 40 by 40 untouched pixels show that DT_CALCRECT draws nothing.
    EXPECT_EQ(t.Untouched(), 40 * 40);
}

TEST(GdiText, EveryLineStartsAtTheLeftEdgeOneCellBelowTheLast) {
    const std::u16string texts[] = {u"I\nI", u"I\r\nI", u"I\rI"};
    std::vector<std::string> first;
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(testing::Message() << text.size() << " units");
        TestCanvas t(20, 44);
        WithFont f(t.dc, MakeFont(u"Tahoma", 20));
        SetBkMode(t.dc, TRANSPARENT);
        // The rectangle is empty, but DT_NOCLIP lets the text draw beyond it. The lines start at y
        // = 1 and y = 21, and each is 20 rows high.
        RECT r{2, 1, 0, 0};
        // The result of 40 is two lines of 20.
        EXPECT_EQ(DrawTextW(t.dc, text.c_str(), -1, &r, DT_NOCLIP), 40);
        const auto top = InkColumns(t, 1, 21), bottom = InkColumns(t, 21, 41);
        EXPECT_GE(top.first, 2);
        EXPECT_LT(top.first, 6);
        EXPECT_EQ(top, bottom);
        EXPECT_EQ(InkColumns(t, 0, 1).first, -1);
        EXPECT_EQ(InkColumns(t, 41, 44).first, -1);
        // Each band holds the same glyph.
        for (int y = 1; y < 21; ++y) {
            for (int x = 0; x < 20; ++x) ASSERT_EQ(t.At(x, y), t.At(x, y + 20)) << x << "," << y;
        }
        // The first break form's picture is kept, and every other form must produce the same
        // pixels.
        if (first.empty()) first = t.Picture();
        EXPECT_EQ(t.Picture(), first);
    }
}

TEST(GdiText, TransparentBlendsTheTextColourAndOpaqueFillsTheCell) {
    for (int mode : {TRANSPARENT, OPAQUE}) {
        SCOPED_TRACE(mode == OPAQUE ? "opaque" : "transparent");
        TestCanvas t(30, 24);
        WithFont f(t.dc, MakeFont(u"Tahoma", 20, FW_BOLD));
        SetTextColor(t.dc, RGB(255, 0, 0));
        SetBkColor(t.dc, RGB(0, 0, 255));
        SetBkMode(t.dc, mode);
        // The cell that "H" takes when placed at (2, 2) is the only area the draw may change.
        const RECT cell = Measure(t.dc, u"H", RECT{2, 2, 2, 2});
        RECT r{2, 2, 0, 0};
        DrawTextW(t.dc, u"H", -1, &r, DT_NOCLIP);
        int red = 0, blue = 0, blended = 0, untouched = 0;
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                const std::uint32_t p = t.At(x, y);
                const bool inCell = CRect(cell).PtInRect(CPoint(x, y));
                if (!inCell) {
                    EXPECT_EQ(p, kSentinel) << x << "," << y;
                    continue;
                }
                if (p == kSentinel) {
                    ++untouched;
                    continue;
                }
                // No written pixel has a top byte, in either mode.
                EXPECT_EQ(p >> 24, 0u);
                red += p == 0x00FF0000;
                blue += p == 0x000000FF;
                // blended counts the edge pixels between the text and background colours, but no
                // test is made on it.
                blended += p != 0x00FF0000 && p != 0x000000FF;
            }
        }
        EXPECT_GT(red, 20);  // the strokes of a bold H
        if (mode == OPAQUE) {
            // In opaque mode, every pixel of the cell is written, and the blue background fills
            // whatever the strokes leave.
            EXPECT_EQ(untouched, 0);
            EXPECT_GT(blue, 50);
        } else {
            EXPECT_GT(untouched, 50);
            EXPECT_EQ(blue, 0);
        }
        (void)blended;
    }
}

TEST(GdiText, WithoutNoClipTheTextIsClippedToTheRectangle) {
    for (bool noclip : {false, true}) {
        SCOPED_TRACE(noclip ? "DT_NOCLIP" : "clipped");
        TestCanvas t(40, 30);
        WithFont f(t.dc, MakeFont(u"Tahoma", 20));
        // The 6 by 8 rectangle is smaller than "WW" at height 20, so some ink must land outside it
        // when clipping is off.
        RECT r{4, 4, 10, 12};
        DrawTextW(t.dc, u"WW", -1, &r, noclip ? DT_NOCLIP : 0);
        int outside = 0, inside = 0;
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                if (t.At(x, y) == kSentinel) continue;
                (CRect(r).PtInRect(CPoint(x, y)) ? inside : outside)++;
            }
        }
        EXPECT_GT(inside, 0);
        if (noclip) {
            EXPECT_GT(outside, 0);
        } else {
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST(GdiText, HeightsWeightsAndFacesChooseTheFont) {
    TestCanvas t(2, 2);
    // The lambda measures "Vamora" and returns the height and width of the resulting rectangle.
    auto cell = [&](const std::u16string& face, LONG height, LONG weight) {
        WithFont f(t.dc, MakeFont(face, height, weight));
        const RECT r = Measure(t.dc, u"Vamora");
        return std::make_pair(r.bottom - r.top, r.right - r.left);
    };
    EXPECT_EQ(cell(u"TimesNew Roman", 35, FW_BOLD).first, 35);  // a positive height is the cell
    // A height of 0 gives the default cell of 16.
    EXPECT_EQ(cell(u"Tahoma", 0, FW_NORMAL).first, 16);         // the default size
    // A negative height is the em: the cell is larger by the face's ascent and descent.
    const int em20 = cell(u"Tahoma", -20, FW_NORMAL).first;
    EXPECT_GT(em20, 20);
    EXPECT_LT(em20, 26);
    EXPECT_GT(cell(u"Tahoma", 35, FW_BOLD).second, cell(u"Tahoma", 35, FW_NORMAL).second);
    // Weight 600 gives the same width as FW_BOLD, while FW_NORMAL is narrower.
    EXPECT_EQ(cell(u"Tahoma", 35, 600).second, cell(u"Tahoma", 35, FW_BOLD).second);
    EXPECT_NE(cell(u"TimesNew Roman", 35, FW_NORMAL).second, cell(u"Tahoma", 35, FW_NORMAL).second);
    // An unknown face falls back to Tahoma for both height and width.
    EXPECT_EQ(cell(u"Unknown Face", 35, FW_NORMAL), cell(u"Tahoma", 35, FW_NORMAL));
}

TEST(GdiText, GetObjectGivesBackTheFontAsAskedForNotAsMapped) {
    TestCanvas t(2, 2);
    HFONT font = MakeFont(u"Unknown Face", 35, FW_BOLD);
    WithFont selected(t.dc, font);
    WCHAR mapped[LF_FACESIZE] = {};
    GetTextFaceW(t.dc, LF_FACESIZE, mapped);
    EXPECT_EQ(std::u16string(mapped), u"Tahoma");

    // A null buffer with size 0 returns the size needed, which is one LOGFONTW.
    EXPECT_EQ(GetObjectW(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
    LOGFONTW made{};
    ASSERT_EQ(GetObjectW(font, sizeof made, &made), static_cast<int>(sizeof made));
    EXPECT_EQ(std::u16string(made.lfFaceName), u"Unknown Face");
    EXPECT_EQ(made.lfHeight, 35);
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    // A buffer one byte too small gets nothing, and the call returns 0.
    EXPECT_EQ(GetObjectW(font, sizeof made - 1, &made), 0);

    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    // A pen handle gives no font data into this buffer, either while live or after it is deleted.
    EXPECT_EQ(GetObjectW(pen, sizeof made, &made), 0);
    DeleteObject(pen);
    EXPECT_EQ(GetObjectW(pen, sizeof made, &made), 0);  // stale
}

TEST(GdiText, SwedishLettersRenderAsTheirOwnGlyphsAndRepeatExactly) {
    auto draw = [](const std::u16string& text) {
        TestCanvas t(30, 30);
        WithFont f(t.dc, MakeFont(u"Tahoma", 28));
        SetBkMode(t.dc, TRANSPARENT);
        RECT r{2, 0, 0, 0};
        DrawTextW(t.dc, text.c_str(), -1, &r, DT_NOCLIP);
        return t.Picture();
    };
    // Each letter is drawn alone on a fresh 30 by 30 canvas at height 28, so the pictures can be
    // compared whole.
    const auto a = draw(u"a"), aring = draw(u"\u00E5"), adots = draw(u"\u00E4"), odots = draw(u"\u00F6");
    const auto missing = draw(u"\u0378");  // unassigned: the missing-glyph box
    for (const auto* p : {&aring, &adots, &odots}) {
        EXPECT_NE(*p, a);
        EXPECT_NE(*p, missing);
    }
    EXPECT_NE(aring, adots);
    // Drawing å again must give exactly the same pixels as the first time.
    EXPECT_EQ(draw(u"\u00E5"), aring);  // same pixels again, from the glyph cache
    // A handle that is not a context makes DrawTextW return 0 before the null rectangle is used.
    EXPECT_EQ(DrawTextW(reinterpret_cast<HDC>(0x1), u"a", -1, nullptr, 0), 0);
}

}  // namespace
