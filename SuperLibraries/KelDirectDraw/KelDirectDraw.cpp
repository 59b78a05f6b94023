/*
 * Wraps DirectDraw for one view window. A static DirectDraw object, the primary and back surfaces,
 * the window geometry and a pause flag are shared by every instance, while each instance holds one
 * surface and its drawing context. CreateFrontSurface must run first, because every other creation
 * goes through the DirectDraw object it makes; without that object, later calls find null
 * surfaces. Drawing runs as BeginDraw, then the inherited primitives on the attached context, then
 * EndDraw. The move and size handlers keep the shared window rectangle and back surface in step.
 */
#include "SuperLibraries/KelDirectDraw/KelDirectDraw.h"

#include "platform/core/trace.h"
#include "platform/win/win.h"

// Counts live instances. The first constructor resets the shared state, and the destructor asserts
// the count never goes negative.
int CKelDirectDraw::s_instanceCount = 0;
// Either 0 or 1, as passed to CreateFrontSurface. The same value goes to SetCooperativeLevel as
// its flags, and 1 makes CanDraw always true.
int CKelDirectDraw::s_mode = 0;
LPDIRECTDRAW CKelDirectDraw::s_pDirectDraw = nullptr;
LPDIRECTDRAWSURFACE CKelDirectDraw::s_pPrimary = nullptr;
// Shared by every instance. Only a Back object clears it on destruction, and only while it still
// points at that object's own surface.
LPDIRECTDRAWSURFACE CKelDirectDraw::s_pBack = nullptr;
CWnd* CKelDirectDraw::s_pWnd = nullptr;
// Read once, when the first instance is made; IsWindowOnScreen tests against it.
CSize CKelDirectDraw::s_screenSize;
// The view's client area in screen coordinates, refreshed by UpdateWindowRect.
CRect CKelDirectDraw::s_windowRect;
// The client size in pixels before the screen offset; GetScale divides by it.
CSize CKelDirectDraw::s_clientSize;
bool CKelDirectDraw::s_paused = false;
// Id of the newest pause timer. Only that timer's expiry clears s_paused.
UINT_PTR CKelDirectDraw::s_pauseTimer = 0;
// While true, ResizeBackSurface keeps the existing back surface instead of remaking it at the new
// client size.
bool CKelDirectDraw::s_fixedBackSize = false;

// Clears the description and sets dwSize before asking, as DirectDraw requires. When the read
// fails, callers therefore see a width, height and depth of zero.
bool CKelDirectDraw::ReadSurfaceDesc(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC& desc) {
    desc = DDSURFACEDESC{};
    desc.dwSize = sizeof desc;
    return surface && surface->GetSurfaceDesc(&desc) == DD_OK;
}

namespace {

// The bits per pixel of a surface, for the creation traces.
int PixelDepth(LPDIRECTDRAWSURFACE surface) {
    // The result is ignored: for a null or unreadable surface, the cleared description yields a
    // depth of 0.
    DDSURFACEDESC desc;
    CKelDirectDraw::ReadSurfaceDesc(surface, desc);
    return static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount);
}

}  // namespace

// Each object starts as Standard with no surface. Only the first live object resets the pause, the
// DirectDraw pointer and the fixed-size flag and reads the screen size; later objects leave the
// shared state as it is.
CKelDirectDraw::CKelDirectDraw()
    : m_pSurface(nullptr),
      m_size(0, 0),
      m_type(Standard),
      m_hDrawDC(nullptr),
      m_pDrawSurface(nullptr),
      m_hasBackBuffer(false),
      m_hasFlip(false),
      m_hasOverlay(false) {
    ++s_instanceCount;
    if (s_instanceCount == 1) {
        s_paused = false;
        s_pDirectDraw = nullptr;
        s_fixedBackSize = false;
        s_screenSize = CSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    }
}

