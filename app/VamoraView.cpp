#include "app/VamoraView.h"

#include <new>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "WindowsMobileLibraries/KelVersions/KelContentWatch.h"
#include "platform/com/com.h"
#include "platform/core/trace.h"
#include "platform/system/system.h"

IMPLEMENT_DYNCREATE(CVamoraView, CView)

BEGIN_MESSAGE_MAP(CVamoraView, CView)
    ON_WM_DESTROY()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_PAINT()
    ON_WM_SYSCHAR()
    ON_MESSAGE(WM_REDRAW, &CVamoraView::OnMessageRedraw)
    ON_MESSAGE(WM_HARDBUTTON, &CVamoraView::OnMessageHardButton)
    ON_MESSAGE(WM_HOTKEY, &CVamoraView::OnHotKey)
    ON_MESSAGE(WM_CONTENT, &CVamoraView::OnMessageContent)
END_MESSAGE_MAP()

CVamoraView::CVamoraView() : m_pDeWindows(nullptr), m_pDirectDraw(nullptr), m_pModule(nullptr) {}

CVamoraView::~CVamoraView() = default;

BOOL CVamoraView::PreCreateWindow(CREATESTRUCT& cs) { return CView::PreCreateWindow(cs); }

CVamoraDoc* CVamoraView::GetDocument() const {
    ASSERT(m_pDocument && m_pDocument->IsKindOf(RUNTIME_CLASS(CVamoraDoc)));
    return static_cast<CVamoraDoc*>(m_pDocument);
}

void CVamoraView::OnDraw(CDC*) {
    CVamoraDoc* pDoc = GetDocument();
    (void)pDoc;
    // All drawing goes through the paint handler.
}

void CVamoraView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (m_bInitialUpdateDone) return;
    m_bInitialUpdateDone = true;

    // The result is not looked at: COM is only there for the imaging factory.
    CoInitializeEx(nullptr, 0);

    // The kiosk state comes first, so that the view has its full-screen size when the display
    // object reads it. A failed allocation leaves its pointer null, and every later use skips it.
    m_pDeWindows = new (std::nothrow) CKelDeWindows(this);
    if (m_pDeWindows) m_pDeWindows->SetFullScreen(true);

    m_strProgramFolder = GetProgramFolder();

    // A display object that reports failure stays in place: it draws nothing.
    CRect rect;
    GetClientRect(&rect);
    bool ok = false;
    m_pDirectDraw = new (std::nothrow) CKelDirectDrawGraphics(Front, CSize(rect.right, rect.bottom), this, &ok);
    ASSERT(ok);

    // The module loads the content and draws its order now; it draws nothing until the first paint.
    // A versioned content folder is read in the one version its link shows now.
    const CString content = m_strProgramFolder + _T("UserData") + kPathSeparator;
    m_pContentWatch = new (std::nothrow) CKelContentWatch(this, content);
    m_pModule = new (std::nothrow)
        CKelVamoraModule(this, m_pDirectDraw, m_pContentWatch ? m_pContentWatch->GetFolder() : content);
}

void CVamoraView::OnDestroy() {
    CView::OnDestroy();
    // The watch first: a content it was making ready goes with it.
    if (m_pContentWatch) {
        delete m_pContentWatch;
        m_pContentWatch = nullptr;
    }
    // Fixed order: the module, the display object it draws through, then the kiosk guard.
    if (m_pModule) {
        delete m_pModule;
        m_pModule = nullptr;
    }
    if (m_pDirectDraw) {
        delete m_pDirectDraw;
        m_pDirectDraw = nullptr;
    }
    if (m_pDeWindows) {
        delete m_pDeWindows;
        m_pDeWindows = nullptr;
    }
    CoUninitialize();
}

void CVamoraView::OnMouseMove(UINT nFlags, CPoint point) { CView::OnMouseMove(nFlags, point); }

void CVamoraView::OnLButtonDown(UINT nFlags, CPoint point) {
    // No base handler: a tap belongs to the module or to nobody.
    if (m_pModule) m_pModule->OnTap(nFlags, point.x, point.y);
}

void CVamoraView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    TRACE("CVamoraView::OnKeyDown: %d\n", static_cast<int>(nChar));
    CView::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CVamoraView::OnPaint() {
    CPaintDC dc(this);
    SwitchContent();
    // The module draws through the display object, not through the paint context.
    if (m_pModule) m_pModule->Paint();
}

void CVamoraView::SwitchContent() {
    if (!m_pContentWatch || !m_pContentWatch->IsReady()) return;
    if (m_pModule && m_pModule->m_nState != CKelVamoraModule::STATE_TITLE) return;
    CString folder;
    if (!m_pContentWatch->BeginSwitch(folder)) return;
    CKelVamoraModule* previous = m_pModule;
    CKelVamoraModule* module = new (std::nothrow) CKelVamoraModule(this, m_pDirectDraw, folder);
    if (!m_pContentWatch->EndSwitch()) {
        // The version went while it loaded: what was shown stays, its timers with it.
        delete module;
        g_pModule = previous;
        return;
    }
    if (!module) return;
    delete previous;
    m_pModule = module;
}

LRESULT CVamoraView::OnMessageContent(WPARAM wParam, LPARAM lParam) {
    // Ready on the title screen: shown at once; otherwise at the next paint of the title screen.
    if (m_pContentWatch && m_pContentWatch->OnMessage(wParam, lParam) &&
        (!m_pModule || m_pModule->m_nState == CKelVamoraModule::STATE_TITLE))
        Invalidate(FALSE);
    return 0;
}

void CVamoraView::OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags) { CView::OnSysChar(nChar, nRepCnt, nFlags); }

LRESULT CVamoraView::OnMessageRedraw(WPARAM, LPARAM) {
    Invalidate(FALSE);
    return 0;
}

LRESULT CVamoraView::OnMessageHardButton(WPARAM wParam, LPARAM lParam) {
    TRACE("OnMessageHardButton = %d %d\n", static_cast<int>(wParam), static_cast<int>(lParam));
    return 0;
}

// Hot-key presses that reach the view are consumed.
LRESULT CVamoraView::OnHotKey(WPARAM, LPARAM) { return 0; }
