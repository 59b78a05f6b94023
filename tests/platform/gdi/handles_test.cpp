// Handles of contexts and objects, what a context has selected, and contexts on the screen.
#include <gtest/gtest.h>

#include <set>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "tests/support/Canvas.h"

namespace {

using testsupport::TestCanvas;
using testsupport::TraceLog;

// Three live canvases must hold three different context handles, and a context made after one ends
// must not take the ended one's value. Every call through that old value must then fail without
// touching the contexts that remain.
TEST(GdiHandles, ContextHandlesAreNeverReusedAndAStaleOneReachesNoOtherContext) {
    auto a = std::make_unique<TestCanvas>(4, 1);
    auto b = std::make_unique<TestCanvas>(4, 1);
    auto c = std::make_unique<TestCanvas>(4, 1);
    // The set drops equal values, so a size of 3 means no two of the three handles are the same.
    EXPECT_EQ((std::set<HDC>{a->dc, b->dc, c->dc}).size(), 3u);

    const HDC stale = b->dc;
    b.reset();  // ends the context
    // This context is made right after b ended, so if handles were handed out again d would be the
    // one to get b's old value.
    auto d = std::make_unique<TestCanvas>(4, 1);
    EXPECT_NE(d->dc, stale);
    EXPECT_NE(d->dc, a->dc);
    EXPECT_NE(d->dc, c->dc);

    // The program keeps a context handle after ReleaseDC and may select into it later.
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    // TraceLog collects the diagnostics written by the calls that follow, and Mentions searches
    // them for a piece of text.
    TraceLog log;
    EXPECT_EQ(SelectObject(stale, red), nullptr);
    EXPECT_TRUE(log.Mentions("SelectObject: stale context handle"));
    // Both drawing calls report FALSE and draw nothing, and GetCurrentObject gives null because no
    // context stands behind the handle.
    EXPECT_EQ(MoveToEx(stale, 1, 0, nullptr), FALSE);
    EXPECT_EQ(LineTo(stale, 3, 0), FALSE);
    EXPECT_EQ(GetCurrentObject(stale, OBJ_PEN), nullptr);
    EXPECT_EQ(platform::gdi::FromHandle(stale), nullptr);
    // DeleteCanvasDC refuses a handle whose context has already ended, so a second end of the same
    // context reports false.
    EXPECT_FALSE(platform::gdi::DeleteCanvasDC(stale));
    // Each remaining canvas is 4 by 1, so 4 untouched pixels and the stock black pen still
    // selected show that no stale call reached it.
    for (TestCanvas* t : {a.get(), c.get(), d.get()}) {
        EXPECT_EQ(GetCurrentObject(t->dc, OBJ_PEN), GetStockObject(BLACK_PEN));
        EXPECT_EQ(t->Untouched(), 4);
    }
    // red was never selected into any context, so deleting it succeeds.
    EXPECT_EQ(DeleteObject(red), TRUE);
}

// Handles passed where another kind is expected are refused and logged, and the refused call
// changes neither context.
TEST(GdiHandles, AHandleOfTheWrongKindIsRefused) {
    TestCanvas a(2, 1), b(2, 1);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HBRUSH brush = CreateSolidBrush(0);
    TraceLog log;
    // A context handle given as the object to select is refused rather than taken as a pen, brush
    // or font.
    EXPECT_EQ(SelectObject(a.dc, b.dc), nullptr);
    EXPECT_TRUE(log.Mentions("context handle"));
    EXPECT_EQ(DeleteObject(a.dc), FALSE);
    EXPECT_EQ(platform::gdi::FromHandle(reinterpret_cast<HDC>(pen)), nullptr);
    // The brush handle is not a context, so SetTextColor returns 0xFFFFFFFF, the failure value,
    // instead of a previous colour.
    EXPECT_EQ(SetTextColor(reinterpret_cast<HDC>(brush), 0), 0xFFFFFFFFu);
    const RECT r{0, 0, 2, 1};
    // A pen handle passed as the brush makes FillRect return 0, and nothing is painted.
    EXPECT_EQ(FillRect(a.dc, &r, reinterpret_cast<HBRUSH>(pen)), 0);
    EXPECT_TRUE(log.Mentions("FillRect: pen handle"));
    // A value that was never handed out as a handle is refused in the same way.
    EXPECT_EQ(SelectObject(a.dc, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
    // 2 is every pixel of the 2 by 1 canvas, so none of the refused calls drew anything.
    EXPECT_EQ(a.Untouched(), 2);
    // Both contexts still hold what they held.
    EXPECT_EQ(GetCurrentObject(a.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_NE(platform::gdi::FromHandle(b.dc), nullptr);
    DeleteObject(pen);
    DeleteObject(brush);
}

// A new context starts with the stock black pen, white brush and system font, and each of them can
// be selected back after the context's own object is removed.
TEST(GdiHandles, AFreshContextHoldsSelectableStockObjectsThatCanBePutBack) {
    TestCanvas t(6, 1);
    const HGDIOBJ stockPen = GetStockObject(BLACK_PEN);
    ASSERT_NE(stockPen, nullptr);
    EXPECT_EQ(GetCurrentObject(t.dc, OBJ_PEN), stockPen);
    EXPECT_EQ(GetCurrentObject(t.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(t.dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));

    // The drawing class's pattern: remember, select its own, put back, delete its own.
    const HGDIOBJ old = GetCurrentObject(t.dc, OBJ_PEN);
    HPEN own = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    // SelectObject returns the object it replaces, which is the stock pen that was read just
    // before.
    EXPECT_EQ(SelectObject(t.dc, own), old);
    EXPECT_EQ(GetCurrentObject(t.dc, OBJ_PEN), own);
    MoveToEx(t.dc, 0, 0, nullptr);
    LineTo(t.dc, 2, 0);
    // The stock pen goes back in before own is deleted, so own is no longer selected in any
    // context when it is deleted.
    EXPECT_EQ(SelectObject(t.dc, old), own);
    EXPECT_EQ(DeleteObject(own), TRUE);
    // The line continues from (2, 0), where the previous LineTo left the position, and uses the
    // black stock pen now selected. It covers pixels 2 and 3 because the end point 4 is excluded.
    LineTo(t.dc, 4, 0);
    // With the legend, blue maps to 'b' and black to '#', so "bb##.." reads: pixels 0 and 1 from
    // own, 2 and 3 from the stock pen, and 4 and 5 never written.
    EXPECT_EQ(t.Picture({{0x000000FF, 'b'}, {0, '#'}}), (std::vector<std::string>{"bb##.."}));

    // A stock object survives DeleteObject and stays selectable.
    EXPECT_EQ(DeleteObject(GetStockObject(NULL_PEN)), TRUE);
    EXPECT_EQ(SelectObject(t.dc, GetStockObject(NULL_PEN)), old);
    EXPECT_EQ(SelectObject(t.dc, old), GetStockObject(NULL_PEN));
    // A stock index with no object behind it gives null.
    EXPECT_EQ(GetStockObject(12345), nullptr);
}

TEST(GdiHandles, AnObjectDeletedWhileSelectedStaysUsableThereOnly) {
    TestCanvas a(4, 1), b(4, 1);
    HPEN own = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    const HGDIOBJ old = SelectObject(a.dc, own);
    // Deleting own succeeds even while it is selected in a.
    EXPECT_EQ(DeleteObject(own), TRUE);
    EXPECT_EQ(SelectObject(b.dc, own), nullptr);  // refused elsewhere at once
    EXPECT_EQ(GetCurrentObject(b.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    MoveToEx(a.dc, 0, 0, nullptr);
    // a still draws with own after it was deleted, as the two blue pixels show.
    LineTo(a.dc, 2, 0);  // still the context's pen
    EXPECT_EQ(a.Picture({{0x000000FF, 'b'}}), (std::vector<std::string>{"bb.."}));
    // Selecting old back returns own and ends it, so a second delete fails and own can no longer
    // be selected anywhere.
    EXPECT_EQ(SelectObject(a.dc, old), own);  // ends it
    EXPECT_EQ(DeleteObject(own), FALSE);
    EXPECT_EQ(SelectObject(a.dc, own), nullptr);
}

TEST(GdiHandles, GetTextFaceReadsTheSelectedFontsMappedFace) {
    TestCanvas t(2, 1);
    LOGFONTW lf{};
    lf.lfHeight = 35;
    lf.lfWeight = FW_BOLD;
    std::u16string name = u"TimesNew Roman";
    // lfFaceName starts zeroed and the 14 copied units are shorter than LF_FACESIZE, so the name
    // stays terminated.
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    HFONT serif = CreateFontIndirectW(&lf);
    ASSERT_NE(serif, nullptr);
    WCHAR buf[LF_FACESIZE];
    // With only the stock system font selected, the face reads as Tahoma. The result 6 is the
    // length of "Tahoma" without its terminator.
    EXPECT_EQ(GetTextFaceW(t.dc, LF_FACESIZE, buf), 6);
    EXPECT_EQ(std::u16string(buf), u"Tahoma");
    const HGDIOBJ old = SelectObject(t.dc, serif);
    EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
    // The requested "TimesNew Roman" maps to "Times New Roman", and 15 is that face's length.
    EXPECT_EQ(GetTextFaceW(t.dc, LF_FACESIZE, buf), 15);
    EXPECT_EQ(std::u16string(buf), u"Times New Roman");
    EXPECT_EQ(SelectObject(t.dc, old), serif);
    GetTextFaceW(t.dc, LF_FACESIZE, buf);
    EXPECT_EQ(std::u16string(buf), u"Tahoma");
    DeleteObject(serif);
}

TEST(GdiHandles, FontMapperIgnoresCaseAndBlanksAndFallsBackToTheDefaultFace) {
    struct Row {
        std::u16string requested;
        std::u16string face;
    };
    // Case and blanks are ignored: " Times  NewRoman " still matches Times New Roman. A mere
    // prefix such as "Times", an unknown name and an empty name all fall back to Tahoma.
    const Row rows[] = {
        {u"TimesNew Roman", u"Times New Roman"}, {u"timesnew roman", u"Times New Roman"},
        {u"TIMES NEW ROMAN", u"Times New Roman"}, {u" Times  NewRoman ", u"Times New Roman"},
        {u"Times", u"Tahoma"},                   {u"Unknown Face", u"Tahoma"},
        {u"tahoma", u"Tahoma"},                  {u"", u"Tahoma"},
    };
    TestCanvas t(2, 1);
    for (const Row& r : rows) {
        // Each UTF-16 unit is narrowed to a char for the message, which is enough for these ASCII
        // names.
        SCOPED_TRACE(testing::Message() << "face '" << std::string(r.requested.begin(), r.requested.end()) << "'");
        LOGFONTW lf{};
        std::copy(r.requested.begin(), r.requested.end(), lf.lfFaceName);
        HFONT f = CreateFontIndirectW(&lf);
        const HGDIOBJ old = SelectObject(t.dc, f);
        // The buffer starts zeroed, so it reads as an empty string even if the call writes
        // nothing.
        WCHAR buf[LF_FACESIZE] = {};
        GetTextFaceW(t.dc, LF_FACESIZE, buf);
        EXPECT_EQ(std::u16string(buf), r.face);
        SelectObject(t.dc, old);
        DeleteObject(f);
    }
}

TEST(GdiHandles, ContextStateCallsReturnThePreviousValue) {
    TestCanvas t(2, 1);
    // A fresh context has black text, a white background and OPAQUE mode, and each setter returns
    // the value it replaces.
    EXPECT_EQ(SetTextColor(t.dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(t.dc, 0), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(t.dc, RGB(9, 9, 9)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(t.dc, TRANSPARENT), OPAQUE);
    // 7 is not a mode, so the call returns 0 and keeps TRANSPARENT, as the next call's result
    // shows.
    EXPECT_EQ(SetBkMode(t.dc, 7), 0);
    EXPECT_EQ(SetBkMode(t.dc, OPAQUE), TRANSPARENT);
    POINT p{-1, -1};
    // p starts at (-1, -1), so a missing write would show. MoveToEx fills it with the old position
    // (0, 0) before moving to (5, 6).
    EXPECT_EQ(MoveToEx(t.dc, 5, 6, &p), TRUE);
    EXPECT_EQ(CPoint(p), CPoint(0, 0));
    LineTo(t.dc, 1, 0);
    MoveToEx(t.dc, 0, 0, &p);
    EXPECT_EQ(CPoint(p), CPoint(1, 0));  // LineTo leaves its end point as the position
}

// A context on the device screen keeps drawing into the screen's present buffer after the
// screen was given a new size, never into the freed one.
TEST(GdiHandles, AScreenContextFollowsAResizedScreen) {
    platform::ResizeDeviceScreen(8, 4);
    // The context draws on the screen canvas with origin (0, 0) and its own clip of 8 by 4.
    HDC dc = platform::gdi::CreateCanvasDC(platform::gdi::ScreenCanvas(), POINT{0, 0}, RECT{0, 0, 8, 4}, nullptr);
    ASSERT_NE(dc, nullptr);
    platform::ResizeDeviceScreen(4, 2);  // smaller: the old buffer is gone
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const RECT all{0, 0, 8, 4};
    // The context's clip is still 8 by 4, but the screen now has only 4 by 2 pixels, so the fill
    // must be limited to the buffer that exists now.
    EXPECT_NE(FillRect(dc, &all, white), 0);
    platform::DeviceScreen& s = platform::GetDeviceScreen();
    {
        std::lock_guard lock(s.mutex);
        // 8 is 4 by 2, the size the screen was given last.
        ASSERT_EQ(s.pixels.size(), 8u);
        for (std::uint32_t p : s.pixels) EXPECT_EQ(p, 0x00FFFFFFu);
    }
    platform::ResizeDeviceScreen(16, 8);  // larger: the clip stays the context's own
    EXPECT_NE(FillRect(dc, &all, white), 0);
    {
        std::lock_guard lock(s.mutex);
        int white_pixels = 0;
        // On the 16 by 8 screen, only the 8 by 4 region inside the context's clip turns white.
        // That is 32 pixels, and every other pixel reads 0.
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = x < 8 && y < 4;
                EXPECT_EQ(s.Row(y)[x], inside ? 0x00FFFFFFu : 0u) << x << "," << y;
                white_pixels += s.Row(y)[x] != 0;
            }
        }
        EXPECT_EQ(white_pixels, 32);
    }
    // DeleteCanvasDC ends the context and reports true for a handle that is still live.
    EXPECT_TRUE(platform::gdi::DeleteCanvasDC(dc));
    DeleteObject(white);
}

}  // namespace
