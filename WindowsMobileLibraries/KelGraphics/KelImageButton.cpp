#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"

#include <algorithm>
#include <string>

#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "WindowsMobileLibraries/KelGraphics/KelCaptions.h"
#include "platform/core/trace.h"
#include "platform/fs/afxfile.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr COLORREF kDefaultFrameColor = 0x005A5A5A;
constexpr int kDefaultFrameWidth = 12;
constexpr COLORREF kCaptionColor = 0x00010101;

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Where a UTF-8 sequence that the end of text cuts short begins: a lead byte followed by fewer
// continuation bytes than it announces, each one allowed there. needed is the sequence's whole
// length. The length itself when text ends in no such sequence.
int CutSequenceStart(const unsigned char* text, int length, int* needed) {
    *needed = 0;
    for (int i = length - 1; i >= 0 && i >= length - 3; --i) {
        const unsigned char lead = text[i];
        if (IsContinuation(lead)) continue;
        int announced = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            announced = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            announced = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            announced = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        const int present = length - i;
        if (announced == 0 || present >= announced) return length;
        if (present > 1 && (text[i + 1] < low || text[i + 1] > high)) return length;
        *needed = announced;
        return i;
    }
    return length;
}

CString Convert(UINT codePage, DWORD flags, const char* text, int length) {
    if (length <= 0) return CString();
    const int wide = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (wide <= 0) return CString();
    std::u16string out(static_cast<size_t>(wide), u'\0');
    if (MultiByteToWideChar(codePage, flags, text, length, reinterpret_cast<LPWSTR>(out.data()), wide) != wide)
        return CString();
    return CString(std::move(out));
}

// The extension with its dot is taken to be four characters; the image path is rebuilt with a
// lower-case one whatever the given extension was.
CString BaseName(const CString& imagePath) {
    const int baseLength = imagePath.GetLength() > 4 ? imagePath.GetLength() - 4 : 0;
    return imagePath.Left(baseLength);
}

CString CaptionOf(const CString& textPath);

// Where a caption is to be drawn into the photo, the whole photo is decoded first: the caption is
// drawn at the photo's own size and only then sampled to the place.
CSize DecodePlace(const CString& imagePath, bool drawCaption, CSize place) {
    if (drawCaption && !CaptionOf(BaseName(imagePath) + _T(".txt")).IsEmpty()) return CSize(-1, -1);
    return place;
}

CString CaptionOf(const CString& textPath) {
    CFile file;
    if (!file.Open(textPath, CFile::modeRead | CFile::typeBinary)) return CString();
    char buffer[kelcaption::kShownBytes + kelcaption::kLookAheadBytes] = {};
    const int read = static_cast<int>(file.Read(buffer, sizeof buffer));
    file.Close();

    return kelcaption::ShownText(reinterpret_cast<const unsigned char*>(buffer), read);
}

}  // namespace

CString kelcaption::ShownText(const unsigned char* bytes, int read, bool* utf8) {
    if (utf8) *utf8 = true;
    // The text ends at the first zero byte; of it, the first 100 bytes are shown.
    int available = 0;
    while (available < read && bytes[available] != 0) ++available;
    const int length = std::min(available, kShownBytes);
    if (length == 0) return CString();

    // Captions written on Linux are UTF-8, those copied from the handheld are in its ANSI code
    // page; text that is valid UTF-8 is taken as UTF-8. A character that the limit cuts is judged
    // with its bytes past the limit, so that a Windows-1252 letter there is not mistaken for the
    // start of one; as UTF-8 it is then left out whole.
    const auto* text = reinterpret_cast<const char*>(bytes);
    int needed = 0;
    const int cut = CutSequenceStart(bytes, length, &needed);
    const int judged = cut < length ? std::min(cut + needed, available) : length;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, judged, nullptr, 0) > 0)
        return Convert(CP_UTF8, MB_ERR_INVALID_CHARS, text, cut);
    if (utf8) *utf8 = false;
    return Convert(CP_1252, 0, text, length);
}

CKelImageButton::CKelImageButton(CString imagePath, int fontHeight, bool* ok, bool drawCaption, CSize place)
    : CKelSurface(imagePath, DecodePlace(imagePath, drawCaption, place), ok), m_frameColor(0), m_frameWidth(0),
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
    m_baseName = BaseName(imagePath);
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
    m_frameColor = kDefaultFrameColor;
    m_frameWidth = kDefaultFrameWidth;
    m_fontHeight = kelcaption::kButtonHeight;
    if (fontHeight > 0) m_fontHeight = fontHeight;
}

CString CKelImageButton::ReadCaption(CString textPath) { return CaptionOf(textPath); }

void CKelImageButton::DrawCaption(CString caption) {
    if (caption.IsEmpty()) return;
    if (!BeginDraw()) return;
    SetFont(CKelDeWindows::GetDefaultFontName(), m_fontHeight, kelcaption::kWeight);
    SetColor(kCaptionColor);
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
