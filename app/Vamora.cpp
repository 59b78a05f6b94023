/*
 * Sets up the application. The constructor registers the program's resource module. InitInstance
 * makes one single-document template that joins the document, frame and view classes, then lets
 * the command line create the first document and shows the main window. The About command opens
 * the modal About box.
 */
#include "app/Vamora.h"

#include <new>

#include "app/AboutDlg.h"
#include "app/MainFrm.h"
#include "app/VamoraDoc.h"
#include "app/VamoraResources.h"
#include "app/VamoraView.h"
#include "app/resource.h"
#include "platform/shell/shell.h"

BEGIN_MESSAGE_MAP(CVamoraApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CVamoraApp::OnAppAbout)
    ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
    ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
END_MESSAGE_MAP()

CVamoraApp::CVamoraApp() : CWinApp(nullptr) { platform::res::RegisterModule(&VamoraResources()); }

CVamoraApp::~CVamoraApp() = default;

CVamoraApp theApp;

BOOL CVamoraApp::InitInstance() {
    ShellStartupEntry9();

    SetRegistryKey(_T("Local AppWizard-Generated Applications"));

    // With nothrow, a failed allocation gives null, and InitInstance then returns FALSE, which
    // ends start-up before any window exists.
    CSingleDocTemplate* pDocTemplate = new (std::nothrow) CSingleDocTemplate(
        IDR_MAINFRAME, RUNTIME_CLASS(CVamoraDoc), RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CVamoraView));
    if (!pDocTemplate) return FALSE;
    AddDocTemplate(pDocTemplate);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo)) return FALSE;

    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}

void CVamoraApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
