// The one view: owner of the program's working objects and router of the window's messages.
#pragma once

#include "app/VamoraDoc.h"
#include "app/VamoraMessages.h"
#include "platform/mfc/afxwin.h"

class CKelContentWatch;
class CKelDeWindows;
class CKelDirectDrawGraphics;
class CKelVamoraModule;

class CVamoraView : public CView {
    DECLARE_DYNCREATE(CVamoraView)
public:
    CVamoraView();
    ~CVamoraView() override;

    CVamoraDoc* GetDocument() const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;

    void OnDestroy();
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnPaint();
    void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    LRESULT OnMessageRedraw(WPARAM wParam, LPARAM lParam);
    LRESULT OnMessageHardButton(WPARAM wParam, LPARAM lParam);
    LRESULT OnHotKey(WPARAM wParam, LPARAM lParam);
    LRESULT OnMessageContent(WPARAM wParam, LPARAM lParam);

    CString m_strProgramFolder;
    CKelDeWindows* m_pDeWindows;
    CKelDirectDrawGraphics* m_pDirectDraw;
    CKelVamoraModule* m_pModule;
    // Watches the content folder and makes a new content ready in the background.
    CKelContentWatch* m_pContentWatch = nullptr;

private:
    // A new content made ready takes the shown one's place, on the title screen only.
    void SwitchContent();
    // The working objects are made by the first initial update only; a second one keeps them.
    bool m_bInitialUpdateDone = false;

protected:
    DECLARE_MESSAGE_MAP()
};
