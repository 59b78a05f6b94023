// The handheld shell: its task bar and input-panel button on the device screen, the full-screen
// call that hides or shows them, and the start-up entry that programs call once.
#pragma once

#include "platform/core/wintypes.h"

constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;

// Hides or shows the task bar and the input-panel button for the given window.
BOOL SHFullScreen(HWND hwnd, DWORD state);

// The shell library's start-up entry, imported by ordinal 9. It prepares nothing the program
// relies on; here it only makes sure the shell is up.
BOOL ShellStartupEntry9();

namespace platform::shell {
// Creates the emulated shell's windows on the device screen (called by the device at start).
void Start();
HWND TaskBarWindow();        // title "Task Bar", across the top of the screen
HWND InputPanelButton();     // title "Input Panel", at the bottom right of the screen
constexpr int kTaskBarHeight = 26;
}  // namespace platform::shell
