// One rectangular picture of the suggestion screens: a photo from the content folder (with the
// names of its caption and sound companions, and a caption optionally rendered into it once), or
// a plain block that its panel fills with one colour. The button is itself the surface that holds
// the picture; DrawAt copies it, scaled, onto the shared back surface and frames it.
#pragma once

#include "SuperLibraries/KelDirectDraw/KelSurface.h"
#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"

class CKelImageButton : public CKelSurface {
public:
    // A photo button from an image file; ok tells whether the photo was loaded.
    CKelImageButton(CString imagePath, int fontHeight, bool* ok, bool drawCaption);
    // The same with the photo of imagePath already decoded (a series decoded ahead); the bitmap
    // stays the caller's, and a null one is a photo that could not be loaded.
    CKelImageButton(CString imagePath, IBitmapImage* pBitmap, int fontHeight, bool* ok, bool drawCaption);
    // A plain button: an empty surface of width x height.
    CKelImageButton(int width, int height, int fontHeight, bool* ok);
    ~CKelImageButton();

    void DrawAt(CPoint position, CSize size);
    CString ReadCaption(CString textPath);
    void DrawCaption(CString caption);

    CString m_imagePath;
    CString m_soundPath;
    CString m_textPath;
    CPoint m_position;
    CSize m_displaySize;
    COLORREF m_frameColor;
    int m_frameWidth;
    int m_fontHeight;
    bool m_framed;
    bool m_selected;
    CString m_baseName;
    CString m_caption;

private:
    // The picture scaled once to a size it is shown at, when it is much larger than that (a photo
    // of many megapixels on a small screen): showing it then copies a screen-sized picture instead
    // of gathering from the whole photo on every screen change. Null for pictures shown directly.
    // The copy is made once: the picture, caption included, does not change after construction,
    // so anything drawn on the button's own surface later would not be seen through it.
    LPDIRECTDRAWSURFACE ScaledPicture(CSize size);

    LPDIRECTDRAWSURFACE m_pScaled = nullptr;
    CSize m_scaledSize;

    // The photo constructors' steps once the picture is in the surface.
    void FinishPhoto(const CString& imagePath, int fontHeight, bool drawCaption);
    void SetDefaultStyle(int fontHeight);
};
