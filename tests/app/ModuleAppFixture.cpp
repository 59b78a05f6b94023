/*
 * Helpers for tests that run the whole program. A test can run itself again in a child process,
 * inside a folder of content it makes. A RunningApp brings the program up on the platform layer
 * with a manual clock, and closes it while checking debug assertions. Small functions measure
 * drawn pixels, compare colours within a tolerance and find a start second whose random draw gives
 * a wanted order.
 */
#include "tests/app/ModuleAppFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "WindowsMobileLibraries/KelMath/WM_KelRandomGenerators.h"
#include "app/Vamora.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/device/device.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"

extern char** environ;

namespace apptest {

namespace fs = std::filesystem;

namespace {
constexpr const char* kChildFlag = "VAMORA_TEST_IN_OWN_FOLDER";
}  // namespace

// In the child, which the environment flag marks, it returns true so the test body runs there. In
// the parent it builds the folder, runs only this test in the child and returns false, so the
// caller skips its body and the child's result stands for it.
bool InOwnFolder(const std::function<void(const contenttest::ContentFolder&)>& make) {
    if (std::getenv(kChildFlag)) return true;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path dir = exe.parent_path() / ("own-folder-" + test + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const contenttest::ContentFolder content(dir / "UserData");
    make(content);
    const fs::path copy = dir / exe.filename();
    std::error_code linkError;
    // A hard link to the executable is tried first and a copy made when linking fails; either way
    // the program runs from the folder that holds the UserData just made.
    fs::create_hard_link(exe, copy, linkError);
    if (linkError) fs::copy_file(exe, copy);

    const std::string filter = "--gtest_filter=" + test;
    const std::string output = (dir / "output.txt").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildFlag) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string path = copy.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to output.txt and standard error is duplicated onto it, so
    // both reach the failure message.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = -1;
    // If the spawn fails, status stays -1, which WIFEXITED reads as not exited, so the test fails
    // with whatever output exists.
    if (spawned == 0) waitpid(pid, &status, 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the test in its own folder failed:\n" << text.str();
    // A skip in the child is a skip here too.
    if (passed && text.str().find("[  SKIPPED ]") != std::string::npos) {
        fs::remove_all(dir);
        // GTEST_SKIP returns from the function it is in and needs that function to return void, so
        // it runs inside a lambda whose only job is to mark the test skipped.
        [&] { GTEST_SKIP() << text.str(); }();
        return false;
    }
    fs::remove_all(dir);
    return false;
}

// The box is inclusive: its right and bottom are the last non-background column and row, while
// area's right and bottom are exclusive. With no ink at all, the box keeps its defaults.
Box Ink(const Screen& s, CRect area, std::uint32_t background) {
    Box b;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            if (s.At(x, y) == background) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    return b;
}

// Blue, green and red are compared byte by byte and the top byte is ignored: 0x00102030 and
// 0x00122031 are near at tolerance 2, differing by 1, 0 and 2.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// The assertion count is taken first. The environment and clock are set before the device starts
// and before InitInstance, so the program sees them from its first step with sound off.
RunningApp::RunningApp(std::int64_t startSecond, const char* screen, const char* backend)
    : m_assertionsAtStart(platform::AssertionFailures()) {
    setenv("VAMORA_BACKEND", backend, 1);
    setenv("VAMORA_SCREEN", screen, 1);
    setenv("VAMORA_SOUND", "off", 1);
    platform::UseManualClock().SetUnixSeconds(startSecond);
    platform::device::Start();
    platform::com::RegisterPlatformClasses();
    platform::sound::ClearRecord();
    EXPECT_TRUE(theApp.InitInstance());
    m_frame = AfxGetMainWnd();
    // view and module stay null when the main window is not a frame with a program view.
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_frame)) view = dynamic_cast<CVamoraView*>(frame->GetActiveView());
    module = view ? view->m_pModule : nullptr;
    Settle();
}

// A test that means to trip debug assertions sets assertionsExpected; otherwise any new one fails
// it.
RunningApp::~RunningApp() {
    const int assertions = platform::AssertionFailures();
    if (!assertionsExpected) {
        EXPECT_EQ(assertions, m_assertionsAtStart) << "debug assertions failed while it ran";
    }
    if (m_frame) {
        // Closing runs the message loop to its end, which must return 0 and leave no module
        // behind.
        m_frame->PostMessage(WM_CLOSE);
        EXPECT_EQ(theApp.Run(), 0);
        EXPECT_EQ(g_pModule, nullptr);
    }
    // Closing deletes the module before the display it draws through: no assertion fails.
    EXPECT_EQ(platform::AssertionFailures(), assertions);
    platform::device::Shutdown();
}

// Pumps until there is nothing left to pump or the view has no region waiting to be painted.
void RunningApp::Settle() {
    while (platform::PumpMessages() && view && GetUpdateRect(view->m_hWnd, nullptr, FALSE)) {
    }
}

void RunningApp::Tap(int x, int y) {
    platform::DeliverTap(POINT{x, y});
    // Sound times are measured from after the tap has been handled and drawn.
    Settle();
    MarkTime();
}

void RunningApp::MarkTime() { m_start = platform::GetClock().NowMs(); }

// Each name is cut to the part after the last slash, or kept whole when there is none, and each
// time is made relative to the last mark. The record is then emptied so the next call starts
// fresh.
Sounds RunningApp::TakeSounds() {
    Sounds out;
    for (const auto& r : platform::sound::Record())
        out.emplace_back(r.path.substr(r.path.find_last_of('/') + 1), r.timeMs - m_start);
    platform::sound::ClearRecord();
    return out;
}

// Tries each second upward from 1,700,000,000. It seeds the generator with the second times 10000,
// wrapped to 32 bits, then draws Uniform() times n, truncated, keeping only new values until n are
// drawn. The first second whose draw equals order is returned, so order must list 0 to n-1 once
// each for any match.
std::int64_t SecondGiving(const std::vector<int>& order) {
    const int n = static_cast<int>(order.size());
    for (std::int64_t t = 1'700'000'000;; ++t) {
        CKelRandomGenerator g;
        g.SetSeed(static_cast<std::int32_t>(static_cast<std::uint32_t>(t) * 10000u));
        std::vector<int> drawn;
        while (static_cast<int>(drawn.size()) < n) {
            const int k = static_cast<int>(g.Uniform() * n);
            if (std::find(drawn.begin(), drawn.end(), k) == drawn.end()) drawn.push_back(k);
        }
        if (drawn == order) return t;
    }
}

}  // namespace apptest