// Releases this object's surface according to its type. A front object also releases the shared
// DirectDraw object, so the asserts on the other types require some other object to still be
// alive.
CKelDirectDraw::~CKelDirectDraw() {
    switch (m_type) {
    case Front:
    case FrontFullScreen:
        if (m_pSurface) m_pSurface->Release();
        if (s_pDirectDraw) s_pDirectDraw->Release();
        // Forgotten once released, so that a later display does not reuse them.
        if (s_pPrimary == m_pSurface) s_pPrimary = nullptr;
        s_pDirectDraw = nullptr;
        break;
    case Back:
    case Standard:
        ASSERT(s_instanceCount > 1);
        if (m_pSurface) m_pSurface->Release();
        // CreateBackSurface may have pointed the shared pointer elsewhere, so it is cleared only
        // when it still names this surface.
        if (m_type == Back && s_pBack == m_pSurface) s_pBack = nullptr;
        break;
    case Overlay:
        ASSERT(s_instanceCount > 1);
        if (m_pSurface) {
            // Hidden before release so that it stops showing over the primary surface.
            m_pSurface->UpdateOverlay(nullptr, s_pPrimary, nullptr, DDOVER_HIDE, nullptr);
            m_pSurface->Release();
        }
        break;
    default:
        break;
    }
    --s_instanceCount;
    ASSERT(s_instanceCount >= 0);
    // A context given back by EndDraw is no longer ours to put objects back into.
    if (!m_hDrawDC) m_hDC = nullptr;
}

