// A tiny stand-in for the program's frame and view, made over the window API: a top-level frame
// whose one child, the view, fills its client area, and a record of the messages both receive.
#pragma once

#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/win/win.h"

namespace kiosktest {

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD tick;
    // The device's state when the message was handled.
    bool taskBarVisible;
    RECT frameRect;
    HWND foreground;
};

class KioskWindows {
public:
    // Fresh desktop of the given size with the shell's windows on it; frame and view made on the
    // calling thread, frame at (0, 0) over the whole screen and in front.
    KioskWindows(int screenWidth = 480, int screenHeight = 640);
    // On the desktop of a started device.
    struct OnDevice {};
    explicit KioskWindows(OnDevice);
    ~KioskWindows();

    HWND frame = nullptr;
    HWND view = nullptr;
    CWnd viewWnd;  // the guard's handle on the view
    std::vector<Received> received;

    // Another top-level window, brought in front.
    HWND MakeOther(LPCWSTR title);
    std::vector<Received> Of(UINT message) const;
    bool AnyKeyMessage() const;

private:
    void Make(int screenWidth, int screenHeight);
};

}  // namespace kiosktest
