// The suggestion module: loads the content folder into three panels (the title photo, the
// activity series, the red bar), draws a random order of the activities once, and alternates
// between the title screen and one activity at a time, driven by taps and by one chain of timers
// that repeats the sounds.
#pragma once

#include "SuperLibraries/KelDirectDraw/KelPigs.h"
#include "platform/core/carray.h"
#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"
#include "platform/mfc/afxwin.h"

class CKelButtonPanel;
class CKelDirectDrawGraphics;

class CKelVamoraModule {
public:
    enum { STATE_TITLE = -1, STATE_SUGGESTION = 0 };

    CKelVamoraModule(CWnd* pView, CKelDirectDrawGraphics* pDirectDraw, CString strFolder);
    ~CKelVamoraModule();
    CKelVamoraModule(const CKelVamoraModule&) = delete;
    CKelVamoraModule& operator=(const CKelVamoraModule&) = delete;

    void OnTap(UINT nFlags, int x, int y);
    void Paint();

    CWnd* m_pView;
    CKelDirectDrawGraphics* m_pDirectDraw;
    CString m_strFolder;
    CKelButtonPanel* m_pTitlePanel;
    CKelButtonPanel* m_pSeriesPanel;
    CKelButtonPanel* m_pBarPanel;
    CKelPigs m_pigs;
    UINT m_nTimerID;
    int m_nState;
    int m_nCount;
    int m_nCurrent;
    bool m_bSound;
    int m_nLowerY;
    int m_nCaptionBaseY;
    CArray<int, int> m_arrOrder;

private:
    void DrawOrder();
};

// The module constructed last; the timer callback works on it.
extern CKelVamoraModule* g_pModule;

void TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
