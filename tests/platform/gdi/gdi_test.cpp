/*
 * Checks device contexts over a freshly reset desktop. A new window context reports the default
 * font face under GetTextFaceW's counting rules and stops working once released. Window and paint
 * contexts sit at the window's screen origin, clipped to the desktop or to the invalid area.
 * Windows come from MakeWindow, which uses the default window procedure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

namespace {

HWND MakeWindow(int x, int y, int w, int h) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GdiTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"GdiTest", u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

TEST(Gdi, AFreshContextHasTheSystemFontFace) {
    platform::ResetDesktop(480, 640);
    HWND w = MakeWindow(0, 0, 100, 100);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    struct Row {
        int count;
        int result;
        std::u16string face;
    };
    // The count includes the terminator: 256 and 7 both give the six letters, 4 gives "Tah" and
    // returns 3, and 1 leaves only the terminator. A null buffer returns the length including the
    // terminator, 7.
    const Row rows[] = {{256, 6, u"Tahoma"}, {7, 6, u"Tahoma"}, {4, 3, u"Tah"}, {1, 0, u""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "count " << r.count);
        WCHAR buf[300];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(GetTextFaceW(dc, r.count, buf), r.result);
        EXPECT_EQ(std::u16string(buf), r.face);
    }
    EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), 7);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    WCHAR buf[8] = {u'#', 0};
    EXPECT_EQ(GetTextFaceW(dc, 8, buf), 0);  // released
    EXPECT_EQ(ReleaseDC(w, dc), 0);
}

TEST(Gdi, WindowContextsSitOnTheWindowAndPaintContextsOnTheUpdateArea) {
    platform::ResetDesktop(200, 100);
    HWND w = MakeWindow(150, 20, 100, 50);  // sticks out on the right
    HDC dc = GetDC(w);
    const platform::gdi::DeviceContext* c = platform::gdi::FromHandle(dc);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CPoint(c->origin), CPoint(150, 20));
    // The window starts at x = 150 with width 100 on a 200-wide desktop, so the clip stops at 200.
    EXPECT_EQ(CRect(c->clip), CRect(150, 20, 200, 70));
    EXPECT_EQ(c->target.width, 200);
    ReleaseDC(w, dc);

    // Pumping lets the window's first paint clear its initial invalid area, so only the rectangle
    // invalidated next remains to paint.
    platform::PumpMessages();  // the first paint of the new window
    CRect part(10, 10, 20, 30);
    InvalidateRect(w, part, FALSE);
    PAINTSTRUCT ps;
    const platform::gdi::DeviceContext* p = platform::gdi::FromHandle(BeginPaint(w, &ps));
    ASSERT_NE(p, nullptr);
    // The invalid rectangle (10, 10)–(20, 30) is in window coordinates. Offset by the origin (150,
    // 20), it becomes (160, 30)–(170, 50).
    EXPECT_EQ(CRect(p->clip), CRect(160, 30, 170, 50));
    EndPaint(w, &ps);
    // After EndPaint, the paint context's handle no longer resolves to a context.
    EXPECT_EQ(platform::gdi::FromHandle(ps.hdc), nullptr);
}

}  // namespace
