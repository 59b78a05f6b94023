#include "app/VamoraView.h"

#include <new>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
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
    // 1. The base update.
    CView::OnInitialUpdate();
    if (m_bInitialUpdateDone) return;
    m_bInitialUpdateDone = true;

    // 2. COM for the user-interface thread; the result is not looked at.
    CoInitializeEx(nullptr, 0);

    // 3. The kiosk guard, at once asked to go full screen.
    // A failed allocation leaves its pointer null, and every later use skips it.
    m_pDeWindows = new (std::nothrow) CKelDeWindows(this);
    if (m_pDeWindows) m_pDeWindows->SetFullScreen(true);

    // 4. The program folder.
    m_strProgramFolder = GetProgramFolder();

    // 5. The display object as the front surface of the client size. One that reports failure
    //    stays in place: it draws nothing.
    CRect rect;
    GetClientRect(&rect);
    bool ok = false;
    m_pDirectDraw = new (std::nothrow) CKelDirectDrawGraphics(Front, CSize(rect.right, rect.bottom), this, &ok);
    ASSERT(ok);

    // 6. The suggestion module on the content folder:
    //    m_pModule = new CKelVamoraModule(this, m_pDirectDraw, m_strProgramFolder + _T("UserData") + kPathSeparator);
    //    (arrives with the module's class)
}

void CVamoraView::OnDestroy() {
    CView::OnDestroy();
    // Fixed order: the module, the display object it draws through, then the kiosk guard.
    ASSERT(m_pModule == nullptr);  // the module's class arrives with the module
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
    if (m_pModule) {
        (void)nFlags;
        (void)point;
        // m_pModule->OnTap(nFlags, point.x, point.y);  (arrives with the module's class)
    }
}

void CVamoraView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    TRACE("CVamoraView::OnKeyDown: %d\n", static_cast<int>(nChar));
    CView::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CVamoraView::OnPaint() {
    CPaintDC dc(this);
    if (m_pModule) {
        // m_pModule->Paint();  (arrives with the module's class)
    }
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
