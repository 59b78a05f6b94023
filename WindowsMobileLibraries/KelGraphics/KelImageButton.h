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
    // A photo button from an image file; ok tells whether the photo was loaded. With a place
    // (the size it will be shown at; a negative width: not known), a photo of more pixels than
    // the place keeps only its picture at the place's size, caption included.
    CKelImageButton(CString imagePath, int fontHeight, bool* ok, bool drawCaption, CSize place = CSize(-1, -1));
    // The same with the photo of imagePath already decoded (a series decoded ahead); the bitmap
    // stays the caller's, and a null one is a photo that could not be loaded, for the reason
    // decoded.
    CKelImageButton(CString imagePath, IBitmapImage* pBitmap, HRESULT decoded, int fontHeight, bool* ok,
                    bool drawCaption, CSize place);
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
    // The photo constructors' steps once the picture is in the surface.
    void FinishPhoto(const CString& imagePath, int fontHeight, bool drawCaption, CSize place);
    void SetDefaultStyle(int fontHeight);
};