// Mode 0 makes a single primary surface; mode 1 makes a flipping primary with one back buffer. The
// window and its client rectangle are stored first, so the on-screen checks work even when
// DirectDraw cannot be created.
bool CKelDirectDraw::CreateFrontSurface(CWnd* pWnd, int mode) {
    ASSERT(mode == 0 || mode == 1);
    s_pWnd = pWnd;
    s_mode = mode;
    UpdateWindowRect();

    HRESULT hr = DirectDrawCreate(nullptr, &s_pDirectDraw, nullptr);
    ASSERT(hr == DD_OK);
    // Without a DirectDraw object nothing can be made; every later call finds null surfaces.
    if (hr != DD_OK || !s_pDirectDraw) {
        s_pDirectDraw = nullptr;
        return true;
    }

    // Both capability structures need their sizes set before GetCaps fills them. Only the first
    // (driver) structure decides the three flags, which are used here just for tracing.
    DDCAPS driverCaps{};
    driverCaps.dwSize = sizeof driverCaps;
    DDCAPS emulationCaps{};
    emulationCaps.dwSize = sizeof emulationCaps;
    s_pDirectDraw->GetCaps(&driverCaps, &emulationCaps);
    m_hasBackBuffer = (driverCaps.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER) != 0;
    m_hasFlip = (driverCaps.ddsCaps.dwCaps & DDSCAPS_FLIP) != 0;
    m_hasOverlay = (driverCaps.ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0;
    if (m_hasBackBuffer) TRACE("Has BackBuffer Capability\n");
    if (m_hasFlip) TRACE("Has Flip Capability\n");
    if (m_hasOverlay) TRACE("Has Overlay Capability\n");

    hr = s_pDirectDraw->SetCooperativeLevel(pWnd ? pWnd->GetSafeHwnd() : nullptr, static_cast<DWORD>(mode));
    ASSERT(hr == DD_OK);

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (mode == 0) {
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    } else {
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP;
        desc.dwBackBufferCount = 1;
    }
    hr = s_pDirectDraw->CreateSurface(&desc, &s_pPrimary, nullptr);
    ASSERT(hr == DD_OK);
    // A failed creation leaves s_pPrimary and so m_pSurface null, and BeginDraw then refuses to
    // draw.
    if (hr != DD_OK) s_pPrimary = nullptr;
    m_pSurface = s_pPrimary;

    TRACE("Front Surface: Pixel Depth = %d\n", PixelDepth(s_pPrimary));
    return true;
}

// Drops the previous shared back surface, then makes a new cx by cy surface in the display's own
// format, since no pixel format is given. When there is no DirectDraw object or creation fails, it
// returns false and leaves s_pBack and m_pSurface null.
bool CKelDirectDraw::CreateBackSurface(int cx, int cy) {
    if (s_pBack) {
        ASSERT(m_type == Back);
        // The back surface object replaces its own surface; another back object keeps its own.
        if (m_pSurface == s_pBack) {
            s_pBack->Release();
            m_pSurface = nullptr;
        }
        s_pBack = nullptr;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = static_cast<DWORD>(cx);
    desc.dwHeight = static_cast<DWORD>(cy);
    ASSERT(desc.dwWidth != 0 && desc.dwHeight != 0);

    HRESULT hr = s_pDirectDraw ? s_pDirectDraw->CreateSurface(&desc, &s_pBack, nullptr) : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
    if (hr != DD_OK) s_pBack = nullptr;

    m_pSurface = s_pBack;
    TRACE("Back Surface: Pixel Depth = %d\n", PixelDepth(s_pBack));
    return hr == DD_OK;
}

// Returns null on failure; the result code only feeds the assert.
LPDIRECTDRAWSURFACE CKelDirectDraw::CreateStandardSurface(int cx, int cy, void* pixels) {
    HRESULT hr = DD_OK;
    LPDIRECTDRAWSURFACE surface = NewArgbSurface(cx, cy, &hr, pixels);
    ASSERT(hr == DD_OK);
    TRACE("Standard Surface: Pixel Depth = %d\n", PixelDepth(surface));
    return surface;
}

// Needs only the shared DirectDraw object; without one it returns null and stores
// DDERR_INVALIDOBJECT in *result.
LPDIRECTDRAWSURFACE CKelDirectDraw::NewArgbSurface(int cx, int cy, HRESULT* result, void* pixels) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if (pixels) {
        desc.dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
        desc.lpSurface = pixels;
        // Rows are packed at four bytes per pixel: a 640-pixel row is 2560 bytes with no padding.
        desc.lPitch = cx * 4;
    }
    desc.dwWidth = static_cast<DWORD>(cx);
    desc.dwHeight = static_cast<DWORD>(cy);
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    // 32 bits per pixel, with alpha in the top byte and then red, green and blue.
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    desc.ddpfPixelFormat.dwRGBBitCount = 32;
    desc.ddpfPixelFormat.dwRBitMask = 0x00FF0000;
    desc.ddpfPixelFormat.dwGBitMask = 0x0000FF00;
    desc.ddpfPixelFormat.dwBBitMask = 0x000000FF;
    desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0xFF000000;

    LPDIRECTDRAWSURFACE surface = nullptr;
    const HRESULT hr = s_pDirectDraw ? s_pDirectDraw->CreateSurface(&desc, &surface, nullptr) : DDERR_INVALIDOBJECT;
    if (result) *result = hr;
    return hr == DD_OK ? surface : nullptr;
}

// Sets only width, height and the overlay capability, so the format is the display's. The error is
// traced by name before the assert, and null comes back on failure.
LPDIRECTDRAWSURFACE CKelDirectDraw::CreateOverlaySurface(int cx, int cy) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = static_cast<DWORD>(cx);
    desc.dwHeight = static_cast<DWORD>(cy);
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY;

    LPDIRECTDRAWSURFACE surface = nullptr;
    const HRESULT hr = s_pDirectDraw ? s_pDirectDraw->CreateSurface(&desc, &surface, nullptr) : DDERR_INVALIDOBJECT;
    TraceDDError(hr);
    ASSERT(hr == DD_OK);
    if (hr != DD_OK) return nullptr;
    TRACE("Overlay Surface: Pixel Depth = %d\n", PixelDepth(surface));

    // A trial lock: the memory is not touched.
    DDSURFACEDESC lockDesc{};
    lockDesc.dwSize = sizeof lockDesc;
    HRESULT lockResult = surface->Lock(nullptr, &lockDesc, DDLOCK_WRITEONLY, nullptr);
    ASSERT(lockResult == DD_OK);
    lockResult = surface->Unlock(nullptr);
    ASSERT(lockResult == DD_OK);
    return surface;
}

// Draws on the object's own surface and keeps the current m_size, since a width of -1 leaves it
// alone. The context stays reachable through GetDrawDC.
bool CKelDirectDraw::BeginDraw() {
    HDC hdc = nullptr;
    return BeginDraw(&hdc, nullptr, CSize(-1, -1));
}

// Standard and Overlay objects skip the pause and cover test, but every type needs the window
// wholly on the screen. A given pSurface replaces m_pSurface for this phase only. GetDC keeps the
// surface locked until EndDraw gives the context back, and AttachDC makes fresh pen and brush
// objects for it.
bool CKelDirectDraw::BeginDraw(HDC* pDC, LPDIRECTDRAWSURFACE pSurface, CSize size) {
    if (m_type != Standard && m_type != Overlay && !CanDraw()) return false;
    // Off-screen surfaces too: nothing is drawn while the view is not wholly on the screen.
    if (!IsWindowOnScreen()) return false;
    m_pDrawSurface = m_pSurface;
    if (size.cx >= 0) m_size = size;
    if (pSurface) m_pDrawSurface = pSurface;
    if (!m_pDrawSurface) return false;
    if (m_pDrawSurface->GetDC(pDC) != DD_OK) return false;
    m_hDrawDC = *pDC;
    AttachDC(*pDC);
    return true;
}

