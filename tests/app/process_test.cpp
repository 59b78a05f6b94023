// The built program as a whole: started headless, it presents its first frame, and SIGTERM
// closes it the orderly way (WM_CLOSE to the main window), ending with exit code 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

}  // namespace
