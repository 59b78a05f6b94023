/*
 * Starts and stops a private Xvfb and offers two helpers for tests that depend on outside tools.
 * Start spawns Xvfb with -displayfd on a pipe and reads the display number it writes. It then
 * points DISPLAY at that server, keeping the previous value. Stop, which the destructor also
 * calls, ends the server and restores DISPLAY. OnPath searches PATH itself, so a test can skip
 * before anything is spawned.
 */
#include "tests/support/XServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace testsupport {

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path || tool.empty()) return false;
    const std::string dirs = path;
    std::size_t start = 0;
    // Using <= lets a trailing colon yield one last empty entry, and an empty entry stands for the
    // current directory. With PATH "/usr/bin:", /usr/bin/tool is checked and then ./tool.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

XServer::XServer(int width, int height) : m_width(width), m_height(height) {}

XServer::~XServer() { Stop(); }

bool XServer::Start() {
    // A server that is already running is kept, and no new one is spawned.
    if (IsRunning()) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The server writes its display number to this descriptor once it accepts connections.
    const std::string screen = std::to_string(m_width) + "x" + std::to_string(m_height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child closes the read end. It keeps the inherited write end, whose number is on its
    // command line.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once. If the server exits without writing, the read below
    // then reaches end of file instead of waiting.
    close(fds[1]);
    if (spawned != 0) {
        m_pid = 0;
        close(fds[0]);
        return false;
    }

    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads one character at a time until a newline, end of file, an error, or 10 s with nothing
    // new. For example, "1\n" gives ":1".
    while (poll(&p, 1, 10'000) == 1) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // Without a number the server is stopped and reaped, and DISPLAY is left untouched.
    if (number.empty()) {
        Stop();
        return false;
    }
    m_display = ":" + number;
    // The old DISPLAY is saved before it is overwritten, so Stop can put it back.
    if (const char* previous = std::getenv("DISPLAY")) m_previousDisplay = previous;
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

void XServer::Stop() {
    // With no pid there is nothing to stop, so a second Stop or a Stop after a failed Start does
    // nothing.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Waiting reaps the server, so no zombie remains.
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    // DISPLAY is restored only when this server set it.
    if (!m_display.empty()) {
        if (m_previousDisplay) setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    m_display.clear();
    m_previousDisplay.reset();
}

}  // namespace testsupport
