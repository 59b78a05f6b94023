/*
 * Puts composed frames on the screen and passes window messages on to the shared back surface
 * object. Present and PresentRect hand the back surface object to the front one's drawing calls,
 * either whole or by rectangle. ShowOverlay places an overlay surface relative to the view. The
 * shared first-call flag makes the overlay get shown only once per display.
 */
#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"

#include "platform/core/trace.h"

bool CKelDirectDrawGraphics::s_overlayFirstCall = true;

CKelDirectDrawGraphics::CKelDirectDrawGraphics(SurfaceType type, CSize size, CWnd* pWnd, bool* ok)
    : CKelSurface(type, size, ok, pWnd) {}

CKelDirectDrawGraphics::CKelDirectDrawGraphics(SurfaceType type, CWnd* pWnd, bool* ok)
    : CKelSurface(type, CSize(0, 0), ok, pWnd) {}

// The next display sets its overlay up afresh.
CKelDirectDrawGraphics::~CKelDirectDrawGraphics() { s_overlayFirstCall = true; }

// Returns true whether or not a front surface exists.
bool CKelDirectDrawGraphics::Present() {
    CKelSurface* back = GetBackSurface();
    CKelSurface* front = GetFrontSurface();
    if (front) front->Draw(back, CPoint(0, 0), 1.0, 1.0);
    return true;
}

bool CKelDirectDrawGraphics::PresentRect(CRect sourceRect, CRect destRect) {
    CKelSurface* front = GetFrontSurface();
    if (front) front->DrawPart(GetBackSurface(), sourceRect, destRect);
    return true;
}

// Blocks until the vertical blank begins; without a DirectDraw object it returns at once.
void CKelDirectDrawGraphics::WaitVerticalBlank() {
    const HRESULT hr = s_pDirectDraw ? s_pDirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr)
                                     : DDERR_INVALIDOBJECT;
    ASSERT(hr == DD_OK);
}

bool CKelDirectDrawGraphics::ShowOverlay(CKelSurface* pOverlay, int x, int y) {
    ASSERT(pOverlay && pOverlay->m_type == Overlay);
    if (!pOverlay || !pOverlay->m_pSurface) return true;
    const CRect window = GetWindowScreenRect();
    // x and y are view-relative: with the client area at screen 100,50, a request for 10,20 lands
    // at 110,70.
    const CPoint screen(x + window.left, y + window.top);
    // Set up once; later calls only move it.
    if (s_overlayFirstCall) {
        s_overlayFirstCall = false;
        // Later calls only change the position, so the overlay keeps this 50 by 50 size.
        CRect sourceRect(0, 0, 50, 50);
        CRect destRect(0, 0, 50, 50);
        const HRESULT shown = pOverlay->m_pSurface->UpdateOverlay(&sourceRect, s_pPrimary, &destRect, DDOVER_SHOW, nullptr);
        ASSERT(shown == DD_OK);
    }
    const HRESULT moved = pOverlay->m_pSurface->SetOverlayPosition(screen.x, screen.y);
    ASSERT(moved == DD_OK);
    return true;
}

void CKelDirectDrawGraphics::OnMove(int, int) {
    if (CKelSurface* back = GetBackSurface()) back->UpdateWindowRect();
}

// Moving and sizing only pause drawing; the new geometry is taken in OnMove and OnSize.
void CKelDirectDrawGraphics::OnMoving(int a, int b) {
    if (CKelSurface* back = GetBackSurface()) back->PauseDrawing(a, b);
}

void CKelDirectDrawGraphics::OnSize(int type, int cx, int cy) {
    if (CKelSurface* back = GetBackSurface()) back->ResizeBackSurface(type, cx, cy);
}

void CKelDirectDrawGraphics::OnSizing(int a, int b) {
    if (CKelSurface* back = GetBackSurface()) back->PauseDrawing(a, b);
}
