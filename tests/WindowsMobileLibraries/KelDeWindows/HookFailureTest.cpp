/*
 * Runs the guard program as a child process through popen, with an environment prefix, and checks
 * its exit code and merged output. RunGuardProcess gives -1 when the pipe cannot open or the child
 * did not exit normally. With VAMORA_NO_HOOK_ENTRIES=1 the child must print the hook message and
 * exit 1 before "guard constructed" appears.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProcessRun {
    int exitCode;
    std::string output;
};

ProcessRun RunGuardProcess(const std::string& environment) {
    // KIOSK_HOOKFAIL_EXE is a string literal joined at compile time; 2>&1 merges stderr into what
    // is read.
    const std::string command = environment + " VAMORA_BACKEND=headless " KIOSK_HOOKFAIL_EXE " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}};
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(KelDeWindowsHookFailure, WithoutTheHookEntriesTheProgramSaysSoAndEndsWithCode1) {
    struct Row {
        const char* environment;
        int exitCode;
        bool message;
    };
    for (const Row& row : {Row{"VAMORA_NO_HOOK_ENTRIES=1", 1, true}, Row{"VAMORA_NO_HOOK_ENTRIES=0", 0, false}}) {
        SCOPED_TRACE(row.environment);
        const ProcessRun run = RunGuardProcess(row.environment);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        EXPECT_EQ(run.output.find("Couldn't intall hook...Terminating") != std::string::npos, row.message)
            << run.output;
        EXPECT_EQ(run.output.find("guard constructed") != std::string::npos, !row.message) << run.output;
    }
}

}  // namespace
