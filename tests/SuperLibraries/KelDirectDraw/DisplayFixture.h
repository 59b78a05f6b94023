// A frame with its view over a fresh desktop, the way the program lays them out, and the
// display object made over the view. The surfaces' pixels are read with the top byte masked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "platform/mfc/afxwin.h"
#include "platform/win/win.h"

namespace displaytest {

class FrameAndView {
public:
    // A screen of screenSize; the frame at frameRect (screen coordinates), the view filling it.
    FrameAndView(CSize screenSize, CRect frameRect);
    ~FrameAndView();

    HWND frame = nullptr;
    HWND view = nullptr;
    CWnd frameWnd;
    CWnd viewWnd;

    // Another visible top-level window at rect, in front of everything.
    HWND MakeOther(CRect rect);
};

// Pixels of a surface, row after row, top byte masked.
std::vector<std::uint32_t> ReadSurface(LPDIRECTDRAWSURFACE surface);
// The same with the top byte as it is (an ARGB surface's alpha).
std::vector<std::uint32_t> ReadRawSurface(LPDIRECTDRAWSURFACE surface);
// Writes pixels row after row, as many as the surface holds.
void WriteSurface(LPDIRECTDRAWSURFACE surface, const std::vector<std::uint32_t>& pixels);
// Fills a surface with a pattern that tells every pixel apart: 0x00RRGGBB = (x << 12) | y.
void FillPattern(LPDIRECTDRAWSURFACE surface);
// Fills a surface with one pixel value.
void FillSurface(LPDIRECTDRAWSURFACE surface, std::uint32_t pixel);
// A device-screen pixel, top byte masked.
std::uint32_t ScreenPixel(int x, int y);

}  // namespace displaytest
