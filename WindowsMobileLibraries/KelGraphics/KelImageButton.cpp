#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"

#include <algorithm>
#include <string>

#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "platform/core/trace.h"
#include "platform/fs/afxfile.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr int kDefaultFrameWidth = 12;

// A photo larger than its place is decoded at the place's size, its caption too then drawn into
// it there: drawn into the whole photo, the caption would shrink with it (to a few pixels for a
// phone photo). A photo at or below its place's size is decoded whole, the caption drawn at the
// photo's own size, as always.
CSize DecodePlace(CSize place) { return place; }

CString CaptionOf(const CString& textPath) { return kelcontent::ReadCaption(textPath).text; }

}  // namespace

CKelImageButton::CKelImageButton(CString imagePath, int fontHeight, bool* ok, bool drawCaption, CSize place)
    : CKelSurface(imagePath, DecodePlace(place), ok), m_frameColor(0), m_frameWidth(0),
      m_fontHeight(0), m_framed(false), m_selected(false) {
    if (*ok) FinishPhoto(imagePath, fontHeight, drawCaption, place);
}

CKelImageButton::CKelImageButton(CString imagePath, IBitmapImage* pBitmap, HRESULT decoded, int fontHeight, bool* ok,
                                 bool drawCaption, CSize place)
    : CKelSurface(imagePath, pBitmap, decoded, ok), m_frameColor(0), m_frameWidth(0), m_fontHeight(0),
      m_framed(false), m_selected(false) {
    if (*ok) FinishPhoto(imagePath, fontHeight, drawCaption, place);
}

void CKelImageButton::FinishPhoto(const CString& imagePath, int fontHeight, bool drawCaption, CSize place) {
    // The extension with its dot is taken to be four characters; the image path is rebuilt with a
    // lower-case one whatever the given extension was.
    m_baseName = kelcontent::CompanionPath(imagePath, CString());
    m_imagePath = m_baseName + _T(".jpg");
    m_soundPath = m_baseName + _T(".wav");
    m_textPath = m_baseName + _T(".txt");

    SetDefaultStyle(fontHeight);
    m_caption = ReadCaption(m_textPath);
    if (drawCaption) DrawCaption(m_caption);
    // The caption is in the full picture now; what is kept is the picture as its place shows it.
    ShrinkTo(place);
}

CKelImageButton::CKelImageButton(int width, int height, int fontHeight, bool* ok)
    : CKelSurface(Standard, CSize(width, height), ok, nullptr), m_frameColor(0), m_frameWidth(0), m_fontHeight(0),
      m_framed(false), m_selected(false) {
    SetDefaultStyle(fontHeight);
}

// The strings go caption, base name, text, sound, image (the reverse of their order), then the
// surface base releases the picture.
CKelImageButton::~CKelImageButton() {}

void CKelImageButton::SetDefaultStyle(int fontHeight) {
    m_selected = false;
    m_framed = true;
    m_frameColor = kelcontent::kFrameColor;
    m_frameWidth = kDefaultFrameWidth;
    m_fontHeight = kelcontent::kButtonHeight;
    if (fontHeight > 0) m_fontHeight = fontHeight;
}

CString CKelImageButton::ReadCaption(CString textPath) { return CaptionOf(textPath); }

void CKelImageButton::DrawCaption(CString caption) {
    if (caption.IsEmpty()) return;
    if (!BeginDraw()) return;
    SetFont(CKelDeWindows::GetDefaultFontName(), m_fontHeight, kelcontent::kWeight);
    SetColor(kelcontent::kCaptionColor);
    SetBkMode(TRANSPARENT);
    const CSize size = GetSize();
    CRect r(0, 0, size.cx, size.cy);
    Text(r, caption, DT_CALCRECT);
    r.OffsetRect(size.cx / 2 - r.right / 2, size.cy / 2 - r.bottom / 2);
    Text(r, caption, DT_NOCLIP);
    EndDraw();
}

void CKelImageButton::DrawAt(CPoint position, CSize size) {
    CKelSurface* back = GetBackSurface();
    ASSERT(back != nullptr);
    if (!back) return;
    // The picture goes first, outside any drawing phase; only the frame needs one.
    back->CopyFrom(this, position, size);
    if (!back->BeginDraw()) return;
    back->SetWidth(m_frameWidth);
    // The frame follows the stored place, which is what the panel passes anyway.
    if (m_framed) {
        back->SetColor(m_frameColor);
        back->Box(m_position.x, m_position.y, m_displaySize.cx, m_displaySize.cy, 0);
    }
    back->EndDraw();
}
