// For tests of the window back end on a private X server (XServer.h): a pump that waits on real
// time for the host, and a reader of a host window's pixels as the X server holds them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/win/win.h"
#include "tests/support/ScreenPixels.h"

namespace testsupport {

// Pumps the device's loop until the condition holds, at most a few real seconds: the host
// server and its input run on real time.
template <typename F>
bool PumpUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        platform::PumpMessages();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the viewable top-level window with the title from the X server, as 0x00RRGGBB pixels;
// nothing when there is no such window (yet).
class HostWindowReader {
public:
    explicit HostWindowReader(const std::string& display);
    ~HostWindowReader();
    HostWindowReader(const HostWindowReader&) = delete;
    HostWindowReader& operator=(const HostWindowReader&) = delete;

    std::optional<Pixels> Read(const char* title);

private:
    void* m_display;  // the X11 Display, kept out of this header: X11 defines short macro names
};

}  // namespace testsupport
