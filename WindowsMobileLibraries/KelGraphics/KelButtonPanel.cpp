#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "WindowsMobileLibraries/KelGraphics/KelSeriesPrefetch.h"
#include "platform/core/notice.h"
#include "platform/imaging/imaging.h"

namespace {

constexpr COLORREF kUnselectedHighlight = 0x00FF0000;  // blue
constexpr int kSelectableButtons = 4;

}  // namespace

CKelButtonPanel::CKelButtonPanel()
    : m_frameColor(0x000000FF), m_frameWidth(12), m_framed(false), m_fontHeight(kelcontent::kButtonHeight),
      m_lastHit(-1), m_showCaptions(true) {}

CKelButtonPanel::~CKelButtonPanel() {
    for (int i = 0; i < m_buttons.GetSize(); ++i) {
        if (m_buttons[i]) delete m_buttons[i];
    }
    // The list itself goes with the panel.
}

void CKelButtonPanel::SetFrameStyle(COLORREF frameColor, bool framed) {
    m_frameColor = frameColor;
    m_framed = framed;
    m_showCaptions = true;
}

void CKelButtonPanel::SetFrameWidth(int width) { m_frameWidth = width; }

void CKelButtonPanel::SetFontHeight(int height) { m_fontHeight = height; }

void CKelButtonPanel::SetShowCaptions(bool show) { m_showCaptions = show; }

CPoint CKelButtonPanel::TopLeft(CPoint position, CSize size, bool centred) {
    if (centred) {
        position.x -= size.cx / 2;
        position.y -= size.cy / 2;
    }
    return position;
}

bool CKelButtonPanel::AddButton(CString imagePath, CPoint position, CSize size, bool centred) {
    try {
        bool ok = false;
        // The place is known here already: a photo larger than it keeps only what is shown there.
        auto* button = new (std::nothrow) CKelImageButton(imagePath, m_fontHeight, &ok, m_showCaptions, size);
        return KeepPhotoButton(button, ok, position, size, centred);
    } catch (const std::bad_alloc&) {
        NotEnoughMemory(imagePath);
        return false;
    }
}

// Short of memory a photo is skipped and named, as one the decoder had no memory for.
void CKelButtonPanel::NotEnoughMemory(const CString& imagePath) {
    try {
        platform::notice::NotUsed(imagePath, "not shown", "there is not enough memory for it");
    } catch (const std::bad_alloc&) {
    }
}

bool CKelButtonPanel::KeepPhotoButton(CKelImageButton* button, bool ok, CPoint position, CSize size, bool centred) {
    if (!button) return false;
    if (!ok) {
        delete button;
        return false;
    }
    try {
        PlacePhotoButton(button, position, size, centred);
    } catch (const std::bad_alloc&) {
        delete button;
        throw;
    }
    return true;
}

void CKelButtonPanel::PlacePhotoButton(CKelImageButton* button, CPoint position, CSize size, bool centred) {
    button->m_position = TopLeft(position, size, centred);
    // A negative width asks for the picture's own size, as the picture copy reads it too.
    button->m_displaySize = size.cx >= 0 ? size : button->GetSize();
    button->m_frameColor = m_frameColor;
    button->m_frameWidth = m_frameWidth;
    button->m_framed = m_framed;
    m_buttons.Add(button);
}

bool CKelButtonPanel::AddColorButton(CPoint position, CSize size, COLORREF color, bool centred) {
    bool ok = false;
    auto* button = new (std::nothrow) CKelImageButton(size.cx, size.cy, m_fontHeight, &ok);
    if (!button) return true;
    button->m_position = TopLeft(position, size, centred);
    button->m_displaySize = size;
    try {
        m_buttons.Add(button);
    } catch (const std::bad_alloc&) {
        delete button;
        return true;
    }
    if (button->BeginDraw()) {
        button->Clear(color);
        button->EndDraw();
    }
    return true;
}

int CKelButtonPanel::LoadSeries(CString prefix, CPoint position, CSize size) {
    // The photos are decoded on every core ahead of this loop, which makes the buttons one by one
    // in order until the prefetch says the series ended; each is decoded for its place. A series
    // started ahead by PrefetchSeries is used when it is this one.
    std::unique_ptr<CKelSeriesPrefetch> prefetch = std::move(m_prefetch);
    if (!prefetch || !prefetch->IsFor(prefix, size)) prefetch = std::make_unique<CKelSeriesPrefetch>(prefix, size);
    // The series goes on past a photo that exists but cannot be loaded: the count is the number of
    // buttons, and each button keeps the caption and sound of its own number.
    m_series = kelcontent::LoadSeries([&](int n) -> std::optional<std::string> {
        const CKelSeriesPrefetch::Photo photo = prefetch->Take(n - 1);
        if (!photo.tried) return std::nullopt;
        const CString name = kelcontent::SeriesPhotoPath(prefix, n);
        bool added = false;
        try {
            if (!photo.bitmap) platform::notice::NotUsed(name, "not shown", photo.why);
            added = AddDecodedButton(name, photo.bitmap, photo.result, position, size);
        } catch (const std::bad_alloc&) {
            NotEnoughMemory(name);
        }
        // The button holds on to the decoded pixels itself where it shows them.
        if (photo.bitmap) photo.bitmap->Release();
        if (added) return std::string();
        // Decoded and still not kept: there was no memory for its surface.
        return photo.why.empty() ? "there is not enough memory for it" : photo.why;
    });
    return static_cast<int>(m_series.loaded.size());
}

