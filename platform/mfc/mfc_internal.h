// Framework internals shared between its sources.
#pragma once

namespace platform::mfc {
// Drops the calling thread's temporary window wrappers (at idle time of a message loop).
void DeleteTempMap();
// Registers the dialog control classes (static, button, edit, list box, combo box).
void RegisterControlClasses();
}  // namespace platform::mfc

#include "platform/win/win.h"

namespace platform::mfc {
// A thread message to the user-interface thread asking the main window to close (sent when the
// process is asked to terminate).
constexpr UINT kCloseRequest = WM_USER + 0x3F00;
}  // namespace platform::mfc
