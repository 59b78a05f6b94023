#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"

#include <cstdint>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelContent/KelContent.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelModules/KelContentReport.h"
#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "app/VamoraMessages.h"
#include "platform/core/clock.h"
#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"

CKelVamoraModule* g_pModule = nullptr;

namespace {

using kelcontent::kActivityBackground;
using kelcontent::kBarColor;
using kelcontent::kFrameColor;
using kelcontent::kTitleBackground;
// The face of all the module's own texts: the title screen's and the activity caption.
constexpr const char16_t* kFace = kelcontent::kActivityFace;
constexpr int kBold = 700;

// Kept back while the photos load, for what follows them: the red bar, the composed frames of the
// first screens (the device's and the host's copy) and the fonts and lines the paint then needs.
constexpr std::size_t kKeptBackScreens = 3;
constexpr std::size_t kKeptBackBytes = 4u << 20;

constexpr UINT kTitleFirstMs = 1000;
constexpr UINT kTitleRepeatMs = 8000;
constexpr UINT kActivityFirstMs = 200;
constexpr UINT kActivityRepeatMs = 20000;

void Play(const CString& path) { PlaySoundW(path, nullptr, SND_ASYNC); }

void WaitCursor(int code) {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(code);
}

}  // namespace

CKelVamoraModule::CKelVamoraModule(CWnd* pView, CKelDirectDrawGraphics* pDirectDraw, CString strFolder)
    : m_pView(pView), m_pDirectDraw(pDirectDraw), m_strFolder(strFolder), m_pTitlePanel(nullptr),
      m_pSeriesPanel(nullptr), m_pBarPanel(nullptr), m_nTimerID(0), m_nState(STATE_TITLE), m_nCount(0),
      m_nCurrent(0), m_bSound(false), m_nLowerY(0), m_nCaptionBaseY(0) {
    g_pModule = this;
    WaitCursor(1);

    m_nLowerY = kelcontent::kLowerY;
    m_nCaptionBaseY = kelcontent::kActivityBaseY;
    m_nState = STATE_TITLE;

    m_pTitlePanel = new (std::nothrow) CKelButtonPanel();
    if (m_pTitlePanel) m_pTitlePanel->SetFrameStyle(kFrameColor, true);
    m_pSeriesPanel = new (std::nothrow) CKelButtonPanel();
    if (m_pSeriesPanel) {
        m_pSeriesPanel->SetFrameStyle(kFrameColor, true);
        // The activity captions are drawn under the photo, not into it.
        m_pSeriesPanel->SetShowCaptions(false);
    }
    m_pBarPanel = new (std::nothrow) CKelButtonPanel();
    if (m_pBarPanel) m_pBarPanel->SetFrameStyle(kFrameColor, true);

    const int w = CKelDeWindows::GetScreenWidth();
    const int h = CKelDeWindows::GetScreenHeight();
    const CSize photoSize = kelcontent::PhotoSize(w);
    const CString seriesPrefix = m_strFolder + kelcontent::kSeriesPrefix;

    {
        // Photos that would leave too little memory for the red bar and the first screens are
        // skipped and named rather than the program ended when it then draws: this much is kept
        // back while they load (reserved, never touched, so it costs no memory where none is short).
        const std::size_t screenBytes = static_cast<std::size_t>(w > 0 ? w : 0) * static_cast<std::size_t>(h > 0 ? h : 0) * 4;
        std::unique_ptr<char[]> keptBack(new (std::nothrow) char[kKeptBackScreens * screenBytes + kKeptBackBytes]);
        try {
            // The series' photos start decoding on the other cores while the title photo decodes here.
            if (m_pSeriesPanel) m_pSeriesPanel->PrefetchSeries(seriesPrefix, photoSize);
            // Without a title photo the panel stays empty and the title screen shows none.
            if (m_pTitlePanel)
                m_pTitlePanel->AddButton(m_strFolder + kelcontent::kTitlePhotoName, CPoint(0, kelcontent::kTitlePhotoTop),
                                         photoSize, false);
            if (m_pSeriesPanel) m_nCount = m_pSeriesPanel->LoadSeries(seriesPrefix, CPoint(0, 0), photoSize);
        } catch (const std::bad_alloc&) {
            // What was loaded is shown.
            if (m_pSeriesPanel) m_nCount = m_pSeriesPanel->GetCount();
            platform::notice::Say("there is not enough memory to load the content: what was loaded is shown");
        }
    }
    if (m_pBarPanel) m_pBarPanel->AddColorButton(CPoint(0, m_nLowerY), CSize(w, h - m_nLowerY), kBarColor, false);
    try {
        ReportContent(m_strFolder, m_pTitlePanel, m_pSeriesPanel);
    } catch (const std::bad_alloc&) {
        // The summary is left unsaid; the program goes on.
    }

    try {
        DrawOrder();
    } catch (const std::bad_alloc&) {
        // Activities without a place in the order are not shown.
        m_nCount = m_arrOrder.GetSize();
        platform::notice::Say("there is not enough memory for the order of the activities: " +
                              std::to_string(m_nCount) + " are shown");
    }

    m_bSound = true;
    m_nCurrent = 0;
    WaitCursor(-1);
}

