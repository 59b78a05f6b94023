// A frame with its view over a fresh desktop, the way the program lays them out, and the
// display object made over the view. The surfaces' pixels are read with the top byte masked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "platform/mfc/afxwin.h"
#include "platform/win/win.h"
#include "tests/support/ScreenPixels.h"

namespace testsupport {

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

// The frame and view, and the display object made over the view; backSize (-1, -1) is the view's
// size.
struct Display {
    explicit Display(CSize screen = CSize(480, 640), CRect frame = CRect(0, 0, 480, 640),
                     CSize backSize = CSize(-1, -1), SurfaceType type = Front);
    CKelSurface* Back() { return graphics->GetBackSurface(); }

    FrameAndView windows;
    std::unique_ptr<CKelDirectDrawGraphics> graphics;
    bool made = false;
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

// Forwards every call to a real surface and notes in a log when it is released, with what the
// test's probe says at that moment.
class ReleaseSpy final : public IDirectDrawSurface {
public:
    ReleaseSpy(LPDIRECTDRAWSURFACE inner, const char* name, std::vector<std::string>& log,
               std::function<std::string()> probe = {})
        : m_inner(inner), m_name(name), m_log(log), m_probe(std::move(probe)) {}
    HRESULT QueryInterface(REFIID iid, void** object) override { return m_inner->QueryInterface(iid, object); }
    ULONG AddRef() override { return m_inner->AddRef(); }
    ULONG Release() override {
        m_log.push_back(m_probe ? m_name + (" " + m_probe()) : std::string(m_name));
        return m_inner->Release();
    }
    HRESULT Blt(RECT* d, LPDIRECTDRAWSURFACE s, RECT* sr, DWORD f, LPDDBLTFX fx) override {
        return m_inner->Blt(d, s, sr, f, fx);
    }
    HRESULT EnumAttachedSurfaces(LPVOID c, LPDDENUMSURFACESCALLBACK cb) override {
        return m_inner->EnumAttachedSurfaces(c, cb);
    }
    HRESULT Flip(LPDIRECTDRAWSURFACE t, DWORD f) override { return m_inner->Flip(t, f); }
    HRESULT GetDC(HDC* hdc) override { return m_inner->GetDC(hdc); }
    HRESULT ReleaseDC(HDC hdc) override { return m_inner->ReleaseDC(hdc); }
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override { return m_inner->GetSurfaceDesc(desc); }
    HRESULT GetPixelFormat(LPDDPIXELFORMAT f) override { return m_inner->GetPixelFormat(f); }
    HRESULT Lock(RECT* r, LPDDSURFACEDESC desc, DWORD f, HANDLE e) override { return m_inner->Lock(r, desc, f, e); }
    HRESULT Unlock(RECT* r) override { return m_inner->Unlock(r); }
    HRESULT UpdateOverlay(RECT* sr, LPDIRECTDRAWSURFACE d, RECT* dr, DWORD f, LPDDOVERLAYFX fx) override {
        return m_inner->UpdateOverlay(sr, d, dr, f, fx);
    }
    HRESULT SetOverlayPosition(LONG x, LONG y) override { return m_inner->SetOverlayPosition(x, y); }

private:
    LPDIRECTDRAWSURFACE m_inner;
    const char* m_name;
    std::vector<std::string>& m_log;
    std::function<std::string()> m_probe;
};

}  // namespace testsupport
