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
#include "tests/support/Pictures.h"

namespace testsupport {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseManualClock();
        platform::com::RegisterPlatformClasses();
        m_windows = std::make_unique<FrameAndView>(CSize(480, 640), CRect(0, 0, 480, 640));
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
    std::vector<std::uint32_t> BackPixels() { return ReadSurface(Back()->m_pSurface); }
    void FillBack(std::uint32_t pixel) { FillSurface(Back()->m_pSurface, pixel); }

    ContentFolder m_content;
    std::unique_ptr<FrameAndView> m_windows;
    std::unique_ptr<CKelDirectDrawGraphics> m_display;
};

// Pixels of any surface object, top byte masked.
inline std::vector<std::uint32_t> SurfacePixels(CKelSurface* s) { return ReadSurface(s->m_pSurface); }

}  // namespace testsupport
