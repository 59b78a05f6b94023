/*
 * Runs the whole program inside a test. InOwnFolder reruns the current gtest test in a child
 * process started from a hard link (or a copy) of the test executable, placed beside a freshly
 * made UserData; an environment flag tells the child that it is the copy. RunningApp starts the
 * device on a manual clock, initialises the application, reaches the view and its module through
 * the main frame, and settles pending paints. Its destructor closes the frame through the message
 * loop and checks the debug assertion count. Tap and MarkTime set the mark from which TakeSounds
 * times sounds.
 */
#include "tests/support/ModuleAppFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "app/Vamora.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/core/settings.h"
#include "platform/device/device.h"
#include "platform/sound/sound.h"
#include "platform/win/win.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {
// This variable is set only in the child's environment, so finding it is how a process knows it is
// the copy.
constexpr const char* kChildFlag = "VAMORA_TEST_IN_OWN_FOLDER";
}  // namespace

bool InOwnFolder(const std::function<void(const ContentFolder&)>& make) {
    // In the child the test body goes on. The parent always returns false, so it never runs the
    // body itself.
    if (std::getenv(kChildFlag)) return true;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    // The pid keeps concurrent runs of the same test apart, for example
    // own-folder-Suite.Name-4242. Anything left in that folder by an earlier run is removed first.
    const fs::path dir = exe.parent_path() / ("own-folder-" + test + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const ContentFolder content(dir / "UserData");
    make(content);
    const fs::path copy = dir / exe.filename();
    std::error_code linkError;
    // A hard link fails across file systems, so a copy is made instead. That copy throws if it
    // fails too.
    fs::create_hard_link(exe, copy, linkError);
    if (linkError) fs::copy_file(exe, copy);

    // The child runs only this one test. Its stdout and stderr both go to output.txt, so its
    // report can be shown here and searched for a skip.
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
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = -1;
    // The parent waits only when the spawn succeeded. Otherwise status stays -1, and the EXPECT_EQ
    // above has already reported the failure.
    if (spawned == 0) waitpid(pid, &status, 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(passed) << "the test in its own folder failed:\n" << text.str();
    // A skip in the child is a skip here too.
    if (passed && text.str().find("[  SKIPPED ]") != std::string::npos) {
        fs::remove_all(dir);
        // GTEST_SKIP returns from the function it is written in. Wrapping it in a lambda records
        // the skip for this test while InOwnFolder still goes on to return false.
        [&] { GTEST_SKIP() << text.str(); }();
        return false;
    }
    fs::remove_all(dir);
    return false;
}

RunningApp::RunningApp(std::int64_t startSecond, const char* screen, const char* backend)
    : m_assertionsAtStart(platform::AssertionFailures()) {
    platform::UseManualClock().SetUnixSeconds(startSecond);
    platform::device::Options options;
    options.backend = backend;
    // A screen string that cannot be parsed leaves width and height at 0; for example, "480x640"
    // gives width 480 and height 640.
    std::tie(options.width, options.height) = platform::settings::ParseSize(screen).value_or(std::pair{0, 0});
    options.sound = false;
    platform::device::Start(options);
    platform::com::RegisterPlatformClasses();
    platform::sound::ClearRecord();
    EXPECT_TRUE(theApp.InitInstance());
    m_frame = AfxGetMainWnd();
    // If there is no main frame, or it is not a CFrameWnd, view and module stay null and Settle
    // stops after a single pump.
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_frame)) view = dynamic_cast<CVamoraView*>(frame->GetActiveView());
    module = view ? view->m_pModule : nullptr;
    Settle();
}

RunningApp::~RunningApp() {
    const int assertions = platform::AssertionFailures();
    if (!assertionsExpected) {
        EXPECT_EQ(assertions, m_assertionsAtStart) << "debug assertions failed while it ran";
    }
    // Posting WM_CLOSE and then running the loop closes the program as a user would. A return of 0
    // and g_pModule back at null show that the close went all the way through.
    if (m_frame) {
        m_frame->PostMessage(WM_CLOSE);
        EXPECT_EQ(theApp.Run(), 0);
        EXPECT_EQ(g_pModule, nullptr);
    }
    // Closing deletes the module before the display it draws through: no assertion fails.
    EXPECT_EQ(platform::AssertionFailures(), assertions);
    // The device is shut down last, after the program that drew on it has closed.
    platform::device::Shutdown();
}

void RunningApp::Settle() {
    // Pumps until PumpMessages returns false or the view has no region left to paint, so the loop
    // ends only once any pending paint has been dispatched.
    while (platform::PumpMessages() && view && GetUpdateRect(view->m_hWnd, nullptr, FALSE)) {
    }
}

void RunningApp::Tap(int x, int y) {
    // The mark is set after settling, so sound times count from the point where the tap's effects
    // have been dispatched.
    platform::DeliverTap(POINT{x, y});
    Settle();
    MarkTime();
}

void RunningApp::MarkTime() { m_start = platform::GetClock().NowMs(); }

}  // namespace testsupport
