// A drawable surface of one kind: makes its DirectDraw surface (and, for the screen, the shared
// back surface on which frames are composed), loads an image file into a surface of its own,
// and draws one surface onto another: presenting, stretched copies and blends. Also the
// software pixel passes (a keyed blend, keying out dark pixels) and overlay display.
#pragma once

#include <string>

#include "SuperLibraries/KelDirectDraw/KelDirectDraw.h"
#include "platform/core/cstring.h"

struct IBitmapImage;
struct IImagingFactory;

class CKelSurface : public CKelDirectDraw {
public:
    CKelSurface(SurfaceType type, CSize size, bool* ok, CWnd* pWnd);
    CKelSurface(CString fileName, bool* ok);
    // The same for a picture shown at a known place: one larger than the place (in pixels) keeps
    // only its picture at the place's size, the pixels a stretched copy of it would show there. A
    // place of negative width is not known: the picture keeps its own size.
    CKelSurface(CString fileName, CSize place, bool* ok);
    // From a picture already decoded for fileName (a series decoded ahead of its loader); the
    // bitmap stays the caller's. A null bitmap is a picture that could not be loaded, for the
    // reason decoded.
    CKelSurface(CString fileName, IBitmapImage* pBitmap, HRESULT decoded, bool* ok);
    ~CKelSurface();

    // Decodes an image file into 32-bit ARGB through the imaging factory: at its own size, or at
    // the place's size when the picture has more pixels than the place (see above). Null when the
    // file cannot be opened or decoded, with the reason in *result when asked. The caller
    // releases the bitmap. Safe on any thread; threads that share a factory (pFactory) share its
    // decode buffers, otherwise one is made for the call. A failure is said on stderr at once, or,
    // when why is given, its words are put there for the caller to say on its own thread.
    static IBitmapImage* DecodeFile(const CString& fileName, CSize place, HRESULT* result = nullptr,
                                    IImagingFactory* pFactory = nullptr, std::string* why = nullptr);
    // Whether a picture of that size is kept at the place's size rather than its own.
    static bool KeptAtPlace(CSize picture, CSize place);
    // Whether pictures are kept at that place's size at all: both its sides are known (above zero).
    // Otherwise every picture keeps its own size.
    static bool PlaceKnown(CSize place);
    // Keeps only the picture at the place's size, sampled as a stretched copy, when KeptAtPlace;
    // the full-size pixels are given back at once.
    void ShrinkTo(CSize place);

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
    // A Standard surface of the decoded bitmap's size showing its pixels: the surface takes over
    // the bitmap's memory (kept locked while the surface lives) rather than copying it.
    void LoadBitmap(IBitmapImage* pBitmap, bool* ok);
    // Where a photo fails to load, with the reason. Memory running out is said on stderr, naming
    // the photo; the caller then follows its rule for a photo that cannot be loaded.
    static void PhotoNotLoaded(const CString& fileName, HRESULT why);
    // Gives back the decoded bitmap whose memory the surface showed, after the surface.
    void ReleasePixels();

    IBitmapImage* m_pPixels = nullptr;  // the bitmap whose locked memory m_pSurface shows
    void* m_pAdoptedPixels = nullptr;   // for Create: the memory a Standard surface takes over
    // The screen surface for either front kind, with the screen's size.
    void MakeScreen(CWnd* pWnd, int mode);
    // A rectangle of the back surface onto the screen; the result is not looked at.
    static void BltBackToScreen(CRect destRect, CRect sourceRect);

    // The back surface object a front object made: it alone is the front's to delete, whatever
    // back object was made after it.
    CKelSurface* m_pOwnBack = nullptr;
};
