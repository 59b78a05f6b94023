// The private window messages posted to the view.
#pragma once

#include "platform/win/win.h"

// A hardware key report from the kiosk guard's hook: wParam the virtual-key code, lParam 1 when
// the key went down and 0 when it went up.
constexpr UINT WM_HARDBUTTON = WM_USER + 176;  // 1200
// A redraw request from the suggestion module; wParam and lParam 0.
constexpr UINT WM_REDRAW = WM_USER + 177;  // 1201
// The kiosk guard's watch key has been held long enough; the view leaves it to default processing.
constexpr UINT WM_KEYHELD = WM_USER + 180;  // 1204
// From the content watch (its own thread or a build it finished): wParam 0 the content folder
// changed, 1 a new content finished building in the background.
constexpr UINT WM_CONTENT = WM_USER + 181;  // 1205
