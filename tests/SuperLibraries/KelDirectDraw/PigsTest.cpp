/*
 * Checks the CKelPigs drawing helper against an in-memory canvas device context. Each test
 * attaches a fresh canvas, sets colour and width, and issues drawing calls. It then compares the
 * set of inked pixels with spans built by Span and Union, or probes single pixels. Other tests
 * look at the pen, brush and font selected into the context, the previous values the setters
 * return, the rounding helper, and text layout. The last test checks that a context deleted after
 * attaching is refused and that its drawing never reaches a later one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "tests/support/Canvas.h"

namespace {

using testsupport::kSentinel;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The drawing calls' own test canvas, read as sets of drawn pixels.
class TestCanvas : public testsupport::TestCanvas {
public:
    TestCanvas(int w, int h) : testsupport::TestCanvas(w, h) {}
    // A pixel counts as drawn when it no longer holds kSentinel, whatever its colour.
    bool Inked(int x, int y) { return At(x, y) != kSentinel; }
    // Only the low 24 bits are compared, against the colour converted to the canvas's pixel
    // format, so the stored top byte never affects the result.
    bool Is(int x, int y, COLORREF c) { return (At(x, y) & 0x00FFFFFF) == platform::PixelFromColor(c); }
    // Scans every row and column; the ordered set makes comparisons with an expected set
    // independent of drawing order.
    std::set<std::pair<int, int>> InkedPixels() {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (Inked(x, y)) out.insert({x, y});
        return out;
    }
};

// Both ends are inclusive: Span(10, 30, 10, 10) is the 21 pixels of row 10 from x = 10 to 30. A
// reversed range gives an empty set.
std::set<std::pair<int, int>> Span(int x0, int x1, int y0, int y1) {
    std::set<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.insert({x, y});
    return out;
}

// Overlapping parts, such as the corners shared by a box's edges, count once in the merged set.
std::set<std::pair<int, int>> Union(std::initializer_list<std::set<std::pair<int, int>>> parts) {
    std::set<std::pair<int, int>> out;
    for (const auto& p : parts) out.insert(p.begin(), p.end());
    return out;
}

TEST(KelPigs, OutlineBoxEdgesEndBeforeTheirEndPoints) {
    TestCanvas canvas(40, 20);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    // The last argument 0 asks for an outline. The far edges land at x = 10 + 20 = 30 and y = 10 +
    // 5 = 15, and the sides stop at row 14 because the bottom edge already covers row 15.
    pigs.Box(10, 10, 20, 5, 0);
    // Top and bottom edges cover x = 10..30; the sides y = 10..14.
    const auto expected = Union({Span(10, 30, 10, 10), Span(10, 30, 15, 15), Span(10, 10, 10, 14), Span(30, 30, 10, 14)});
    EXPECT_EQ(canvas.InkedPixels(), expected);
    EXPECT_TRUE(canvas.Is(10, 10, kRed));
    // After the box, the current position is left at its bottom-right corner (10 + 20, 10 + 5).
    EXPECT_EQ(pigs.m_pos, CPoint(30, 15));
}

TEST(KelPigs, WideOutlineBoxHorizontalEdgesReachHalfAPenBeyond) {
    TestCanvas canvas(48, 30);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    pigs.SetWidth(4);
    pigs.Box(10, 10, 20, 10, 0);
    // On the top edge's own row: x = 8 .. 31, 24 pixels.
    for (int x = 6; x <= 33; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(canvas.Inked(x, 10), x >= 8 && x <= 31);
    }
}

TEST(KelPigs, FilledBoxUsesTheSelectedPenAndBrush) {
    TestCanvas canvas(20, 20);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kBlue);
    pigs.Box(2, 3, 6, 4, 1);
    // With mode 1 the box fills x = 2..7 and y = 3..6: exactly 6 by 4 pixels, with no extra border
    // row or column.
    EXPECT_EQ(canvas.InkedPixels(), Span(2, 7, 3, 6));
    EXPECT_TRUE(canvas.Is(4, 4, kBlue));
}

TEST(KelPigs, ArrowHeadCornersAndShaft) {
    struct Row {
        int width;
        double angle;
        CPoint tip, left, right;
    };
    // Each row gives the width, the angle and the expected tip and base corners for an arrow of
    // length 100 from (100, 200). Angle 0 points up to (100, 100), and 90 points right to (200,
    // 200).
    const Row rows[] = {
        {15, 0.0, {100, 100}, {63, 150}, {137, 150}},
        {15, 90.0, {200, 200}, {150, 163}, {150, 237}},
        {6, 0.0, {100, 100}, {85, 120}, {115, 120}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "width " << r.width << " angle " << r.angle);
        TestCanvas canvas(260, 260);
        CKelPigs pigs;
        pigs.AttachDC(canvas.dc);
        pigs.SetColor(kRed);
        pigs.Arrow(CPoint(100, 200), r.width, 100, r.angle);
        // Arrow leaves the pen width at 1 after drawing.
        EXPECT_EQ(pigs.m_width, 1);
        EXPECT_EQ(pigs.m_pos, r.tip);
        for (CPoint corner : {r.tip, r.left, r.right}) {
            SCOPED_TRACE(testing::Message() << "corner " << corner.x << "," << corner.y);
            EXPECT_TRUE(canvas.Is(corner.x, corner.y, kRed));
        }
        // Just beyond the tip, along the arrow's direction, nothing is drawn.
        const int dx = r.tip.x == 100 ? 0 : 1;
        const int dy = r.tip.x == 100 ? -1 : 0;
        EXPECT_FALSE(canvas.Inked(r.tip.x + dx, r.tip.y + dy));
    }
}

TEST(KelPigs, TriangleWithoutTurnKeepsItsCornersAndFilledFalseDrawsTheOutlineOnly) {
    for (bool filled : {true, false}) {
        SCOPED_TRACE(filled);
        TestCanvas canvas(30, 30);
        CKelPigs pigs;
        pigs.AttachDC(canvas.dc);
        pigs.SetColor(kRed);
        pigs.Triangle(2, 2, 22, 2, 2, 22, 0.0, filled);
        EXPECT_TRUE(canvas.Is(2, 2, kRed));
        EXPECT_TRUE(canvas.Is(22, 2, kRed));
        EXPECT_TRUE(canvas.Is(2, 22, kRed));
        // The pixels one step past two corners stay blank, so the turn of 0.0 neither moves nor
        // enlarges the triangle.
        EXPECT_FALSE(canvas.Inked(23, 2));
        EXPECT_FALSE(canvas.Inked(2, 23));
        // (6, 6) lies inside the right triangle with legs of 20, so it is inked only when filled.
        EXPECT_EQ(canvas.Inked(6, 6), filled);
    }
}

TEST(KelPigs, BoxFromARectangleTakesItsWidthAndHeight) {
    TestCanvas canvas(20, 20);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    // CRect(2, 3, 8, 7) is 6 wide and 4 high, so it must give the same pixels as Box(2, 3, 6, 4,
    // 1).
    CRect rect(2, 3, 8, 7);
    pigs.Box(rect, 1);
    EXPECT_EQ(canvas.InkedPixels(), Span(2, 7, 3, 6));
}

TEST(KelPigs, PolygonFromAnOriginMovesEveryPointAndFilledFalseIsAnOutline) {
    TestCanvas canvas(30, 30);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    CPoint square[4] = {CPoint(0, 0), CPoint(10, 0), CPoint(10, 10), CPoint(0, 10)};
    // Every point is offset by (5, 6): (0, 0) lands on (5, 6) and (10, 10) on (15, 16). The centre
    // (10, 11) stays blank in an outline, and (4, 6) lies left of the shape.
    pigs.Polygon(CPoint(5, 6), square, 4, false);
    EXPECT_TRUE(canvas.Is(5, 6, kRed));
    EXPECT_TRUE(canvas.Is(15, 16, kRed));
    EXPECT_FALSE(canvas.Inked(10, 11));  // hollow
    EXPECT_FALSE(canvas.Inked(4, 6));
    EXPECT_EQ(square[1], CPoint(10, 0));  // the caller's points are left as they were
    // Drawn filled on the same canvas, the centre that the outline left blank is now inked.
    pigs.Polygon(CPoint(5, 6), square, 4, true);
    EXPECT_TRUE(canvas.Is(10, 11, kRed));
}

TEST(KelPigs, EllipseDrawsOnlyInModeOne) {
    TestCanvas canvas(30, 30);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    // Mode 2 draws nothing at all, while mode 1 fills: the centre is inked, and (15, 4), 11 rows
    // up and beyond both radii, is not.
    pigs.Ellipse(15, 15, 8, 5, 2);
    EXPECT_TRUE(canvas.InkedPixels().empty());
    pigs.Ellipse(15, 15, 8, 5, 1);
    EXPECT_TRUE(canvas.Is(15, 15, kRed));
    EXPECT_FALSE(canvas.Inked(15, 4));
}

TEST(KelPigs, LongFaceNamesAreCutToThirtyOneCharacters) {
    TestCanvas canvas(4, 4);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetFont(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij", 12, 400);  // 36 characters
    ASSERT_NE(pigs.m_hFont, nullptr);
    // The new font is selected into the context.
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), static_cast<HGDIOBJ>(pigs.m_hFont));
    // The face as it was asked for: the mapper would give the default face for either length.
    LOGFONTW made{};
    ASSERT_EQ(GetObjectW(pigs.m_hFont, sizeof made, &made), static_cast<int>(sizeof made));
    const WCHAR* begin = made.lfFaceName;
    // Stops at the terminator and never reads past LF_FACESIZE characters. The expected face is
    // the first 31 of the 36 characters asked for.
    const WCHAR* end = std::find(begin, begin + LF_FACESIZE, u'\0');
    EXPECT_EQ(std::u16string(begin, end), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
}

TEST(KelPigs, OutlineCircleLeavesTheNullBrushForLaterFilledBoxes) {
    TestCanvas canvas(40, 40);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(kRed);
    // The outline circle selects a null brush, so its inside stays blank.
    pigs.Circle(30, 30, 5, false);
    EXPECT_FALSE(canvas.Inked(30, 30));  // the circle's inside
    pigs.Box(2, 2, 10, 10, 1);
    EXPECT_TRUE(canvas.Is(2, 2, kRed));
    EXPECT_FALSE(canvas.Inked(6, 6));  // hollow: the null brush is still selected
    pigs.SetColor(kBlue);              // a changed colour selects the own brush again
    pigs.Box(2, 2, 10, 10, 1);
    EXPECT_TRUE(canvas.Is(6, 6, kBlue));
}

TEST(KelPigs, ColourAndWidthReturnThePreviousValue) {
    TestCanvas canvas(4, 4);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    // Right after attaching, the current colour is black, so the first call returns 0. Setting the
    // same colour again returns that colour.
    EXPECT_EQ(pigs.SetColor(0), 0u);  // black is current after attaching
    EXPECT_EQ(pigs.SetColor(kRed), 0u);
    EXPECT_EQ(pigs.SetColor(kRed), kRed);
    EXPECT_EQ(pigs.SetColor(kBlue), kRed);
    EXPECT_EQ(pigs.SetWidth(1), 1);
    EXPECT_EQ(pigs.SetWidth(3), 1);
    EXPECT_EQ(pigs.SetWidth(3), 3);
    EXPECT_EQ(pigs.SetWidth(1), 3);
    const int before = pigs.m_width;
    // Cross leaves the stored width as it found it.
    pigs.Cross(2, 2, 1, 5);
    EXPECT_EQ(pigs.m_width, before);
}

// Setting black right after attaching selects nothing, so the context keeps its own pen and brush.
// A real colour selects the helper's pen and brush, and ReleasePenAndBrush puts the context's own
// objects back.
TEST(KelPigs, BlackRightAfterAttachingLeavesTheContextsOwnObjects) {
    TestCanvas canvas(4, 4);
    HGDIOBJ pen = GetCurrentObject(canvas.dc, OBJ_PEN);
    HGDIOBJ brush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(brush, nullptr);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetColor(0);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
    pigs.SetColor(kRed);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), static_cast<HGDIOBJ>(pigs.m_hPen));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), static_cast<HGDIOBJ>(pigs.m_hBrush));
    pigs.ReleasePenAndBrush();
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
}

TEST(KelPigs, RoundToIntRoundsHalfAwayFromZero) {
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Values below a half, such as 0.49
    // and -0.4, give 0.
    const std::pair<double, int> rows[] = {{2.5, 3}, {-2.5, -3}, {-0.4, 0}, {0.49, 0}, {1.5, 2}, {-1.5, -2}, {0.0, 0}};
    for (auto [v, expected] : rows) {
        SCOPED_TRACE(v);
        EXPECT_EQ(CKelPigs::RoundToInt(v), expected);
    }
}

TEST(KelPigs, CalcRectChangesOnlyTheRectangle) {
    TestCanvas canvas(200, 60);
    CKelPigs pigs;
    pigs.AttachDC(canvas.dc);
    pigs.SetFont(u"Tahoma", 20, 700);
    // An empty rectangle at (5, 6): DT_CALCRECT grows only its right and bottom, and nothing is
    // drawn.
    CRect rect(5, 6, 5, 6);
    pigs.Text(rect, u"Ab\nCdef", DT_CALCRECT);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 6);
    EXPECT_GT(rect.Width(), 10);
    EXPECT_GT(rect.Height(), 30);  // two lines
    EXPECT_TRUE(canvas.InkedPixels().empty());
}

TEST(KelPigs, TextLinesStartAtTheSameX) {
    // The three line-break forms LF, CRLF and CR must all start the second line at the same x.
    for (const char16_t* text : {u"I\nI", u"I\r\nI", u"I\rI"}) {
        TestCanvas canvas(60, 80);
        CKelPigs pigs;
        pigs.AttachDC(canvas.dc);
        pigs.SetFont(u"Tahoma", 24, 700);
        // A transparent background leaves only glyph pixels inked, so the first inked column is
        // the text's own left edge.
        pigs.SetBkMode(TRANSPARENT);
        pigs.Text(7, 2, text);
        // Returns the leftmost inked column among rows y0 to y1 - 1, or -1 if that band is blank.
        auto leftmost = [&](int y0, int y1) {
            for (int x = 0; x < canvas.width; ++x)
                for (int y = y0; y < y1; ++y)
                    if (canvas.Inked(x, y)) return x;
            return -1;
        };
        // With a 24-pixel font starting at y = 2, the first line is sought in rows 2..25 and the
        // second in rows 26..49.
        const int first = leftmost(2, 26);
        const int second = leftmost(26, 50);
        EXPECT_GE(first, 7);
        EXPECT_EQ(first, second);
    }
}

TEST(KelPigs, AStaleContextIsRefusedAndNeverReachesTheNextOne) {
    // Two separate 4 by 4 buffers, both filled with kSentinel. A stride of 16 bytes is 4 pixels of
    // 4 bytes each.
    std::vector<std::uint32_t> a(16, kSentinel), b(16, kSentinel);
    platform::gdi::Canvas ca;
    ca.pixels = a.data();
    ca.width = 4;
    ca.height = 4;
    ca.stride = 16;
    platform::gdi::Canvas cb = ca;
    cb.pixels = b.data();
    HDC first = platform::gdi::CreateCanvasDC(ca, POINT{0, 0}, RECT{0, 0, 4, 4}, nullptr);
    CKelPigs pigs;
    pigs.AttachDC(first);
    // The context is deleted while the helper still holds it, before the second one exists.
    platform::gdi::DeleteCanvasDC(first);
    HDC second = platform::gdi::CreateCanvasDC(cb, POINT{0, 0}, RECT{0, 0, 4, 4}, nullptr);
    // If the second context reused the first handle, the stale calls could not be told apart from
    // legitimate ones.
    ASSERT_NE(first, second);
    HGDIOBJ secondPen = GetCurrentObject(second, OBJ_PEN);

    pigs.SetColor(kRed);  // selects into the stale context: refused
    pigs.SetPixel(1, 1);
    // The second context keeps its own pen, and neither buffer receives the pixel.
    EXPECT_EQ(GetCurrentObject(second, OBJ_PEN), secondPen);
    for (std::uint32_t p : b) EXPECT_EQ(p, kSentinel);
    for (std::uint32_t p : a) EXPECT_EQ(p, kSentinel);
    platform::gdi::DeleteCanvasDC(second);
}

}  // namespace
