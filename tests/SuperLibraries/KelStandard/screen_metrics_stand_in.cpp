// The window system's screen metrics for these tests: an odd size, so that a report that did not
// ask for it would show.
#include "platform/win/win.h"

int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN) return 321;
    if (index == SM_CYSCREEN) return 654;
    return 0;
}
