// The About box; its controls follow the screen's orientation.
#pragma once

#include "app/resource.h"
#include "platform/mfc/afxwin.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;
    enum { IDD = IDD_ABOUTBOX };

    void OnSize(UINT nType, int cx, int cy);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
};
