#include "app/AboutDlg.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(CAboutDlg::IDD) {}
CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

// The base handler is not called: the controls are laid out from the template that suits the
// screen, portrait or otherwise.
void CAboutDlg::OnSize(UINT, int, int) {
    if (!AfxIsDRAEnabled()) return;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const UINT idd = width < height ? IDD_ABOUTBOX : IDD_ABOUTBOX_WIDE;
    DRA::RelayoutDialog(AfxGetResourceHandle(), m_hWnd, MAKEINTRESOURCE(idd));
}