void CKelVamoraModule::DrawOrder() {
    // The start second alone decides the order: two starts within one second show the same one.
    const auto t = static_cast<std::uint32_t>(_time64(nullptr));
    const auto seed = static_cast<std::int32_t>(t * 10000u);
    CKelRandomGenerator generator;
    generator.SetSeed(seed);

    // Membership is kept beside the order so that a draw is checked in constant time; the draws
    // themselves are those of a search through the order.
    std::vector<bool> drawn(static_cast<size_t>(m_nCount), false);
    const double n = static_cast<double>(m_nCount);
    for (int i = 0; i < m_nCount; ++i) {
        int k;
        do {
            const double r = generator.Uniform();
            k = static_cast<int>(r * n);
        } while (drawn[static_cast<size_t>(k)]);
        drawn[static_cast<size_t>(k)] = true;
        m_arrOrder.Add(k);
    }
}

CKelVamoraModule::~CKelVamoraModule() {
    KillTimer(nullptr, m_nTimerID);
    if (m_pTitlePanel) delete m_pTitlePanel;
    if (m_pSeriesPanel) delete m_pSeriesPanel;
    if (m_pBarPanel) delete m_pBarPanel;
    m_pTitlePanel = m_pSeriesPanel = m_pBarPanel = nullptr;
    // The order, the drawing primitives and the folder go with the members.
    if (g_pModule == this) g_pModule = nullptr;
}

void CKelVamoraModule::OnTap(UINT, int, int y) {
    // With no activities an upper tap has nothing to show: the title screen and its sound go on
    // as they were.
    if (m_nState == STATE_TITLE && y < m_nLowerY && m_nCount <= 0) return;
    KillTimer(nullptr, m_nTimerID);
    if (m_nState == STATE_TITLE) {
        if (y < m_nLowerY) {
            if (m_pView) m_pView->PostMessage(WM_REDRAW, 0, 0);
            m_nState = STATE_SUGGESTION;
        }
        return;
    }
    if (y < m_nLowerY) {
        Play(m_strFolder + kelcontent::kConfirmSoundName);
        return;
    }
    m_nCurrent = m_nCurrent + 1;
    if (m_nCurrent == m_nCount) m_nCurrent = 0;
    if (m_pView) m_pView->PostMessage(WM_REDRAW, 0, 0);
    m_nState = STATE_TITLE;
}

void TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    CKelVamoraModule* module = g_pModule;
    // A timer no longer recorded neither kills nor arms anything.
    if (!module || id != module->m_nTimerID) return;
    KillTimer(nullptr, module->m_nTimerID);
    UINT_PTR next = 0;
    if (module->m_nState == CKelVamoraModule::STATE_TITLE) {
        if (module->m_bSound) Play(module->m_strFolder + kelcontent::kTitleSoundName);
        next = SetTimer(nullptr, 0, kTitleRepeatMs, TimerProc);
    } else {
        // The sound of the photo's own number: a skipped photo leaves a button's index behind it.
        const int k = module->m_arrOrder[module->m_nCurrent];
        const int n = module->m_pSeriesPanel ? module->m_pSeriesPanel->GetSeriesNumber(k) : k + 1;
        const CString sound = kelcontent::ActivitySoundPath(module->m_strFolder, n);
        if (module->m_bSound) Play(sound);
        next = SetTimer(nullptr, 0, kActivityRepeatMs, TimerProc);
    }
    module->m_nTimerID = static_cast<UINT>(next);
}

void CKelVamoraModule::Paint() {
    CKelSurface* back = m_pDirectDraw ? m_pDirectDraw->GetBackSurface() : nullptr;
    ASSERT(back != nullptr);

    // The title layer goes down in both states; an activity covers it with its own fill.
    if (back && back->BeginDraw()) {
        back->Clear(kTitleBackground);
        back->SetFont(kFace, 50, kBold);
        back->Text(10, 30, _T("Vamora?"));
        back->SetFont(kFace, 20, kBold);
        back->Text(15, 80, _T("En Solvagn från Orrelab."));
        back->EndDraw();
    }

    // A repaint restarts the sound timing; the timer of the last one must not go on firing.
    KillTimer(nullptr, m_nTimerID);
    if (m_nState == STATE_TITLE) {
        if (m_pTitlePanel) m_pTitlePanel->Draw(0, 0);
        m_nTimerID = static_cast<UINT>(SetTimer(nullptr, 0, kTitleFirstMs, TimerProc));
    } else {
        const int k = m_arrOrder[m_nCurrent];
        if (back && back->BeginDraw()) {
            back->Clear(kActivityBackground);
            back->SetFont(kFace, kelcontent::kActivityHeight, kelcontent::kWeight);
            CKelImageButton* button = m_pSeriesPanel ? m_pSeriesPanel->GetButton(k) : nullptr;
            if (button)
                back->Text(kelcontent::kActivityLeft, m_nCaptionBaseY - kelcontent::kActivityRise, button->m_caption);
            back->EndDraw();
        }
        if (m_pSeriesPanel) m_pSeriesPanel->Draw(k, k);
        if (m_pBarPanel) m_pBarPanel->Draw(0, 0);
        m_nTimerID = static_cast<UINT>(SetTimer(nullptr, 0, kActivityFirstMs, TimerProc));
    }

    if (m_pDirectDraw) m_pDirectDraw->Present();
}
