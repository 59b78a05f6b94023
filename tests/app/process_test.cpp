// The built program as a whole: started headless, it presents its first frame, and SIGTERM
// closes it the orderly way (WM_CLOSE to the main window), ending with exit code 0.
#include <gtest/gtest.h>

#include "tests/support/XServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Polls a condition for up to the given real time: a separate process cannot share our clock.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(VamoraProcess, StartsHeadlessPresentsAFrameAndClosesOnSigterm) {
    const std::filesystem::path frames =
        std::filesystem::temp_directory_path() / ("vamora-frames-" + std::to_string(getpid()));
    std::filesystem::create_directories(frames);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("VAMORA_BACKEND", "headless", 1);
        setenv("VAMORA_FRAME_DIR", frames.c_str(), 1);
        execl(VAMORA_EXE, VAMORA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool presented = WaitFor([&] { return std::filesystem::exists(frames / "frame-000001.png"); },
                                   std::chrono::seconds(20));
    EXPECT_TRUE(presented);
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(frames);
}

// Runs the program with these variables set (a null value unsets one) until it ends by itself,
// and gives its exit status and what it wrote on stderr; one that does not end in the time is
// killed (status -1).
std::pair<int, std::string> RunToEnd(const std::vector<std::pair<const char*, const char*>>& env) {
    int err[2];
    if (pipe(err) != 0) return {-1, ""};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
        execl(VAMORA_EXE, VAMORA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(err[0]);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return {-1, text};
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(VamoraProcessOnHost, WithAWindowItWritesItsFramesWhereAskedAndNothingElse) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed for the window back end";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vamora-home-" + std::to_string(getpid()));
    const std::filesystem::path home = root / "home";
    const std::filesystem::path frames = root / "frames";
    const std::filesystem::path runtime = root / "runtime";
    for (const auto& p : {home, frames, runtime}) std::filesystem::create_directories(p);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("VAMORA_BACKEND", "window", 1);
        setenv("VAMORA_FRAME_DIR", frames.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("WAYLAND_DISPLAY");
        execl(VAMORA_EXE, VAMORA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool presented = WaitFor([&] { return std::filesystem::exists(frames / "frame-000001.png"); },
                                   std::chrono::seconds(20));
    EXPECT_TRUE(presented);
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) written.push_back(entry.path());
    EXPECT_TRUE(written.empty()) << "first of " << written.size() << ": " << (written.empty() ? "" : written[0]);
    std::filesystem::remove_all(root);
}

TEST(VamoraProcess, ASettingThatIsNotUnderstoodStopsItWithOneLine) {
    struct Row {
        const char* name;
        const char* value;
        const char* accepted;
    };
    const Row rows[] = {
        {"VAMORA_SCREEN", "800x600x", "WxH with both from 1 to 16384"},
        {"VAMORA_SCREEN", "0x0", "WxH with both from 1 to 16384"},
        {"VAMORA_SCREEN", "100000x100000", "WxH with both from 1 to 16384"},
        {"VAMORA_SCREEN", "-5x10", "WxH with both from 1 to 16384"},
        {"VAMORA_SCREEN", "abc", "WxH with both from 1 to 16384"},
        {"VAMORA_BACKEND", "sdl", "window or headless"},
        {"VAMORA_KIOSK", "maybe", "1 or 0"},
        {"VAMORA_SOUND", "loud", "off or on"},
        {"VAMORA_FRAME_DIR", "/nonexistent/frames", "a folder that exists and can be written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.value);
        const auto [status, err] = RunToEnd({{"VAMORA_BACKEND", "headless"}, {row.name, row.value}});
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err.rfind("Vamora: " + std::string(row.name) + "=" + row.value + " is not understood: ", 0), 0u) << err;
        EXPECT_NE(err.find(row.accepted), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(VamoraProcess, AWindowAskedForWithoutADisplayIsSaidAndEndsIt) {
    const auto [status, err] =
        RunToEnd({{"VAMORA_BACKEND", "window"}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Vamora: VAMORA_BACKEND=window, but no window could be opened on the host display (neither DISPLAY "
                   "nor WAYLAND_DISPLAY is set); stopping\n");
}

// On host: the host's display client libraries are loaded, whose allocations outlive the exit.
TEST(VamoraProcessOnHost, AWindowAskedForOnADisplayThatIsNotThereIsSaidAndEndsIt) {
    const auto [status, err] =
        RunToEnd({{"VAMORA_BACKEND", "window"}, {"DISPLAY", ":99999"}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Vamora: VAMORA_BACKEND=window, but no window could be opened"), std::string::npos) << err;
}

}  // namespace
