// For tests of the window back end: a private Xvfb server, a pump that waits on real time for
// the host (the X server runs on it), and a reader of the host window's pixels as the X server
// holds them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win.h"

extern char** environ;

namespace hosttest {

inline bool OnPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class XServer {
public:
    bool Start() {
        namespace fs = std::filesystem;
        for (int n = 90; n < 140; ++n) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            m_display = ":" + std::to_string(n);
            std::vector<std::string> args = {"Xvfb", m_display, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return false;
        }
        return false;
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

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

// The pixels of a host window as 0x00RRGGBB, row after row.
struct HostImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Reads the viewable top-level window with the title from the X server; nothing when there is
// no such window (yet).
class HostWindowReader {
public:
    explicit HostWindowReader(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a vanished window is no crash
    }
    ~HostWindowReader() {
        if (m_display) XCloseDisplay(m_display);
    }
    HostWindowReader(const HostWindowReader&) = delete;
    HostWindowReader& operator=(const HostWindowReader&) = delete;

    std::optional<HostImage> Read(const char* title) {
        if (!m_display) return std::nullopt;
        const Window w = Find(DefaultRootWindow(m_display), title);
        XWindowAttributes a{};
        if (!w || !XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable) return std::nullopt;
        XImage* image = XGetImage(m_display, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        HostImage out;
        out.width = a.width;
        out.height = a.height;
        out.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                out.pixels[static_cast<std::size_t>(y * a.width + x)] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFF;
        XDestroyImage(image);
        return out;
    }

private:
    Window Find(Window at, const char* title) {
        char* name = nullptr;
        if (XFetchName(m_display, at, &name) && name) {
            const bool match = std::strcmp(name, title) == 0;
            XFree(name);
            if (match) return at;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, at, &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], title);
        if (children) XFree(children);
        return found;
    }

    Display* m_display;
};

}  // namespace hosttest
