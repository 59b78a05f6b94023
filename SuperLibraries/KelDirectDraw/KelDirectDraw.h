// The base of every surface object of the display engine: one DirectDraw surface per object,
// plus the state all of them share (the DirectDraw object, the primary and back surfaces, the
// view window and its place on the screen, a drawing pause). Opens and closes drawing phases
// on the surface, fills it, and decides whether drawing is allowed at the moment.
#pragma once

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "platform/core/wintypes.h"
#include "platform/ddraw/ddraw.h"
#include "platform/mfc/afxwin.h"

enum SurfaceType : int {
    Front = 0,
    FrontFullScreen = 1,
    Back = 2,
    Standard = 3,
    Overlay = 4,
};

class CKelDirectDraw : public CKelPigs {
public:
    CKelDirectDraw();
    ~CKelDirectDraw();

    bool CreateFrontSurface(CWnd* pWnd, int mode);
    bool CreateBackSurface(int cx, int cy);
    // pixels: memory of cx x cy pixels (rows without gaps) that the surface shows instead of a
    // buffer of its own; the caller keeps it until the surface is released.
    LPDIRECTDRAWSURFACE CreateStandardSurface(int cx, int cy, void* pixels = nullptr);
    // The surface CreateStandardSurface makes, without its trace line; null when refused.
    static LPDIRECTDRAWSURFACE NewArgbSurface(int cx, int cy, HRESULT* result = nullptr, void* pixels = nullptr);
    LPDIRECTDRAWSURFACE CreateOverlaySurface(int cx, int cy);

    bool BeginDraw();
    bool BeginDraw(HDC* pDC, LPDIRECTDRAWSURFACE pSurface, CSize size);
    void EndDraw();
    void Clear(COLORREF color);
    HDC GetDrawDC() const { return m_hDrawDC; }

    bool CanDraw();
    bool IsWindowOnScreen();
    bool IsWindowCovered();
    void UpdateWindowRect();
    void PauseDrawing(int, int);
    void ResizeBackSurface(int type, int cx, int cy);
    void UpdateSizeFromBackSurface();

    CSize GetScreenSize() const { return s_screenSize; }
    CRect GetWindowScreenRect() const { return s_windowRect; }
    CSize GetClientSize() const { return s_clientSize; }
    double GetScale();

    static void TraceDDError(HRESULT code);
    // The surface's description; false (and a cleared one) when it cannot be read.
    static bool ReadSurfaceDesc(LPDIRECTDRAWSURFACE surface, DDSURFACEDESC& desc);
    static void TraceWindowText(HWND hwnd);

    LPDIRECTDRAWSURFACE m_pSurface;
    CSize m_size;
    int m_type;
    HDC m_hDrawDC;
    LPDIRECTDRAWSURFACE m_pDrawSurface;
    bool m_hasBackBuffer;
    bool m_hasFlip;
    bool m_hasOverlay;

    static int s_instanceCount;
    static int s_mode;
    static LPDIRECTDRAW s_pDirectDraw;
    static LPDIRECTDRAWSURFACE s_pPrimary;
    static LPDIRECTDRAWSURFACE s_pBack;
    static CWnd* s_pWnd;
    static CSize s_screenSize;
    static CRect s_windowRect;
    static CSize s_clientSize;
    static bool s_paused;
    static UINT_PTR s_pauseTimer;
    static bool s_fixedBackSize;

private:
    static void PauseTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
};
