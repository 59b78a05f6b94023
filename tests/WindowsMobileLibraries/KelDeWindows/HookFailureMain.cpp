// Builds a frame, a view and the kiosk guard, as the program does at start. Run by the tests as a
// process of its own: on a device without the hook entries the guard ends the process.
#include <cstdio>

#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "platform/core/clock.h"
#include "tests/WindowsMobileLibraries/KelDeWindows/KioskWindows.h"

int main() {
    platform::UseManualClock();
    kiosktest::KioskWindows windows;
    {
        CKelDeWindows guard(&windows.viewWnd);
        std::printf("guard constructed\n");
        std::fflush(stdout);
    }
    return 0;
}
