// Lines and shapes, pixel by pixel, on tiny canvases with a sentinel background.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/Canvas.h"

namespace {

using testsupport::TestCanvas;
using Picture = std::vector<std::string>;

// COLORREF values hold red in the low byte, whereas the canvas stores 0x00RRGGBB. RGB(0, 0, 255)
// is therefore read back as 0x000000FF.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
// Pixels as the canvas stores them (0x00RRGGBB): 'o' outline (blue), 'f' fill (red), '#' black.
const std::map<std::uint32_t, char> kLegend = {{0x000000FF, 'o'}, {0x00FF0000, 'f'}, {0x00000000, '#'}};

// Tools only selects the pen and then the brush into the context. It neither puts back the earlier
// objects nor deletes its own, so each test does both itself.
struct Tools {
    HPEN pen;
    HBRUSH brush;
    Tools(TestCanvas& t, HPEN p, HBRUSH b) : pen(p), brush(b) {
        SelectObject(t.dc, pen);
        SelectObject(t.dc, brush);
    }
};

// Each row draws one line on a fresh 8 by 6 canvas and checks both the pixels and where the
// current position ends up.
TEST(GdiShapes, LinesExcludeTheirEndPointAndWidePensAreCentred) {
    struct Row {
        const char* name;
        POINT from, to;
        int style, width;
        Picture expected;
    };
    // In "right", the line from 1 to 6 covers x = 1 to 5. "point" draws nothing even with width 5,
    // and width 0 draws one pixel wide. Width 3 on y = 3 covers rows 2 to 4, while width 4 covers
    // rows 1 to 4.
    const Row rows[] = {
        {"right", {1, 1}, {6, 1}, PS_SOLID, 1, {"........", ".#####..", "........", "........", "........", "........"}},
        {"left", {6, 1}, {1, 1}, PS_SOLID, 1, {"........", "..#####.", "........", "........", "........", "........"}},
        {"down", {2, 0}, {2, 3}, PS_SOLID, 1, {"..#.....", "..#.....", "..#.....", "........", "........", "........"}},
        // Half steps round towards the end point.
        {"shallow", {0, 0}, {4, 2}, PS_SOLID, 0, {"#.......", ".##.....", "...#....", "........", "........", "........"}},
        {"steep up", {1, 5}, {3, 0}, PS_SOLID, 1, {"........", "...#....", "..#.....", "..#.....", ".#......", ".#......"}},
        {"point", {3, 3}, {3, 3}, PS_SOLID, 5, {"........", "........", "........", "........", "........", "........"}},
        {"null pen", {0, 2}, {7, 2}, PS_NULL, 1, {"........", "........", "........", "........", "........", "........"}},
        {"width 3", {1, 3}, {5, 3}, PS_SOLID, 3, {"........", "........", ".####...", ".####...", ".####...", "........"}},
        // Even widths put the extra pixel above (or left of) the path.
        {"width 4", {1, 3}, {5, 3}, PS_SOLID, 4, {"........", ".####...", ".####...", ".####...", ".####...", "........"}},
        {"width 4 down", {4, 1}, {4, 4}, PS_SOLID, 4, {"........", "..####..", "..####..", "..####..", "........", "........"}},
        // 45 degrees: a span of round(2·√2) = 3 across the path at each step.
        {"width 2 diagonal", {1, 1}, {4, 4}, PS_SOLID, 2, {".#......", ".##.....", ".###....", "..##....", "...#....", "........"}},
        {"clipped", {-5, 5}, {20, 5}, PS_SOLID, 1, {"........", "........", "........", "........", "........", "########"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestCanvas t(8, 6);
        // The colour 0 is black, shown as '#' in the legend.
        HPEN pen = CreatePen(r.style, r.width, 0);
        SelectObject(t.dc, pen);
        MoveToEx(t.dc, r.from.x, r.from.y, nullptr);
        EXPECT_EQ(LineTo(t.dc, r.to.x, r.to.y), TRUE);
        EXPECT_EQ(t.Picture(kLegend), r.expected);
        // After LineTo the position is the end point, even when nothing was drawn (point, null
        // pen) or the line was clipped.
        POINT now{};
        MoveToEx(t.dc, 0, 0, &now);
        EXPECT_EQ(CPoint(now), CPoint(r.to));
        DeleteObject(pen);
    }
}

// The drawing class outlines a box with four lines of its pen width, the horizontal ones
// reaching half a width beyond the vertical ones; with the extra pixel on a fixed side the
// corners close.
TEST(GdiShapes, FourWideLinesCloseABox) {
    // With x = 2, w = 6, width = 2 and half = 1, each horizontal line runs from x = 1 to 9 with 9
    // excluded, so it covers columns 1 to 8. The vertical lines cover columns 1 and 2, and 7 and
    // 8. The horizontal lines cover rows 1 and 2, and 4 and 5, because each extra pixel lies above
    // or to the left.
    TestCanvas t(10, 7);
    HPEN pen = CreatePen(PS_SOLID, 2, 0);
    SelectObject(t.dc, pen);
    const int x = 2, y = 2, w = 6, h = 3, width = 2, half = width / 2;
    MoveToEx(t.dc, x - half, y, nullptr);
    LineTo(t.dc, x - half + w + width, y);
    MoveToEx(t.dc, x - half, y + h, nullptr);
    LineTo(t.dc, x - half + w + width, y + h);
    MoveToEx(t.dc, x, y, nullptr);
    LineTo(t.dc, x, y + h);
    MoveToEx(t.dc, x + w, y, nullptr);
    LineTo(t.dc, x + w, y + h);
    EXPECT_EQ(t.Picture(kLegend), (Picture{"..........", ".########.", ".########.", ".##....##.", ".########.",
                                           ".########.", ".........."}));
    DeleteObject(pen);
}

// Each row draws a Rectangle on a fresh 8 by 6 canvas with a blue pen and a red brush, or a null
// pen or null brush.
TEST(GdiShapes, RectangleOutlinesInsideTheBoxAndFillsWithTheBrush) {
    struct Row {
        const char* name;
        int penStyle, penWidth;
        UINT brushStyle;
        RECT box;
        Picture expected;
    };
    // Right and bottom are excluded, so box {1, 1, 7, 5} is outlined on columns 1 to 6 and rows 1
    // to 4. A reversed box is put in order first, and a width-2 outline lies wholly inside the
    // box. A box 2 wide has no room left to fill, and a zero-width box draws nothing.
    const Row rows[] = {
        {"width 1", PS_SOLID, 1, BS_SOLID, {1, 1, 7, 5}, {"........", ".oooooo.", ".offffo.", ".offffo.", ".oooooo.", "........"}},
        {"reversed", PS_SOLID, 1, BS_SOLID, {7, 5, 1, 1}, {"........", ".oooooo.", ".offffo.", ".offffo.", ".oooooo.", "........"}},
        {"width 2", PS_SOLID, 2, BS_SOLID, {0, 0, 7, 6}, {"ooooooo.", "ooooooo.", "oofffoo.", "oofffoo.", "ooooooo.", "ooooooo."}},
        {"null brush", PS_SOLID, 1, BS_NULL, {1, 1, 7, 5}, {"........", ".oooooo.", ".o....o.", ".o....o.", ".oooooo.", "........"}},
        {"null pen", PS_NULL, 1, BS_SOLID, {1, 1, 7, 5}, {"........", ".ffffff.", ".ffffff.", ".ffffff.", ".ffffff.", "........"}},
        {"too thin to fill", PS_SOLID, 1, BS_SOLID, {2, 1, 4, 5}, {"........", "..oo....", "..oo....", "..oo....", "..oo....", "........"}},
        {"empty", PS_SOLID, 1, BS_SOLID, {3, 1, 3, 5}, {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestCanvas t(8, 6);
        HPEN pen = CreatePen(r.penStyle, r.penWidth, kBlue);
        // The LOGBRUSH fields are style, colour and hatch, and the hatch is unused by these
        // styles.
        const LOGBRUSH lb{r.brushStyle, kRed, 0};
        HBRUSH brush = CreateBrushIndirect(&lb);
        Tools tools(t, pen, brush);
        // Rectangle reports TRUE even for the empty box.
        EXPECT_EQ(Rectangle(t.dc, r.box.left, r.box.top, r.box.right, r.box.bottom), TRUE);
        EXPECT_EQ(t.Picture(kLegend), r.expected);
        // The stock objects go back in before the pen and brush are deleted, so neither is still
        // selected when it is deleted.
        SelectObject(t.dc, GetStockObject(BLACK_PEN));
        SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

TEST(GdiShapes, FillRectExcludesRightAndBottomAndKeepsTheSelection) {
    TestCanvas t(6, 4);
    HBRUSH red = CreateSolidBrush(kRed);
    // The fill covers columns 1 to 3 and rows 1 to 2, because right and bottom are excluded.
    const RECT r{1, 1, 4, 3};
    EXPECT_NE(FillRect(t.dc, &r, red), 0);
    const RECT reversed{5, 3, 4, 0};  // empty: nothing
    // A reversed rectangle is empty: nothing is painted, yet the call still reports success.
    EXPECT_NE(FillRect(t.dc, &reversed, red), 0);
    // The null brush paints nothing and returns 1.
    EXPECT_EQ(FillRect(t.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 1);
    EXPECT_EQ(t.Picture(kLegend), (Picture{"......", ".fff..", ".fff..", "......"}));
    // FillRect takes its brush as an argument and leaves the selected brush as it was.
    EXPECT_EQ(GetCurrentObject(t.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiShapes, AContextWritesOnlyInsideItsClipAndShiftsByItsOrigin) {
    // The context's origin (1, 1) is added to every coordinate, and only the canvas region {2, 1,
    // 5, 3} can be written.
    TestCanvas t(6, 4, POINT{1, 1}, RECT{2, 1, 5, 3});
    HBRUSH red = CreateSolidBrush(kRed);
    const RECT all{-100, -100, 100, 100};
    FillRect(t.dc, &all, red);
    // The huge fill lands only in columns 2 to 4 and rows 1 to 2 of the clip.
    EXPECT_EQ(t.Picture(kLegend), (Picture{"......", "..fff.", "..fff.", "......"}));
    EXPECT_EQ(SetPixel(t.dc, 0, 0, kBlue), 0xFFFFFFFFu);  // canvas (1, 1): outside the clip
    // Point (1, 0) plus the origin is canvas (2, 1), inside the clip. The call returns the colour
    // without its top byte, and the pixel is stored as 0x000000FF.
    EXPECT_EQ(SetPixel(t.dc, 1, 0, kBlue | 0x01000000), kBlue);
    EXPECT_EQ(t.At(2, 1), 0x000000FFu);
    DeleteObject(red);
}

TEST(GdiShapes, PolygonFillsByTheAlternateRule) {
    // A right triangle: left and top edges in, the slanted right edge out.
    {
        TestCanvas t(8, 8);
        // The null pen means only the fill is drawn. The brush made here is deleted once the stock
        // white brush is back.
        Tools tools(t, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kRed));
        // Each row y is filled from x = 1 up to the slanted edge at x = 8 - y, which is excluded.
        // Row 1 gets columns 1 to 6, and row 7 gets nothing.
        const POINT tri[] = {{1, 1}, {7, 1}, {1, 7}};
        EXPECT_EQ(Polygon(t.dc, tri, 3), TRUE);
        EXPECT_EQ(t.Picture(kLegend), (Picture{"........", ".ffffff.", ".fffff..", ".ffff...", ".fff....", ".ff.....",
                                               ".f......", "........"}));
        SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(tools.brush);
    }
    // A five-pointed star drawn in one stroke: its centre is crossed twice and stays empty.
    TestCanvas t(21, 21);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    Tools tools(t, pen, CreateSolidBrush(kRed));
    // Joining every second point of the star makes the edges cross. Near the centre a scan row
    // crosses the boundary an even number of times, so the alternate rule leaves it unfilled.
    const POINT star[] = {{10, 0}, {16, 18}, {0, 7}, {20, 7}, {4, 18}};
    EXPECT_EQ(Polygon(t.dc, star, 5), TRUE);
    EXPECT_EQ(t.At(10, 10), testsupport::kSentinel);
    EXPECT_EQ(t.At(10, 12), testsupport::kSentinel);
    EXPECT_EQ(t.At(10, 4), 0x00FF0000u);  // inside the top point
    EXPECT_EQ(t.At(3, 8), 0x00FF0000u);   // inside the left point
    EXPECT_EQ(t.At(10, 0), 0x000000FFu);  // a corner is on the outline
    EXPECT_EQ(t.At(4, 18), 0x000000FFu);
    EXPECT_EQ(t.At(0, 0), testsupport::kSentinel);
    // A single point is refused, and so is a null point array.
    EXPECT_EQ(Polygon(t.dc, star, 1), FALSE);
    EXPECT_EQ(Polygon(t.dc, nullptr, 5), FALSE);
    SelectObject(t.dc, GetStockObject(BLACK_PEN));
    SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(tools.brush);
}

TEST(GdiShapes, EllipseKeepsInsideItsBox) {
    struct Row {
        const char* name;
        int penStyle, penWidth;
        UINT brushStyle;
        RECT box;
        Picture expected;
    };
    // The outline and the fill stay inside the box, with right and bottom excluded. The 7 by 7 box
    // {1, 0, 8, 7} is drawn on columns 1 to 7, and width 2 reaches the edges of the 10 by 8
    // canvas.
    const Row rows[] = {
        {"8 x 6", PS_SOLID, 1, BS_SOLID, {1, 1, 9, 7},
         {"..........", "...oooo...", "..offffo..", ".offffffo.", ".offffffo.", "..offffo..", "...oooo...",
          ".........."}},
        {"circle outline", PS_SOLID, 1, BS_NULL, {1, 0, 8, 7},
         {"...ooo....", "..o...o...", ".o.....o..", ".o.....o..", ".o.....o..", "..o...o...", "...ooo....",
          ".........."}},
        {"null pen", PS_NULL, 1, BS_SOLID, {1, 1, 9, 7},
         {"..........", "...ffff...", "..ffffff..", ".ffffffff.", ".ffffffff.", "..ffffff..", "...ffff...",
          ".........."}},
        {"width 2", PS_SOLID, 2, BS_SOLID, {0, 0, 10, 8},
         {"...oooo...", ".oooooooo.", "oooffffooo", "ooffffffoo", "ooffffffoo", "oooffffooo", ".oooooooo.",
          "...oooo..."}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestCanvas t(10, 8);
        HPEN pen = CreatePen(r.penStyle, r.penWidth, kBlue);
        const LOGBRUSH lb{r.brushStyle, kRed, 0};
        HBRUSH brush = CreateBrushIndirect(&lb);
        Tools tools(t, pen, brush);
        // The pen and brush are read from the context as Tools selected them.
        EXPECT_EQ(Ellipse(t.dc, r.box.left, r.box.top, r.box.right, r.box.bottom), TRUE);
        EXPECT_EQ(t.Picture(kLegend), r.expected);
        SelectObject(t.dc, GetStockObject(BLACK_PEN));
        SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

}  // namespace
