// A drawable surface of one kind: makes its DirectDraw surface (and, for the screen, the shared
// back surface on which frames are composed), loads an image file into a surface of its own,
// and draws one surface onto another: presenting, stretched copies and blends. Also the
// software pixel passes (a keyed blend, keying out dark pixels) and overlay display.
#pragma once

#include "SuperLibraries/KelDirectDraw/KelDirectDraw.h"
#include "platform/core/cstring.h"

struct IBitmapImage;

class CKelSurface : public CKelDirectDraw {
public:
    CKelSurface(SurfaceType type, CSize size, bool* ok, CWnd* pWnd);
    CKelSurface(CString fileName, bool* ok);
    // The same from a picture already decoded (a series decoded ahead of its loader); the bitmap
    // stays the caller's. A null bitmap is a picture that could not be loaded.
    CKelSurface(IBitmapImage* pBitmap, bool* ok);
    ~CKelSurface();

    // Decodes an image file at its own size into 32-bit ARGB through the imaging factory; null when
    // the file cannot be opened or decoded, with the reason in *result when asked. The caller
    // releases the bitmap. Safe on any thread.
    static IBitmapImage* DecodeFile(const CString& fileName, HRESULT* result = nullptr);

    bool Create(SurfaceType type, CSize size, CWnd* pWnd);
    CSize GetSize() const { return m_size; }
    static CKelSurface* GetFrontSurface() { return s_pFrontSurface; }
    static CKelSurface* GetBackSurface() { return s_pBackSurface; }
    CPoint GetBackCentre() const;

    bool Draw(CKelSurface* source, CPoint position, double scaleX, double scaleY);
    bool DrawPart(CKelSurface* source, CRect sourceRect, CRect destRect);
    bool StretchDraw(CKelSurface* source, CRect sourceRect, CRect destRect);
    void CopyFrom(CKelSurface* source, CPoint position, CSize size);
    // CopyFrom's blit from a plain DirectDraw surface of the given size.
    void CopyFromSurface(LPDIRECTDRAWSURFACE source, CSize sourceSize, CPoint position, CSize size);
    bool AlphaDraw(CKelSurface* source, int x, int y, double scaleX, double scaleY, BYTE opacity);
    void ClearColorKey() { m_colorKey = 0xFFFFFFFF; }
    void ResetAlpha() { m_alpha = 255; }

    bool BlendFrom(CKelSurface* source, CPoint position, BYTE opacity);
    void SetColorKey(DWORD key);
    void SetAlpha(BYTE opacity) { m_alpha = opacity; }
    bool KeyOutDarkPixels();
    bool SetOverlayVisible(CRect rect, bool visible);
    bool MoveOverlay(int x, int y);

    DWORD m_colorKey;
    BYTE m_alpha;

    static CKelSurface* s_pFrontSurface;
    static CKelSurface* s_pBackSurface;

private:
    // Copies the bitmap's rows into the new surface; false when the surface cannot be locked.
    bool CopyPixels(const void* pixels, int stride);
    // A Standard surface of the decoded bitmap's size holding its pixels.
    void LoadBitmap(IBitmapImage* pBitmap, bool* ok);
    // The screen surface for either front kind, with the screen's size.
    void MakeScreen(CWnd* pWnd, int mode);
    // A rectangle of the back surface onto the screen; the result is not looked at.
    static void BltBackToScreen(CRect destRect, CRect sourceRect);

    // The back surface object a front object made: it alone is the front's to delete, whatever
    // back object was made after it.
    CKelSurface* m_pOwnBack = nullptr;
};
