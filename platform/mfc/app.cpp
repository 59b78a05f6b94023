// The application object, its message loop, the message box and device-context wrappers.
#include <atomic>
#include <new>

#include "platform/core/notice.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/mfc_internal.h"

namespace {
std::atomic<CWinApp*> g_pApp{nullptr};
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    if (lpszAppName) m_pszAppName = lpszAppName;
    g_pApp.store(this);
}

CWinApp::~CWinApp() {
    for (CDocTemplate* t : m_templates) delete t;
    m_templates.clear();
    CWinApp* self = this;
    g_pApp.compare_exchange_strong(self, nullptr);
}

CWinApp* AfxGetApp() { return g_pApp.load(); }

CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    CWinApp* app = AfxGetApp();
    return app && app->m_hInstance ? app->m_hInstance : ::GetModuleInstance();
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

namespace {

void NotEnoughMemoryForMessage() {
    try {
        platform::notice::Say("there is not enough memory for everything the program does: some of it is left out");
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

int CWinApp::Run() {
    // Without a main window there is nothing to run for.
    if (!m_pMainWnd) return ExitInstance();
    MSG msg{};
    while (::GetMessageW(&msg, nullptr, 0, 0)) {
        if (!msg.hwnd && msg.message == platform::mfc::kCloseRequest) {
            if (m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
            continue;
        }
        try {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        } catch (const std::bad_alloc&) {
            // Short of memory a message is dropped (a paint, a tap) and the program goes on: a
            // kiosk that ended would be started again into the same shortage.
            NotEnoughMemoryForMessage();
        }
        MSG next{};
        if (!::PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE)) platform::mfc::DeleteTempMap();
    }
    m_nExitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
}

int CWinApp::ExitInstance() { return m_nExitCode; }

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    // Recorded only: the program stores no settings.
    m_pszRegistryKey = lpszRegistryKey;
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    if (pTemplate) m_templates.push_back(pTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    rCmdInfo.m_nShellCommand = CCommandLineInfo::FileNew;
    rCmdInfo.m_strFileName.Empty();
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
        return FALSE;
    case CCommandLineInfo::FileNothing:
        return TRUE;
    }
    return FALSE;
}

void CWinApp::OnFileNew() {
    if (m_templates.empty()) {
        TRACE("CWinApp::OnFileNew: no document template\n");
        return;
    }
    m_templates.front()->OpenDocumentFile(nullptr);
}

// There is no file dialog on this device.
void CWinApp::OnFileOpen() { TRACE("CWinApp::OnFileOpen: no file dialog\n"); }

// The device has no pointer to show: the count alone records whether the cursor would be up.
void CWinApp::DoWaitCursor(int nCode) {
    if (nCode > 0) {
        ++m_nWaitCursorCount;
    } else if (nCode < 0 && m_nWaitCursorCount > 0) {
        --m_nWaitCursorCount;
    }
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    CWinApp* app = AfxGetApp();
    CWnd* main = AfxGetMainWnd();
    return ::MessageBoxW(main ? main->m_hWnd : nullptr, lpszText, app ? app->m_pszAppName.GetString() : u"",
                         nType);
}

int AfxWinMain() {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = ::GetModuleInstance();
    if (app->m_pszAppName.IsEmpty()) AfxLoadString(AFX_IDS_APP_TITLE, app->m_pszAppName);
    if (!app->InitInstance()) {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

// ---- device contexts -------------------------------------------------------------------------
int CDC::GetTextFace(int nCount, LPTSTR lpszFacename) const { return ::GetTextFaceW(m_hDC, nCount, lpszFacename); }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

