// The built program in a process of its own, as a whole-program test runs it. Real time is waited
// on here: a separate process cannot share the test's clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// Polls a condition for up to the given real time; the last look is after the time is up.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Variables set for the program; a null value unsets one.
using ProgramEnvironment = std::vector<std::pair<const char*, const char*>>;

struct FirstFrameRun {
    bool presented = false;  // frame-000001.png was written in time
    bool ended = false;      // it ended in time after SIGTERM (else it was killed)
    int status = -1;         // its exit code, or -1 when it did not end by itself with one
    std::string said;        // what it wrote on stderr
};

// How the process is started besides its variables.
struct ProgramLimits {
    std::size_t dataBytes = 0;  // RLIMIT_DATA (heap and private mappings), 0 for none
    bool stderrGone = false;    // its stderr is a pipe whose reader has gone (said stays empty)
};

// Starts the program with its frames written to frameDir and these variables, waits up to
// frameLimit for its first frame, then ends it with SIGTERM and waits up to endLimit for it to
// close, killing it after that.
FirstFrameRun RunToFirstFrame(const std::filesystem::path& executable, const std::filesystem::path& frameDir,
                              const ProgramEnvironment& env, std::chrono::milliseconds frameLimit,
                              std::chrono::milliseconds endLimit, const ProgramLimits& limits = {});

struct EndRun {
    int status = -1;   // its exit code, or -1 when it did not end by itself in time (then killed)
    std::string said;  // what it wrote on stderr
};

// Runs the program with these variables until it ends by itself, for up to 20 s after its stderr
// closes.
EndRun RunToEnd(const std::filesystem::path& executable, const ProgramEnvironment& env);

}  // namespace testsupport