void CKelButtonPanel::PrefetchSeries(CString prefix, CSize size) {
    m_prefetch.reset();
    // A content made ready in the background brings its series decoded already.
    m_prefetch = CKelSeriesPrefetch::TakeStaged(prefix, size);
    if (!m_prefetch) m_prefetch = std::make_unique<CKelSeriesPrefetch>(prefix, size);
}

int CKelButtonPanel::GetSeriesNumber(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < m_series.loaded.size())
        return m_series.loaded[static_cast<std::size_t>(index)];
    return index + 1;
}

bool CKelButtonPanel::AddDecodedButton(CString imagePath, IBitmapImage* pBitmap, HRESULT decoded, CPoint position,
                                       CSize size) {
    bool ok = false;
    try {
        auto* button =
            new (std::nothrow) CKelImageButton(imagePath, pBitmap, decoded, m_fontHeight, &ok, m_showCaptions, size);
        return KeepPhotoButton(button, ok, position, size, false);
    } catch (const std::bad_alloc&) {
        NotEnoughMemory(imagePath);
        return false;
    }
}

void CKelButtonPanel::Draw(int first, int last) {
    const int n = m_buttons.GetSize();
    if (n == 0) return;
    int start = 0;
    int end = n - 1;
    if (first >= 0) start = first;
    if (last >= 0) end = last;
    for (int i = start; i <= end; ++i) {
        CKelImageButton* button = m_buttons[i];
        button->DrawAt(button->m_position, button->m_displaySize);
    }
}

int CKelButtonPanel::GetCount() const { return m_buttons.GetSize(); }

// Only the count is compared: a negative index is the ordered array's invalid-argument error.
CKelImageButton* CKelButtonPanel::GetButton(int index) {
    if (index >= GetCount()) return nullptr;
    return m_buttons[index];
}

CString CKelButtonPanel::GetImagePath(int index) {
    if (index >= GetCount()) return CString();
    return m_buttons[index]->m_imagePath;
}

CString CKelButtonPanel::GetSoundPath(int index) {
    if (index >= GetCount()) return CString();
    return m_buttons[index]->m_soundPath;
}

CString CKelButtonPanel::GetTextPath(int index) {
    if (index >= GetCount()) return CString();
    return m_buttons[index]->m_textPath;
}

void CKelButtonPanel::SetSoundPath(int index, CString path) {
    if (index >= GetCount()) return;
    m_buttons[index]->m_soundPath = path;
}

bool CKelButtonPanel::ToggleSelect(int index, COLORREF color) {
    if (index < 0) {
        for (int i = 0; i < kSelectableButtons; ++i) {
            m_buttons[i]->m_selected = false;
            m_buttons[i]->m_frameColor = m_frameColor;
        }
        return false;
    }
    if (m_buttons[index]->m_selected) {
        m_buttons[index]->m_selected = false;
        m_buttons[index]->m_frameColor = m_frameColor;
        return false;
    }
    for (int i = 0; i < kSelectableButtons; ++i) {
        m_buttons[i]->m_selected = false;
        m_buttons[i]->m_frameColor = m_frameColor;
    }
    m_buttons[index]->m_selected = true;
    m_buttons[index]->m_frameColor = color;
    return true;
}

void CKelButtonPanel::Highlight(int index, COLORREF color) {
    for (int i = 0; i < kSelectableButtons; ++i) {
        m_buttons[i]->m_framed = false;
        m_buttons[i]->m_frameColor = kUnselectedHighlight;
    }
    if (index >= 0) {
        m_buttons[index]->m_framed = true;
        m_buttons[index]->m_frameColor = color;
    }
}

bool CKelButtonPanel::Contains(const CKelImageButton* button, CPoint point) {
    const int left = button->m_position.x;
    const int top = button->m_position.y;
    const int right = left + button->m_displaySize.cx;
    const int bottom = top + button->m_displaySize.cy;
    return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
}

// Overlapping buttons resolve to the lowest index, although Draw shows the highest on top.
int CKelButtonPanel::HitTest(CPoint point) {
    for (int i = 0; i < m_buttons.GetSize(); ++i) {
        if (Contains(m_buttons[i], point)) return i;
    }
    return -1;
}

int CKelButtonPanel::SelectAt(CPoint point) {
    const int i = HitTest(point);
    if (i >= 0 && i < GetCount()) m_lastHit = i;
    return i;
}

int CKelButtonPanel::HitTestExtra(CPoint point) {
    for (int i : {4, 5}) {
        if (Contains(m_buttons[i], point)) return i;
    }
    return -1;
}
