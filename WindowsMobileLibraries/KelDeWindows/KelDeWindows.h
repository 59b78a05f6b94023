// The kiosk guard: keeps the program's main window over the whole screen with the task bar and
// the input-panel button hidden, takes every key event of the device through a low-level
// keyboard hook and reports it to the view, closes the main window when the watch key is held,
// and runs a watch thread that puts the full-screen state back whenever something disturbs it.
#pragma once

#include "SuperLibraries/KelMultiThreading/KelThreadManager.h"
#include "app/VamoraMessages.h"
#include "platform/core/cstring.h"
#include "platform/core/wintypes.h"
#include "platform/mfc/afxwin.h"
#include "platform/win/win.h"

class CKelDeWindows {
public:
    explicit CKelDeWindows(CWnd* pView);
    CKelDeWindows(int watchKey, int holdLimit, CWnd* pView);
    ~CKelDeWindows();
    CKelDeWindows(const CKelDeWindows&) = delete;
    CKelDeWindows& operator=(const CKelDeWindows&) = delete;

    void SetFullScreen(bool on);
    void ShellFullScreen(bool on);
    void CoverScreen();

    static int GetScreenWidth();
    static int GetScreenHeight();
    static CString GetDefaultFontName();

    static LRESULT KeyboardProc(int code, WPARAM wParam, LPARAM lParam);
    static void HoldTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
    static UINT TimingThread(LPVOID pParam);

    CWnd* m_pView;
    CKelThreadManager m_threads;
    int m_watchKey;
    int m_holdLimit;
    int m_repeatLimit;
    int m_screenWidth;
    int m_screenHeight;
    UINT m_timerId;
    int m_heldTicks;
    bool m_keyHeld;

    static CKelDeWindows* s_pGuard;
    static CString s_defaultFontName;

private:
    HWND MainWindow() const;
};

bool ActivateKeyboardHook(HINSTANCE hInstance, HOOKPROC proc);
bool DeactivateKeyboardHook();
