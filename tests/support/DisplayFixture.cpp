/*
 * Sets up a fresh desktop with a visible popup frame and a child view filling it, then builds the
 * DirectDraw display object over the view. It also provides helpers that lock a surface and walk
 * its 32-bit pixels row by row by pitch, for reading, writing and filling test patterns.
 */
#include "tests/support/DisplayFixture.h"

#include "platform/gdi/screen.h"

namespace testsupport {

FrameAndView::FrameAndView(CSize screenSize, CRect frameRect) {
    platform::ResetDesktop(screenSize.cx, screenSize.cy);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DisplayTestWindow";
    // The result is not checked, so a class that is already registered is simply reused.
    RegisterClassW(&wc);
    frame = CreateWindowExW(0, u"DisplayTestWindow", u"Vamora", WS_POPUP | WS_VISIBLE, frameRect.left, frameRect.top,
                            frameRect.Width(), frameRect.Height(), nullptr, nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, u"DisplayTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, frameRect.Width(),
                           frameRect.Height(), frame, nullptr, nullptr, nullptr);
    // Only wraps the existing handles; the destructor detaches them again so the wrappers' own
    // destruction does not act on these windows.
    frameWnd.Attach(frame);
    viewWnd.Attach(view);
    SetForegroundWindow(frame);
    // Lets the activation messages from SetForegroundWindow run before a test looks at window
    // state.
    platform::PumpMessages();
}

FrameAndView::~FrameAndView() {
    viewWnd.Detach();
    frameWnd.Detach();
}

HWND FrameAndView::MakeOther(CRect rect) {
    HWND other = CreateWindowExW(0, u"DisplayTestWindow", u"Other", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                                 rect.Width(), rect.Height(), nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    platform::PumpMessages();
    return other;
}

Display::Display(CSize screen, CRect frame, CSize backSize, SurfaceType type) : windows(screen, frame) {
    bool ok = false;
    // Only cx is checked, so any negative width selects the frame's size.
    if (backSize.cx < 0) backSize = frame.Size();
    graphics = std::make_unique<CKelDirectDrawGraphics>(type, backSize, &windows.viewWnd, &ok);
    made = ok;
}

namespace {

template <typename F>
void ForEachPixel(LPDIRECTDRAWSURFACE surface, F f) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // On a failed lock no pixel is visited, so the readers return empty vectors and the writers
    // change nothing.
    if (surface->Lock(nullptr, &desc, 0, nullptr) != DD_OK) return;
    auto* row = static_cast<std::uint8_t*>(desc.lpSurface);
    // Rows advance by lPitch bytes, which can exceed width times four, while each row is read as
    // 32-bit pixels.
    for (DWORD y = 0; y < desc.dwHeight; ++y, row += desc.lPitch) {
        auto* p = reinterpret_cast<std::uint32_t*>(row);
        for (DWORD x = 0; x < desc.dwWidth; ++x) f(static_cast<int>(x), static_cast<int>(y), p[x]);
    }
    surface->Unlock(nullptr);
}

}  // namespace

std::vector<std::uint32_t> ReadSurface(LPDIRECTDRAWSURFACE surface) {
    std::vector<std::uint32_t> out;
    ForEachPixel(surface, [&](int, int, std::uint32_t& p) { out.push_back(p & 0x00FFFFFF); });
    return out;
}

std::vector<std::uint32_t> ReadRawSurface(LPDIRECTDRAWSURFACE surface) {
    std::vector<std::uint32_t> out;
    ForEachPixel(surface, [&](int, int, std::uint32_t& p) { out.push_back(p); });
    return out;
}

void WriteSurface(LPDIRECTDRAWSURFACE surface, const std::vector<std::uint32_t>& pixels) {
    std::size_t i = 0;
    ForEachPixel(surface, [&](int, int, std::uint32_t& p) {
        // Fewer values than pixels leave the rest untouched, and any extra values are ignored.
        if (i < pixels.size()) p = pixels[i++];
    });
}

void FillPattern(LPDIRECTDRAWSURFACE surface) {
    ForEachPixel(surface, [](int x, int y, std::uint32_t& p) {
        // x fills bits 12 and up and y the low 12 bits, so x = 3, y = 5 gives 0x3005; pixels stay
        // distinct while both are below 4096.
        p = (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
    });
}

void FillSurface(LPDIRECTDRAWSURFACE surface, std::uint32_t pixel) {
    ForEachPixel(surface, [pixel](int, int, std::uint32_t& p) { p = pixel; });
}

}  // namespace testsupport
