// A private virtual X server (Xvfb) for the tests that drive the real window back end. The
// server chooses a free display number itself and reports it once it accepts connections, so
// tests running side by side never race for a number. While it runs DISPLAY names it; the
// destructor stops it and puts DISPLAY back as it was.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace testsupport {

// Whether a program of that name is on PATH (Xvfb, xdotool): tests skip when one is missing.
bool OnPath(const std::string& tool);
// What a shell command writes on its standard output (xdotool's answers about the server's
// windows); empty when it cannot be run.
std::string CommandOutput(const std::string& command);

class XServer {
public:
    explicit XServer(int width = 640, int height = 480);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server and waits (real time, at most 10 s: the server is not ours to drive)
    // until it is ready; then sets DISPLAY. False when it could not be started.
    bool Start();
    bool IsRunning() const { return m_pid > 0; }
    // ":N" once started, empty before.
    const std::string& Display() const { return m_display; }

private:
    void Stop();

    int m_width;
    int m_height;
    pid_t m_pid = 0;
    std::string m_display;
    std::optional<std::string> m_previousDisplay;
};

}  // namespace testsupport