// Returns the context to the surface that handed it out, which may be the one passed to BeginDraw
// rather than m_pSurface.
void CKelDirectDraw::EndDraw() {
    const HRESULT hr = m_pDrawSurface ? m_pDrawSurface->ReleaseDC(m_hDrawDC) : DDERR_INVALIDOBJECT;
    if (hr != DD_OK) TRACE("Urk: EndDraw failed!\n");
    // The primitives keep their pen, brush and font; the next attachment deals with them.
    m_hDrawDC = nullptr;
}

// Opens its own drawing phase only when none is open and closes only what it opened, so it works
// inside or outside BeginDraw and EndDraw. 0xFFFFFFFF stands for the system window colour. The
// background colour is set too, so opaque text drawn afterwards matches the fill.
void CKelDirectDraw::Clear(COLORREF color) {
    bool opened = false;
    if (!m_hDrawDC) {
        if (!BeginDraw()) return;
        opened = true;
    }
    if (color == 0xFFFFFFFF) color = GetSysColor(COLOR_WINDOW);
    HBRUSH brush = CreateSolidBrush(color);
    // The fill covers m_size, not the surface's real size; while m_size is still 0 by 0, nothing
    // is filled.
    const CRect rect(0, 0, m_size.cx, m_size.cy);
    const int filled = FillRect(m_hDrawDC, &rect, brush);
    ASSERT(filled);
    ::SetBkColor(m_hDrawDC, color);
    DeleteObject(brush);
    if (opened) EndDraw();
}

// Full-screen mode 1 always draws. Otherwise, a pause from moving or sizing, or another window
// over the view, stops drawing.
bool CKelDirectDraw::CanDraw() {
    if (s_mode == 1) return true;
    if (s_paused) return false;
    return !IsWindowCovered();
}

// Both corners must fall inside the screen, and right and bottom are exclusive, hence the minus
// one. On a 1920 by 1080 screen, a rectangle with right 1920 passes and one with right 1921 fails.
bool CKelDirectDraw::IsWindowOnScreen() {
    const CRect screen(0, 0, s_screenSize.cx, s_screenSize.cy);
    return screen.PtInRect(CPoint(s_windowRect.left, s_windowRect.top)) &&
           screen.PtInRect(CPoint(s_windowRect.right - 1, s_windowRect.bottom - 1));
}

// Walks the top-level windows in z-order from the top until it reaches the view's parent frame.
// Any visible, non-minimised window met earlier whose rectangle overlaps the view counts as
// covering. A hidden or minimised frame, a missing window, or a frame never found also count as
// covered.
bool CKelDirectDraw::IsWindowCovered() {
    CWnd* pFrame = s_pWnd ? s_pWnd->GetParent() : nullptr;
    const HWND hFrame = pFrame ? pFrame->GetSafeHwnd() : nullptr;
    const HWND hView = s_pWnd ? s_pWnd->GetSafeHwnd() : nullptr;
    ASSERT(hFrame != nullptr);
    ASSERT(s_pWnd != nullptr);
    ASSERT(hView != nullptr);
    if (!hFrame || !hView) return true;

    if (IsIconic(hFrame) || !IsWindowVisible(hFrame)) return true;

    CRect viewRect;
    GetWindowRect(hView, &viewRect);
    // The walk starts at the top-most window itself: a window kept on top covers the view as
    // much as any other.
    for (HWND h = GetTopWindow(nullptr);; h = GetWindow(h, GW_HWNDNEXT)) {
        if (!h) {
            ASSERT(!"the frame is not among the top-level windows");
            return true;
        }
        // Reaching the frame means nothing above it overlapped the view.
        if (h == hFrame) return false;
        if (h == hView) {
            ASSERT(!"the view was met before its frame");
            return false;
        }
        if (IsWindowVisible(h) && !IsIconic(h)) {
            CRect rect;
            CRect common;
            GetWindowRect(h, &rect);
            if (IntersectRect(&common, &rect, &viewRect)) return true;
        }
    }
}

