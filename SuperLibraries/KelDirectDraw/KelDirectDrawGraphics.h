// The display object the view owns: the screen surface of the view's window, which makes the
// shared back surface on creation; hands out the shared front and back surface objects and puts
// a composed frame on the screen.
#pragma once

#include "SuperLibraries/KelDirectDraw/KelSurface.h"

class CKelDirectDrawGraphics : public CKelSurface {
public:
    CKelDirectDrawGraphics(SurfaceType type, CSize size, CWnd* pWnd, bool* ok);
    CKelDirectDrawGraphics(SurfaceType type, CWnd* pWnd, bool* ok);
    ~CKelDirectDrawGraphics();

    CKelSurface* GetBackSurface() { return CKelSurface::GetBackSurface(); }
    CKelSurface* GetFrontSurface() { return CKelSurface::GetFrontSurface(); }
    bool Present();
    bool PresentRect(CRect sourceRect, CRect destRect);
    void WaitVerticalBlank();
    bool ShowOverlay(CKelSurface* pOverlay, int x, int y);

    void OnMove(int x, int y);
    void OnMoving(int a, int b);
    void OnSize(int type, int cx, int cy);
    void OnSizing(int a, int b);

    static bool s_overlayFirstCall;
};
