/*
 * Tests of the KelDirectDraw display classes, run against a simulated desktop whose timers advance
 * only when a test calls RunFor, after UseManualClock. Most tests build a Display (frame, view and
 * front object), then make more surfaces, move or cover windows and check the rules that decide
 * whether BeginDraw is granted. Copies from the back surface to the screen are checked by reading
 * pixels back, using FillPattern's (x << 12) | y encoding so that any misplaced pixel reads as a
 * different value. Tests read and even replace CKelDirectDraw's static members (s_pBack,
 * s_pPrimary, s_paused and others) directly, so each test depends on the state that one Display
 * sets up and tears down.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/gdi/screen.h"
#include "tests/support/DisplayFixture.h"
#include "tests/support/Golden.h"
#include "tests/support/ScreenPixels.h"

using testsupport::Display;
using testsupport::FrameAndView;
using testsupport::ScreenPixel;

namespace {


// The back surface takes the 240x320 view size, yet s_fixedBackSize is set, unlike in the
// zero-size case below. The front object reports the full 480x640 screen and is its own front
// surface.
TEST(KelDirectDraw, FrontObjectMakesTheBackSurfaceAndReportsTheScreenSize) {
    platform::UseManualClock();
    Display d(CSize(480, 640), CRect(0, 0, 240, 320));
    ASSERT_TRUE(d.made);
    EXPECT_EQ(d.graphics->GetSize(), CSize(480, 640));
    EXPECT_EQ(d.graphics->GetFrontSurface(), d.graphics.get());
    ASSERT_NE(d.Back(), nullptr);
    EXPECT_EQ(d.Back()->m_type, Back);
    EXPECT_EQ(d.Back()->GetSize(), CSize(240, 320));
    EXPECT_TRUE(CKelDirectDraw::s_fixedBackSize);
    EXPECT_EQ(CKelDirectDraw::s_windowRect, CRect(0, 0, 240, 320));
}

// A back size of (0, 0) ties the back surface to the client area, so OnSize(0, 300, 150) remakes
// it at 300x150.
TEST(KelDirectDraw, ZeroSizeGivesABackSurfaceOfTheClientSizeThatFollowsResizes) {
    platform::UseManualClock();
    Display d(CSize(480, 640), CRect(0, 0, 200, 100), CSize(0, 0));
    ASSERT_TRUE(d.made);
    EXPECT_EQ(d.Back()->GetSize(), CSize(200, 100));
    EXPECT_FALSE(CKelDirectDraw::s_fixedBackSize);
    d.graphics->OnSize(0, 300, 150);
    EXPECT_EQ(d.Back()->GetSize(), CSize(300, 150));
}

// With a fixed back size, shrinking the frame and view to 480x600 keeps the same 480x640 surface
// pointer. The window rectangle is still updated.
TEST(KelDirectDraw, FixedBackSurfaceIsNotRecreatedBySizeNotifications) {
    platform::UseManualClock();
    Display d;
    LPDIRECTDRAWSURFACE before = CKelDirectDraw::s_pBack;
    MoveWindow(d.windows.frame, 0, 0, 480, 600, FALSE);
    MoveWindow(d.windows.view, 0, 0, 480, 600, FALSE);
    d.graphics->OnSize(0, 480, 600);
    EXPECT_EQ(CKelDirectDraw::s_pBack, before);
    EXPECT_EQ(d.Back()->GetSize(), CSize(480, 640));
    EXPECT_EQ(CKelDirectDraw::s_windowRect, CRect(0, 0, 480, 600));  // re-read all the same
}

// The screen size is read once and kept. After the desktop changes to 300x200, a surface made
// later still reports 480x640.
TEST(KelDirectDraw, ScreenSizeIsReadByTheFirstObjectOnly) {
    platform::UseManualClock();
    Display d(CSize(480, 640), CRect(0, 0, 480, 640));
    EXPECT_EQ(d.graphics->GetScreenSize(), CSize(480, 640));
    platform::ResetDesktop(300, 200);  // the metrics change; a later object does not re-read them
    bool ok = false;
    CKelSurface later(Standard, CSize(2, 2), &ok, nullptr);
    EXPECT_EQ(later.GetScreenSize(), CSize(480, 640));
}

TEST(KelDirectDraw, DrawingPhasesFollowTheDrawabilityRules) {
    platform::UseManualClock();
    Display d;
    bool ok = false;
    CKelSurface standard(Standard, CSize(8, 8), &ok, nullptr);
    ASSERT_TRUE(ok);
    CKelSurface overlay(Overlay, CSize(8, 8), &ok, nullptr);
    ASSERT_TRUE(ok);
    // Opens a drawing phase and closes it at once, so the lambda only reports whether BeginDraw
    // was granted and leaves no phase open.
    auto canBegin = [](CKelDirectDraw& s) {
        if (!s.BeginDraw()) return false;
        s.EndDraw();
        return true;
    };
    EXPECT_TRUE(canBegin(*d.Back()));
    EXPECT_TRUE(canBegin(standard));
    EXPECT_TRUE(canBegin(overlay));

    // Paused: back refused, standard and overlay not.
    d.graphics->OnMoving(0, 0);
    EXPECT_TRUE(CKelDirectDraw::s_paused);
    EXPECT_FALSE(canBegin(*d.Back()));
    EXPECT_TRUE(canBegin(standard));
    EXPECT_TRUE(canBegin(overlay));
    // One hundred clock units is enough for the pause timer to fire, which clears s_paused so the
    // back surface can be drawn again.
    platform::RunFor(100);
    EXPECT_FALSE(CKelDirectDraw::s_paused);
    EXPECT_TRUE(canBegin(*d.Back()));

    // A visible window above the frame covers the view only where they overlap.
    HWND beside = d.windows.MakeOther(CRect(480, 0, 520, 40));
    EXPECT_FALSE(d.graphics->IsWindowCovered());
    DestroyWindow(beside);
    HWND other = d.windows.MakeOther(CRect(100, 100, 200, 200));
    EXPECT_TRUE(d.graphics->IsWindowCovered());
    EXPECT_FALSE(canBegin(*d.Back()));
    EXPECT_TRUE(canBegin(standard));
    EXPECT_TRUE(canBegin(overlay));
    // Hidden, it does not.
    ShowWindow(other, SW_HIDE);
    EXPECT_FALSE(d.graphics->IsWindowCovered());
    EXPECT_TRUE(canBegin(*d.Back()));
    // Shown below the frame, it does not either.
    ShowWindow(other, SW_SHOW);
    // The other window stays visible but is now below the frame, so it no longer counts as
    // covering.
    SetForegroundWindow(d.windows.frame);  // the frame comes in front of it
    EXPECT_TRUE(IsWindowVisible(other));
    EXPECT_FALSE(d.graphics->IsWindowCovered());
    EXPECT_TRUE(canBegin(*d.Back()));
    // The frame hidden: covered.
    ShowWindow(d.windows.frame, SW_HIDE);
    EXPECT_TRUE(d.graphics->IsWindowCovered());
    ShowWindow(d.windows.frame, SW_SHOW);

    // Off the screen: every kind refused, off-screen ones included.
    MoveWindow(d.windows.frame, 1, 0, 480, 640, FALSE);
    d.graphics->OnMove(1, 0);
    EXPECT_FALSE(d.graphics->IsWindowOnScreen());
    EXPECT_FALSE(canBegin(standard));
    EXPECT_FALSE(canBegin(overlay));
    EXPECT_FALSE(canBegin(*d.Back()));
}

// Boundary case: a right edge of 480 on a 480-wide screen is on it; 481 is not. UpdateWindowRect
// makes the object read the new size.
TEST(KelDirectDraw, ViewExactlyFillingTheScreenIsOnItAndOnePixelWiderIsNot) {
    platform::UseManualClock();
    Display d(CSize(480, 640), CRect(0, 0, 480, 640));
    EXPECT_TRUE(d.graphics->IsWindowOnScreen());
    MoveWindow(d.windows.frame, 0, 0, 481, 640, FALSE);
    MoveWindow(d.windows.view, 0, 0, 481, 640, FALSE);
    d.graphics->UpdateWindowRect();
    EXPECT_FALSE(d.graphics->IsWindowOnScreen());
}

TEST(KelDirectDraw, FullScreenModeIgnoresTheCoveredTest) {
    platform::UseManualClock();
    // FrontFullScreen sets s_mode to 1. In that mode neither a window on top nor a hidden frame
    // stops BeginDraw on the back surface.
    Display d(CSize(480, 640), CRect(0, 0, 480, 640), CSize(-1, -1), FrontFullScreen);
    ASSERT_TRUE(d.made);
    ASSERT_NE(d.Back(), nullptr);
    EXPECT_EQ(CKelDirectDraw::s_mode, 1);
    d.windows.MakeOther(CRect(0, 0, 100, 100));
    ShowWindow(d.windows.frame, SW_HIDE);
    ASSERT_TRUE(d.Back()->BeginDraw());
    d.Back()->EndDraw();
}

// FillPattern's value of a pixel.
std::uint32_t PatternAt(int x, int y) { return (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y); }

// EnumAttachedSurfaces callback: writes each surface it is given into the pointer passed as
// context, so a later surface would overwrite an earlier one. Returning DDENUMRET_OK keeps the
// enumeration going. The reference handed over is released by the caller.
HRESULT KeepAttached(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC, LPVOID context) {
    *static_cast<LPDIRECTDRAWSURFACE*>(context) = surface;
    return DDENUMRET_OK;
}

TEST(KelDirectDraw, FullScreenPresentFlipsTheChainsBackBufferOntoTheScreen) {
    platform::UseManualClock();
    Display d(CSize(480, 640), CRect(0, 0, 480, 640), CSize(-1, -1), FrontFullScreen);
    ASSERT_TRUE(d.made);
    // Frames are composed on the flip chain's own back buffer.
    LPDIRECTDRAWSURFACE attached = nullptr;
    // The back surface the object composes on must be the one attached to the primary in the flip
    // chain, not a separate surface.
    ASSERT_EQ(CKelDirectDraw::s_pPrimary->EnumAttachedSurfaces(&attached, &KeepAttached), DD_OK);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(d.Back()->m_pSurface, attached);
    EXPECT_EQ(CKelDirectDraw::s_pBack, attached);
    // Drops the reference that the enumeration handed to KeepAttached.
    attached->Release();

    testsupport::FillPattern(d.Back()->m_pSurface);
    d.windows.MakeOther(CRect(0, 0, 100, 100));  // full screen: nothing covers the view
    EXPECT_TRUE(d.graphics->Present());
    // The sample points include both edges and the middle of each axis. After a flip the mapping
    // is one to one; for example, (479, 639) must read 479 << 12 | 639 = 0x1DF27F.
    for (int x : {0, 50, 239, 479}) {
        for (int y : {0, 50, 320, 639}) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(ScreenPixel(x, y), PatternAt(x, y));
        }
    }
}

// Source and destination rectangles for the partial copies, each copied by nearest pixel.
struct RectCase {
    // Label shown in failure traces.
    const char* what;
    CRect source;
    CRect dest;
};
// Covers plain moves, 2x stretches, 2x shrinks and unequal scaling of the two axes. Every source
// rectangle lies inside the 100x60 source surface used below.
const RectCase kRectCases[] = {
    {"the same size, moved", CRect(0, 0, 10, 8), CRect(100, 200, 110, 208)},
    {"stretched to twice the size", CRect(20, 30, 30, 40), CRect(0, 0, 20, 20)},
    {"shrunk to half", CRect(40, 10, 80, 30), CRect(300, 400, 320, 410)},
    {"wider and lower", CRect(5, 5, 15, 45), CRect(50, 50, 80, 60)},
};

// The pattern pixel that a nearest-pixel copy of c.source puts at (x, y) of c.dest: each
// destination pixel takes the source pixel under its centre.
std::uint32_t CopiedPatternAt(const RectCase& c, int x, int y) {
    // Maps the centre of destination pixel x into the source with integer division. For the case
    // shrunk to half, x = 300 gives 40 + 1 * 40 / 40 = 41. For the case stretched to twice the
    // size, x = 5 gives 20 + 11 * 10 / 40 = 22.
    const int sx = c.source.left + (2 * (x - c.dest.left) + 1) * c.source.Width() / (2 * c.dest.Width());
    const int sy = c.source.top + (2 * (y - c.dest.top) + 1) * c.source.Height() / (2 * c.dest.Height());
    return PatternAt(sx, sy);
}

// Every pixel of c.dest and of the ring of pixels around it, read through pixel(x, y): the copy
// inside, what was there before outside.
template <typename Pixel>
void ExpectCopied(const RectCase& c, Pixel pixel, std::uint32_t outside) {
    // Runs one pixel past each side, because CRect's right and bottom are exclusive. The ring
    // checks that nothing spills outside c.dest.
    for (int y = c.dest.top - 1; y <= c.dest.bottom; ++y) {
        for (int x = c.dest.left - 1; x <= c.dest.right; ++x) {
            // Ring pixels left of or above the origin (dest starting at 0) do not exist, so they
            // are skipped.
            if (x < 0 || y < 0) continue;
            const bool in = c.dest.PtInRect(CPoint(x, y));
            // ASSERT_EQ returns from this function on the first mismatch, so one bad case reports
            // one pixel rather than flooding the output.
            ASSERT_EQ(pixel(x, y), in ? CopiedPatternAt(c, x, y) : outside) << x << "," << y;
        }
    }
}

// Each case goes through both PresentRect and the front surface's DrawPart from the back surface,
// each time on a new Display. The solid 0x00ABCDEF Present beforehand gives the ring pixels a
// known value.
TEST(KelDirectDraw, PresentRectAndDrawPartCopyARectangleOfTheBackSurfaceToTheScreen) {
    for (bool throughPresentRect : {true, false}) {
        for (const RectCase& c : kRectCases) {
            SCOPED_TRACE(testing::Message() << c.what << (throughPresentRect ? ", PresentRect" : ", DrawPart"));
            platform::UseManualClock();
            Display d;
            testsupport::FillSurface(CKelDirectDraw::s_pBack, 0x00ABCDEF);
            d.graphics->Present();  // the screen all one colour
            testsupport::FillPattern(CKelDirectDraw::s_pBack);
            if (throughPresentRect) {
                EXPECT_TRUE(d.graphics->PresentRect(c.source, c.dest));
            } else {
                EXPECT_TRUE(d.graphics->GetFrontSurface()->DrawPart(d.Back(), c.source, c.dest));
            }
            ExpectCopied(c, ScreenPixel, 0x00ABCDEF);
        }
    }
}

// Both targets are 480 pixels wide (the default back surface is 480x640), which the lambda's row
// stride of 480 relies on. Each case refills the target so the ring reads 0x00ABCDEF.
TEST(KelDirectDraw, StretchDrawCopiesARectangleOfAnySurfaceOntoAnother) {
    platform::UseManualClock();
    Display d;
    bool ok = false;
    CKelSurface source(Standard, CSize(100, 60), &ok, nullptr);
    ASSERT_TRUE(ok);
    testsupport::FillPattern(source.m_pSurface);
    CKelSurface standard(Standard, CSize(480, 640), &ok, nullptr);
    ASSERT_TRUE(ok);
    struct Target {
        const char* what;
        CKelSurface* surface;
    };
    for (Target t : {Target{"onto a standard surface", &standard}, Target{"onto the back surface", d.Back()}}) {
        for (const RectCase& c : kRectCases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << t.what);
            testsupport::FillSurface(t.surface->m_pSurface, 0x00ABCDEF);
            EXPECT_TRUE(t.surface->StretchDraw(&source, c.source, c.dest));
            const std::vector<std::uint32_t> pixels = testsupport::ReadSurface(t.surface->m_pSurface);
            ExpectCopied(c, [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 480 + x]; }, 0x00ABCDEF);
        }
    }
}

// The first pause starts at 0 and the second at 60. At 110 the first timer has fired and been
// removed, but the pause holds. By 160 the second timer has ended it. So a pause lasts over 50 and
// at most 100 clock units, and each new pause gets its own timer id.
TEST(KelDirectDraw, ASecondPauseIsEndedOnlyByItsOwnTimerAndNeitherTimerIsLeftRunning) {
    platform::UseManualClock();
    Display d;
    d.graphics->OnSizing(0, 0);
    const UINT_PTR first = CKelDirectDraw::s_pauseTimer;
    platform::RunFor(60);
    d.graphics->OnSizing(0, 0);
    const UINT_PTR second = CKelDirectDraw::s_pauseTimer;
    ASSERT_NE(first, second);
    platform::RunFor(50);  // the first timer is due: it stops, the pause goes on
    EXPECT_TRUE(CKelDirectDraw::s_paused);
    // KillTimer fails because the timer was already stopped when it fired.
    EXPECT_FALSE(KillTimer(nullptr, first));  // already gone
    platform::RunFor(50);
    EXPECT_FALSE(CKelDirectDraw::s_paused);
    EXPECT_FALSE(KillTimer(nullptr, second));
}

TEST(KelDirectDraw, ClearFillsTheDrawingAreaAndKeepsAnOpenPhaseOpen) {
    platform::UseManualClock();
    // A fixed 4x3 back surface keeps the per-pixel loops short.
    Display d(CSize(480, 640), CRect(0, 0, 480, 640), CSize(4, 3));
    CKelSurface* back = d.Back();
    // Clear is called outside a phase. 0xFFFFFFFF is written as the system window colour, not as
    // that raw value.
    back->Clear(0xFFFFFFFF);
    const std::uint32_t window = platform::PixelFromColor(GetSysColor(COLOR_WINDOW));
    for (std::uint32_t p : testsupport::ReadSurface(CKelDirectDraw::s_pBack)) EXPECT_EQ(p, window);
    EXPECT_EQ(back->m_hDrawDC, nullptr);  // opened and closed its own phase

    ASSERT_TRUE(back->BeginDraw());
    HDC open = back->m_hDrawDC;
    // Clear inside an open phase must reuse the phase's context rather than closing it. Otherwise
    // the EndDraw below would act on a context that is already gone.
    back->Clear(0);
    EXPECT_EQ(back->m_hDrawDC, open);
    back->EndDraw();
    for (std::uint32_t p : testsupport::ReadSurface(CKelDirectDraw::s_pBack)) EXPECT_EQ(p, 0u);
}

TEST(KelDirectDraw, PresentCopiesAWindowSizedRectangleCentredOnTheBackSurface) {
    struct Row {
        int width;
        int height;
    };
    // An even and an odd view width. With W = 241 only 240 back columns are used, so one column is
    // dropped.
    for (Row r : {Row{240, 320}, Row{241, 320}}) {
        SCOPED_TRACE(r.width);
        platform::UseManualClock();
        Display d(CSize(480, 640), CRect(0, 0, r.width, r.height));
        testsupport::FillPattern(CKelDirectDraw::s_pBack);
        EXPECT_TRUE(d.graphics->Present());
        // 2 * (W / 2) columns of the back surface are stretched over the W columns of the view,
        // each screen column taking the back column under its centre.
        const int used = 2 * (r.width / 2);
        for (int x : {0, 1, r.width / 2, r.width - 2, r.width - 1}) {
            // For W = 241 and used = 240: x = 0 gives 0, x = 120 gives 241 * 240 / 482 = 120, and
            // x = 240 gives 481 * 240 / 482 = 239. For W = 240 the mapping is the identity.
            const int sx = (2 * x + 1) * used / (2 * r.width);
            for (int y : {0, 160, r.height - 1}) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_EQ(ScreenPixel(x, y), (static_cast<std::uint32_t>(sx) << 12) | static_cast<std::uint32_t>(y));
            }
        }
        // The first column right of the view must not carry the pattern value, so Present drew
        // only inside the view.
        EXPECT_NE(ScreenPixel(r.width, 0), (static_cast<std::uint32_t>(r.width) << 12));  // outside the view
    }
}

// The covering window is at (10, 10)-(60, 60), so pixel (300, 300) lies outside it. That pixel
// staying unchanged shows the whole copy was skipped, not just the covered part, while Present
// still returns true.
TEST(KelDirectDraw, PresentWhileCoveredLeavesTheScreenAndStillReturnsTrue) {
    platform::UseManualClock();
    Display d;
    d.windows.MakeOther(CRect(10, 10, 60, 60));
    const std::uint32_t before = ScreenPixel(300, 300);
    testsupport::FillSurface(CKelDirectDraw::s_pBack, 0x00ABCDEF);
    EXPECT_TRUE(d.graphics->Present());
    EXPECT_EQ(ScreenPixel(300, 300), before);
}

// Draws text, shapes and a shrunk picture on the back surface, presents it, and compares the full
// screen image with a stored golden image. Any change to drawing output shows up here.
TEST(KelDirectDraw, AComposedFrameReachesTheScreen) {
    platform::UseManualClock();
    Display d;
    CKelSurface* back = d.Back();
    back->Clear(RGB(180, 180, 255));
    ASSERT_TRUE(back->BeginDraw());
    back->SetFont(u"TimesNew Roman", 50, 700);
    back->SetBkMode(TRANSPARENT);
    back->Text(60, 40, u"Vamora?");
    back->SetFont(u"Tahoma", 20, 400);
    back->Text(60, 110, u"Två rader\nåäö ÅÄÖ");
    back->SetColor(RGB(255, 0, 0));
    back->SetWidth(12);
    back->Box(40, 200, 400, 160, 0);
    back->Arrow(CPoint(120, 560), 15, 100, 45.0);
    back->SetColor(RGB(0, 120, 0));
    back->Circle(330, 480, 50, true);
    back->SetColor(RGB(0, 0, 0));
    back->Cross(330, 480, 30, 5);
    back->Triangle(200, 420, 260, 420, 200, 470, 0.3, true);
    back->EndDraw();
    // A picture copied in and shrunk, as the buttons are.
    bool ok = false;
    CKelSurface picture(Standard, CSize(64, 32), &ok, nullptr);
    ASSERT_TRUE(ok);
    testsupport::FillPattern(picture.m_pSurface);
    // Copies the 64x32 picture into a 360x100 area at (60, 240), so it is scaled on both axes.
    back->CopyFrom(&picture, CPoint(60, 240), CSize(360, 100));
    d.graphics->Present();
    testsupport::ExpectMatchesGolden("display/composed_frame", testsupport::ScreenImage());
}

// Trace lines from making and destroying a Display, a standard surface and an overlay surface, in
// order. The "Guff" line is the same text TraceDDError writes for codes it has no name for.
// Destruction adds no lines.
TEST(KelDirectDraw, CreationTracesWhatWasMade) {
    platform::UseManualClock();
    std::vector<std::string> lines;
    platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    {
        Display d;
        bool ok = false;
        CKelSurface standard(Standard, CSize(2, 2), &ok, nullptr);
        CKelSurface overlay(Overlay, CSize(2, 2), &ok, nullptr);
    }
    platform::SetTraceSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"Has BackBuffer Capability\n", "Has Flip Capability\n",
                                                "Has Overlay Capability\n", "Front Surface: Pixel Depth = 32\n",
                                                "Back Surface: Pixel Depth = 32\n",
                                                "Standard Surface: Pixel Depth = 32\n", "Guff\n",
                                                "Overlay Surface: Pixel Depth = 32\n"}));
}

TEST(KelDirectDraw, DestroyingTheLastSurfaceObjectWhenItIsNotTheScreenIsAnAssertion) {
    platform::UseManualClock();
    testsupport::FrameAndView windows(CSize(480, 640), CRect(0, 0, 480, 640));
    bool ok = true;
    // No DirectDraw object: nothing is made, which its own assertions report.
    auto alone = std::make_unique<CKelSurface>(Standard, CSize(2, 2), &ok, nullptr);
    EXPECT_FALSE(ok);
    const int before = platform::AssertionFailures();
    alone.reset();
    // Destroying the only surface object, which is not the screen, raises exactly one assertion
    // failure. The instance count still returns to 0.
    EXPECT_EQ(platform::AssertionFailures(), before + 1);
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, 0);
}

TEST(KelDirectDraw, EndDrawOnAContextTakenBackAlreadyTracesAndForgetsIt) {
    platform::UseManualClock();
    Display d;
    CKelSurface* back = d.Back();
    ASSERT_TRUE(back->BeginDraw());
    // Releasing the context directly makes EndDraw's own release fail. The test checks that
    // EndDraw traces the failure and still clears m_hDrawDC.
    ASSERT_EQ(back->m_pDrawSurface->ReleaseDC(back->m_hDrawDC), DD_OK);  // given back behind its back
    std::vector<std::string> lines;
    platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    back->EndDraw();
    platform::SetTraceSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"Urk: EndDraw failed!\n"});
    EXPECT_EQ(back->m_hDrawDC, nullptr);
}

TEST(KelDirectDraw, BeginDrawFailsWhileTheSurfaceIsLocked) {
    platform::UseManualClock();
    Display d;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // While the surface is locked, BeginDraw cannot get a context. It returns false and keeps no
    // handle; after Unlock it works again.
    ASSERT_EQ(CKelDirectDraw::s_pBack->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    EXPECT_FALSE(d.Back()->BeginDraw());
    EXPECT_EQ(d.Back()->m_hDrawDC, nullptr);
    CKelDirectDraw::s_pBack->Unlock(nullptr);
    EXPECT_TRUE(d.Back()->BeginDraw());
    d.Back()->EndDraw();
}

TEST(KelDirectDraw, DestroyedSurfaceObjectsLeaveNoStaleContextTraces) {
    platform::UseManualClock();
    std::vector<std::string> lines;
    {
        Display d;
        ASSERT_TRUE(d.Back()->BeginDraw());
        d.Back()->SetColor(RGB(1, 2, 3));
        d.Back()->SetFont(u"Tahoma", 12, 400);
        d.Back()->EndDraw();
        // The sink is installed after EndDraw, so it catches only what the Display's destruction
        // at the closing brace traces.
        platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    }
    platform::SetTraceSink({});
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// Each code is traced alone, with the sink cleared first. Codes without a name, DD_OK included,
// give "Guff". This test sets no clock because nothing here uses a timer.
TEST(KelDirectDraw, TraceDDErrorNamesTheCodes) {
    std::vector<std::string> lines;
    platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    const std::pair<HRESULT, const char*> rows[] = {
        {DD_OK, "Guff\n"},
        {DDERR_GENERIC, "DDERR_GENERIC\n"},
        {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS\n"},
        {MAKE_DDHRESULT(699), "DDERR_DEVICEDOESNTOWNSURFACE\n"},
        {MAKE_DDHRESULT(90), "DDERR_HEIGHTALIGN\n"},
        {MAKE_DDHRESULT(130), "DDERR_INVALIDOBJECT\n"},
        {MAKE_DDHRESULT(150), "DDERR_INVALIDRECT\n"},
        {MAKE_DDHRESULT(579), "DDERR_INVALIDPOSITION\n"},
        {MAKE_DDHRESULT(578), "DDERR_NOOVERLAYDEST\n"},
        {MAKE_DDHRESULT(580), "DDERR_NOTAOVERLAYSURFACE\n"},
        {MAKE_DDHRESULT(577), "DDERR_OVERLAYNOTVISIBLE\n"},
        {MAKE_DDHRESULT(1), "Guff\n"},
    };
    for (auto [code, text] : rows) {
        SCOPED_TRACE(text);
        lines.clear();
        CKelDirectDraw::TraceDDError(code);
        EXPECT_EQ(lines, std::vector<std::string>{text});
    }
    platform::SetTraceSink({});
}

// The same for the DirectDraw object.
class DirectDrawReleaseSpy final : public IDirectDraw {
public:
    // Holds the log by reference, so the log must outlive the spy; the test declares it first.
    // Each method shown forwards to the real object, and Release also records "directdraw".
    DirectDrawReleaseSpy(LPDIRECTDRAW inner, std::vector<std::string>& log) : m_inner(inner), m_log(log) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return m_inner->QueryInterface(iid, object); }
    ULONG AddRef() override { return m_inner->AddRef(); }
    ULONG Release() override {
        m_log.push_back("directdraw");
        return m_inner->Release();
    }
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) override {
        return m_inner->CreateSurface(desc, surface, outer);
    }
    HRESULT GetCaps(LPDDCAPS driver, LPDDCAPS emulation) override { return m_inner->GetCaps(driver, emulation); }
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override { return m_inner->SetCooperativeLevel(hwnd, flags); }
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
        return m_inner->WaitForVerticalBlank(flags, event);
    }

private:
    LPDIRECTDRAW m_inner;
    std::vector<std::string>& m_log;
};

// Spies wrap the real back surface, primary surface and DirectDraw object, and are written into
// both the static pointers and the surface objects. Resetting graphics while the spies live
// records the release order. The spies forward Release, so the real objects are still freed.
TEST(KelDirectDraw, DestructionDeletesTheBackObjectBeforeReleasingTheScreenAndTheDirectDrawObject) {
    platform::UseManualClock();
    Display d;
    std::vector<std::string> log;
    testsupport::ReleaseSpy back(CKelDirectDraw::s_pBack, "back", log);
    testsupport::ReleaseSpy primary(CKelDirectDraw::s_pPrimary, "primary", log);
    DirectDrawReleaseSpy directDraw(CKelDirectDraw::s_pDirectDraw, log);
    d.Back()->m_pSurface = CKelDirectDraw::s_pBack = &back;
    d.graphics->m_pSurface = CKelDirectDraw::s_pPrimary = &primary;
    CKelDirectDraw::s_pDirectDraw = &directDraw;
    d.graphics.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"back", "primary", "directdraw"}));
    EXPECT_EQ(CKelDirectDraw::s_pBack, nullptr);
    EXPECT_EQ(CKelDirectDraw::s_pPrimary, nullptr);
    EXPECT_EQ(CKelDirectDraw::s_pDirectDraw, nullptr);
    // After destruction, both static accessors report no surface, so a later Display starts from
    // nothing.
    EXPECT_EQ(CKelSurface::GetBackSurface(), nullptr);
    EXPECT_EQ(CKelSurface::GetFrontSurface(), nullptr);
    EXPECT_EQ(CKelDirectDraw::s_instanceCount, 0);
}

TEST(KelDirectDraw, ADisplayMadeAfterAnEarlierOneWasDestroyedWorks) {
    platform::UseManualClock();
    { Display first; }
    Display second;
    ASSERT_TRUE(second.made);
    testsupport::FillSurface(CKelDirectDraw::s_pBack, 0x00112233);
    second.graphics->Present();
    EXPECT_EQ(ScreenPixel(10, 10), 0x00112233u);
}

TEST(KelDirectDraw, UnknownKindMakesNoSurfaceAndIsDestroyedSafely) {
    platform::UseManualClock();
    Display d;
    bool ok = true;
    // 7 is not a SurfaceType the class makes. Construction reports failure and leaves m_pSurface
    // null, and the destructor must cope with that null.
    auto odd = std::make_unique<CKelSurface>(static_cast<SurfaceType>(7), CSize(4, 4), &ok, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(odd->m_pSurface, nullptr);
    odd.reset();
}

}  // namespace