// Moves the client rectangle to the client origin's screen position, while s_clientSize keeps the
// unmoved size. For example, an 800 by 600 client with its origin at screen 100,50 gives
// s_windowRect 100,50,900,650.
void CKelDirectDraw::UpdateWindowRect() {
    const HWND hView = s_pWnd ? s_pWnd->GetSafeHwnd() : nullptr;
    POINT origin{0, 0};
    ClientToScreen(hView, &origin);
    s_windowRect = CRect();
    GetClientRect(hView, &s_windowRect);
    s_clientSize = CSize(s_windowRect.right, s_windowRect.bottom);
    s_windowRect.OffsetRect(origin.x, origin.y);
}

// The arguments are ignored. Each call starts a new windowless 100 ms timer and records it as the
// newest, so drawing resumes about 100 ms after the last move or size message.
void CKelDirectDraw::PauseDrawing(int, int) {
    s_paused = true;
    s_pauseTimer = SetTimer(nullptr, 0, 100, &PauseTimerProc);
}

void CKelDirectDraw::PauseTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    // Timers repeat: an older pause's timer is stopped too, but only the newest ends the pause.
    KillTimer(nullptr, id);
    if (id == s_pauseTimer) s_paused = false;
}

// The type is ignored. After remaking the back surface, m_size comes from whatever back surface
// exists, or 0 by 0 if none does.
void CKelDirectDraw::ResizeBackSurface(int, int cx, int cy) {
    UpdateWindowRect();
    if (!s_fixedBackSize) {
        const bool made = CreateBackSurface(cx, cy);
        ASSERT(made);
    }
    UpdateSizeFromBackSurface();
}

void CKelDirectDraw::UpdateSizeFromBackSurface() {
    if (!s_pBack) {
        m_size = CSize(0, 0);
        return;
    }
    DDSURFACEDESC desc;
    ReadSurfaceDesc(s_pBack, desc);
    m_size = CSize(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight));
}

// The ratio of back surface width to client width, and the assert expects the same ratio in
// height. For example, a 1600-wide back surface over an 800-wide client gives 2.0. With no back
// surface, the cleared description gives 0.
double CKelDirectDraw::GetScale() {
    DDSURFACEDESC desc;
    ReadSurfaceDesc(s_pBack, desc);
    const double scaleX = static_cast<double>(desc.dwWidth) / s_clientSize.cx;
    const double scaleY = static_cast<double>(desc.dwHeight) / s_clientSize.cy;
    ASSERT(scaleX == scaleY);
    return scaleX;
}

// Names a fixed set of DirectDraw error codes in the trace; any other code, DD_OK included, prints
// Guff.
void CKelDirectDraw::TraceDDError(HRESULT code) {
    switch (code) {
    case DDERR_DEVICEDOESNTOWNSURFACE: TRACE("DDERR_DEVICEDOESNTOWNSURFACE\n"); break;
    case DDERR_GENERIC: TRACE("DDERR_GENERIC\n"); break;
    case DDERR_HEIGHTALIGN: TRACE("DDERR_HEIGHTALIGN\n"); break;
    case DDERR_INVALIDOBJECT: TRACE("DDERR_INVALIDOBJECT\n"); break;
    case DDERR_INVALIDPARAMS: TRACE("DDERR_INVALIDPARAMS\n"); break;
    case DDERR_INVALIDRECT: TRACE("DDERR_INVALIDRECT\n"); break;
    case DDERR_INVALIDPOSITION: TRACE("DDERR_INVALIDPOSITION\n"); break;
    case DDERR_NOOVERLAYDEST: TRACE("DDERR_NOOVERLAYDEST\n"); break;
    case DDERR_NOTAOVERLAYSURFACE: TRACE("DDERR_NOTAOVERLAYSURFACE\n"); break;
    case DDERR_OVERLAYNOTVISIBLE: TRACE("DDERR_OVERLAYNOTVISIBLE\n"); break;
    default: TRACE("Guff\n"); break;
    }
}

// Reads at most 255 characters plus a terminator into a zeroed buffer, so the text is terminated
// even when the call fails.
void CKelDirectDraw::TraceWindowText(HWND hwnd) {
    WCHAR title[256] = {0};
    GetWindowTextW(hwnd, title, 256);
    TRACE("W = '%s'\n", CString(title).ToUtf8().c_str());
}
