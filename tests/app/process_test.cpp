// The built program as a whole: started headless, it presents its first frame, and SIGTERM
// closes it the orderly way (WM_CLOSE to the main window), ending with exit code 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Golden.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/XServer.h"

namespace {

// Runs the program with these variables set (a null value unsets one) and its frames in a
// scratch folder until its first frame, then ends it with SIGTERM.
testsupport::FirstFrameRun RunToFirstFrame(const testsupport::ProgramEnvironment& env) {
    const std::filesystem::path frames =
        std::filesystem::temp_directory_path() / ("vamora-frames-" + std::to_string(getpid()));
    std::filesystem::create_directories(frames);
    testsupport::FirstFrameRun run =
        testsupport::RunToFirstFrame(VAMORA_EXE, frames, env, std::chrono::seconds(20), std::chrono::seconds(20));
    std::filesystem::remove_all(frames);
    return run;
}

// Headless when asked for, and when nothing was asked for and no display can be had: then with
// a line that says so.
TEST(VamoraProcess, StartsHeadlessPresentsAFrameAndClosesOnSigterm) {
    struct Row {
        const char* backend;
        const char* line;  // said on stderr, or null for no such line
    };
    const Row rows[] = {
        {"headless", nullptr},
        {nullptr, "Vamora: no host display could be opened; running headless (VAMORA_BACKEND=headless)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.backend ? row.backend : "none asked for");
        const testsupport::FirstFrameRun run = RunToFirstFrame({{"VAMORA_BACKEND", row.backend}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
        EXPECT_TRUE(run.presented);
        EXPECT_EQ(run.status, 0);
        if (row.line) {
            EXPECT_NE(run.said.find(row.line), std::string::npos) << run.said;
        } else {
            EXPECT_EQ(run.said.find("running headless"), std::string::npos) << run.said;
        }
    }
}

// A reader of stderr that has gone (`vamora 2>&1 | head -1`) ends nothing: the lines are lost,
// the program runs on.
TEST(VamoraProcess, AStderrWhoseReaderHasGoneDoesNotEndIt) {
    const std::filesystem::path frames =
        std::filesystem::temp_directory_path() / ("vamora-frames-gone-" + std::to_string(getpid()));
    std::filesystem::create_directories(frames);
    // Headless asked for by no setting: the program says so on stderr first thing.
    const testsupport::FirstFrameRun run =
        testsupport::RunToFirstFrame(VAMORA_EXE, frames, {{"VAMORA_BACKEND", nullptr}, {"DISPLAY", nullptr},
                                                          {"WAYLAND_DISPLAY", nullptr}},
                                     std::chrono::seconds(20), std::chrono::seconds(20), {.stderrGone = true});
    std::filesystem::remove_all(frames);
    EXPECT_TRUE(run.presented);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
}

// The first frame on the bundled sample content (the executable's own UserData), pixel for pixel:
// every architecture the program is built for draws the same title screen, as the one golden file
// is checked on each.
TEST(VamoraProcess, TheSampleContentsFirstFrameIsTheSameEverywhere) {
    const std::filesystem::path frames =
        std::filesystem::temp_directory_path() / ("vamora-frames-sample-" + std::to_string(getpid()));
    std::filesystem::create_directories(frames);
    // Generous: under an emulator (an arm64 build tested here) the start is many times slower.
    const testsupport::FirstFrameRun run = testsupport::RunToFirstFrame(
        VAMORA_EXE, frames, {{"VAMORA_BACKEND", "headless"}, {"VAMORA_SOUND", "off"}, {"VAMORA_SCREEN", nullptr},
                             {"VAMORA_ROTATE", nullptr}},
        std::chrono::seconds(120), std::chrono::seconds(60));
    testsupport::Pixels frame;
    const bool read = testsupport::ReadPng(frames / "frame-000001.png", frame);
    std::filesystem::remove_all(frames);
    ASSERT_TRUE(run.presented) << run.said;
    ASSERT_TRUE(read);
    EXPECT_EQ(run.status, 0) << run.said;
    testsupport::ExpectMatchesGolden("app/sample_first_frame", frame);
}

// Without any font the texts are gone from the screens: said in one line, once.
TEST(VamoraProcess, NoFontIsSaidOnce) {
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("vamora-no-fonts-" + std::to_string(getpid()) + ".conf");
    {
        std::ofstream out(config);
        out << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    }
    const testsupport::FirstFrameRun run =
        RunToFirstFrame({{"VAMORA_BACKEND", "headless"}, {"FONTCONFIG_FILE", config.c_str()}});
    std::filesystem::remove(config);
    EXPECT_TRUE(run.presented);
    EXPECT_EQ(run.status, 0);
    const std::string line = "Vamora: no font for the texts (Liberation Sans): fontconfig finds no font file; titles and "
                             "captions are not shown (install fonts-liberation)\n";
    const auto first = run.said.find(line);
    EXPECT_NE(first, std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("Vamora: no font", first + 1), std::string::npos) << run.said;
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
    const testsupport::FirstFrameRun run = testsupport::RunToFirstFrame(
        VAMORA_EXE, frames,
        {{"VAMORA_BACKEND", "window"}, {"HOME", home.c_str()}, {"XDG_RUNTIME_DIR", runtime.c_str()},
         {"XDG_CACHE_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
        std::chrono::seconds(20), std::chrono::seconds(20));
    EXPECT_TRUE(run.presented) << run.said;
    EXPECT_EQ(run.status, 0) << run.said;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) written.push_back(entry.path());
    EXPECT_TRUE(written.empty()) << "first of " << written.size() << ": " << (written.empty() ? "" : written[0]);
    std::filesystem::remove_all(root);
}

// The words of VAMORA_KIOSK, in any letter case, for both flags.
TEST(VamoraProcess, FlagsTakeTheirWordsInAnyCase) {
    const testsupport::ProgramEnvironment rows[] = {
        {{"VAMORA_SOUND", "OFF"}}, {{"VAMORA_SOUND", "No"}}, {{"VAMORA_SOUND", "TRUE"}}, {{"VAMORA_KIOSK", "Off"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row[0].first) + "=" + row[0].second);
        testsupport::ProgramEnvironment env = row;
        env.push_back({"VAMORA_BACKEND", "headless"});
        const testsupport::FirstFrameRun run = RunToFirstFrame(env);
        EXPECT_TRUE(run.presented) << run.said;
        EXPECT_EQ(run.status, 0) << run.said;
        EXPECT_EQ(run.said.find("not understood"), std::string::npos) << run.said;
    }
}

// The program has no options; it answers these two and starts nothing.
TEST(VamoraProcess, HelpAndVersionPrintAShortTextAndExitZero) {
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        FILE* p = popen((std::string("VAMORA_BACKEND=headless '") + VAMORA_EXE + "' " + word + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(said.rfind(std::string(word) == "--help" ? "usage: vamora\n" : "vamora ", 0), 0u) << said;
        EXPECT_EQ(said.find("Vamora:"), std::string::npos) << said;  // nothing started
    }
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
        {"VAMORA_ROTATE", "45", "0, 90, 180 or 270"},
        {"VAMORA_ROTATE", "-90", "0, 90, 180 or 270"},
        {"VAMORA_ROTATE", "090", "0, 90, 180 or 270"},
        {"VAMORA_FRAME_DIR", "/nonexistent/frames", "a folder that exists and can be written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.value);
        const auto [status, err] = testsupport::RunToEnd(VAMORA_EXE, {{"VAMORA_BACKEND", "headless"}, {row.name, row.value}});
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err.rfind("Vamora: " + std::string(row.name) + "=" + row.value + " is not understood: ", 0), 0u) << err;
        EXPECT_NE(err.find(row.accepted), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(VamoraProcess, AWindowAskedForWithoutADisplayIsSaidAndEndsIt) {
    const auto [status, err] =
        testsupport::RunToEnd(VAMORA_EXE, {{"VAMORA_BACKEND", "window"}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Vamora: VAMORA_BACKEND=window, but no window could be opened on the host display (neither DISPLAY "
                   "nor WAYLAND_DISPLAY is set); stopping\n");
}

// On host: the host's display client libraries are loaded, whose allocations outlive the exit.
TEST(VamoraProcessOnHost, AWindowAskedForOnADisplayThatIsNotThereIsSaidAndEndsIt) {
    const auto [status, err] =
        testsupport::RunToEnd(VAMORA_EXE, {{"VAMORA_BACKEND", "window"}, {"DISPLAY", ":99999"}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Vamora: VAMORA_BACKEND=window, but no window could be opened"), std::string::npos) << err;
}

}  // namespace
