// The display over a 480 x 640 device screen, as the program makes it, with the imaging factory
// registered and the default font face the kiosk guard would record, plus a content folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/gdi/gdi.h"
#include "tests/support/DisplayFixture.h"
#include "tests/support/ContentFiles.h"

namespace contenttest {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseManualClock();
        platform::com::RegisterPlatformClasses();
        m_windows = std::make_unique<displaytest::FrameAndView>(CSize(480, 640), CRect(0, 0, 480, 640));
        bool ok = false;
        m_display = std::make_unique<CKelDirectDrawGraphics>(Front, CSize(480, 640), &m_windows->viewWnd, &ok);
        ASSERT_TRUE(ok);
        // The face of a fresh context of the view, as the guard records it.
        HDC dc = GetDC(m_windows->view);
        WCHAR face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        ReleaseDC(m_windows->view, dc);
        CKelDeWindows::s_defaultFontName = face;
    }
    void TearDown() override { m_display.reset(); }

    CKelSurface* Back() { return m_display->GetBackSurface(); }
    std::vector<std::uint32_t> BackPixels() { return displaytest::ReadSurface(Back()->m_pSurface); }
    void FillBack(std::uint32_t pixel) { displaytest::FillSurface(Back()->m_pSurface, pixel); }

    ContentFolder m_content;
    std::unique_ptr<displaytest::FrameAndView> m_windows;
    std::unique_ptr<CKelDirectDrawGraphics> m_display;
};

// Pixels of any surface object, top byte masked.
inline std::vector<std::uint32_t> Pixels(CKelSurface* s) { return displaytest::ReadSurface(s->m_pSurface); }

// Whether two colours differ by at most tolerance in each channel (JPEG's colour conversion).
inline bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace contenttest
