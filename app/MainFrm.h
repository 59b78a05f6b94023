// The main frame: no menu bar, only the view inside.
#pragma once

#include "platform/mfc/afxwin.h"

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    int OnCreate(LPCREATESTRUCT lpCreateStruct);

protected:
    CCommandBar m_wndCommandBar;  // never created as a window
    DECLARE_MESSAGE_MAP()
};
