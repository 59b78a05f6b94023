// The shell's full-screen call: hides or shows the emulated task bar and input-panel button.
// It only shows or hides those two windows, which never waits for another thread, so the
// kiosk guard's watch thread may call it while the user-interface thread is blocked.
// Not provided: resizing the caller's window (the caller covers the screen itself) and any
// failure result; the window argument is not examined.
#include "platform/shell/shell.h"
#include "platform/win/win.h"

namespace {
void ShowOrHide(HWND window, DWORD state, DWORD showFlag, DWORD hideFlag) {
    if (!window) return;
    if (state & hideFlag) {
        ShowWindow(window, SW_HIDE);
    } else if (state & showFlag) {
        ShowWindow(window, SW_SHOW);
    }
}
}  // namespace

BOOL SHFullScreen(HWND, DWORD state) {
    ShowOrHide(platform::shell::TaskBarWindow(), state, SHFS_SHOWTASKBAR, SHFS_HIDETASKBAR);
    ShowOrHide(platform::shell::InputPanelButton(), state, SHFS_SHOWSIPBUTTON, SHFS_HIDESIPBUTTON);
    return TRUE;
}
