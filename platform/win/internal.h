// Joints between the window system and the services around it (the keyboard hook chain, the
// device's back ends, the shell). Nothing here is part of the handheld's API; programs never
// include this header.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/wintypes.h"

namespace platform::detail {

// A thread message (hwnd null) that carries one key event to the thread that runs the hook
// chain: wParam is the virtual-key code, lParam is non-zero for a key going down. Dispatching it
// calls RunKeyEvent. The number lies below WM_APP and far above the program's own messages.
constexpr UINT kMsgKeyEvent = 0x7F00;

// Runs one key event through the hook chain on the calling thread (defined with the hooks).
void RunKeyEvent(DWORD vk, bool down);

// The user-interface thread: the one that started the device, or else the first thread that
// made a window or a message queue.
DWORD UiThreadId();
void SetUiThreadId(DWORD threadId);

// The back end's share of the user-interface thread's message loop. pump takes the host's
// pending events and turns them into device input; wait blocks for at most ms until a host event
// or wake(); wake may be called from any thread. All three are optional.
struct HostLoop {
    void (*pump)() = nullptr;
    void (*wait)(std::uint32_t ms) = nullptr;
    void (*wake)() = nullptr;
    // Asked to keep the host keyboard for the device (true) or let it go, while any keyboard
    // hook is installed; a back end without a host leaves it null.
    void (*holdKeyboard)(bool on) = nullptr;
};
void SetHostLoop(const HostLoop& loop);
void HoldHostKeyboard(bool on);

// A modal message box shown by the back end; returns the button pressed. Null: the headless
// behaviour (one line on stderr, IDOK at once).
using MessageBoxHandler = int (*)(const std::string& caption, const std::string& text);
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace platform::detail
