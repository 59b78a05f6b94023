// An ordered list of image buttons that are made, styled, drawn and hit-tested together: one
// photo, a numbered series of photos, or plain coloured blocks. The panel owns its buttons;
// indexes stay stable for its whole life.
#pragma once

#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelGraphics/KelImageButton.h"
#include "platform/core/carray.h"
#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"

#include <memory>
#include <vector>

class CKelSeriesPrefetch;

// What LoadSeries found, number by number (kelcontent::SeriesReport).
using CKelSeriesReport = kelcontent::SeriesReport;

class CKelButtonPanel {
public:
    CKelButtonPanel();
    ~CKelButtonPanel();
    CKelButtonPanel(const CKelButtonPanel&) = delete;
    CKelButtonPanel& operator=(const CKelButtonPanel&) = delete;

    void SetFrameStyle(COLORREF frameColor, bool framed);
    void SetFrameWidth(int width);
    void SetFontHeight(int height);
    void SetShowCaptions(bool show);

    bool AddButton(CString imagePath, CPoint position, CSize size, bool centred);
    bool AddColorButton(CPoint position, CSize size, COLORREF color, bool centred);
    int LoadSeries(CString prefix, CPoint position, CSize size);
    // Starts the decoding of a series for the LoadSeries with the same prefix and size to come, so
    // that the workers run while the caller does other work first. A LoadSeries of another prefix
    // or place lets the photos decoded ahead go and decodes its own; without a LoadSeries they go
    // with the panel.
    void PrefetchSeries(CString prefix, CSize size);

    void Draw(int first, int last);
    int GetCount() const;
    CKelImageButton* GetButton(int index);
    CString GetImagePath(int index);
    CString GetSoundPath(int index);
    CString GetTextPath(int index);
    void SetSoundPath(int index, CString path);
    // The series as the last LoadSeries found it.
    const CKelSeriesReport& GetSeriesReport() const { return m_series; }
    // The series number of a button LoadSeries added (index + 1 while no photo was skipped).
    int GetSeriesNumber(int index) const;

    bool ToggleSelect(int index, COLORREF color);
    void Highlight(int index, COLORREF color);
    int HitTest(CPoint point);
    int SelectAt(CPoint point);
    int HitTestExtra(CPoint point);

    CArray<CKelImageButton*, CKelImageButton*> m_buttons;
    COLORREF m_frameColor;
    int m_frameWidth;
    bool m_framed;
    int m_fontHeight;
    int m_lastHit;
    bool m_showCaptions;

private:
    CKelSeriesReport m_series;
    std::unique_ptr<CKelSeriesPrefetch> m_prefetch;  // started by PrefetchSeries, taken by LoadSeries

    // AddButton for a photo already decoded from imagePath, not centred.
    bool AddDecodedButton(CString imagePath, IBitmapImage* pBitmap, HRESULT decoded, CPoint position, CSize size);
    // Places a new photo button and gives it the panel's style; the button is already loaded.
    void PlacePhotoButton(CKelImageButton* button, CPoint position, CSize size, bool centred);
    // Places a photo button just made, or deletes it (and answers false) when it did not load.
    bool KeepPhotoButton(CKelImageButton* button, bool ok, CPoint position, CSize size, bool centred);
    static void NotEnoughMemory(const CString& imagePath);
    static bool Contains(const CKelImageButton* button, CPoint point);
    // The top left corner of a button of that size: the position itself, or, centred, the
    // position taken as the button's centre.
    static CPoint TopLeft(CPoint position, CSize size, bool centred);
};
