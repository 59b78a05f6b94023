/*
 * Runs the built program as a child process and watches it in real time. Start forks with stderr
 * sent into a pipe, and in the child it sets the variables and any data limit before exec.
 * RunToFirstFrame reads stderr on a thread while it waits for the first frame file, then sends
 * SIGTERM and reaps the program. RunToEnd reads stderr to its end on the calling thread before
 * reaping.
 */
#include "tests/support/ProgramProcess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

namespace {

// Forks the program with its stderr into a pipe whose reading end is errFd; -1 when it cannot.
pid_t Start(const std::filesystem::path& executable, const ProgramEnvironment& env, int& errFd,
            const ProgramLimits& limits = {}) {
    // Both pipe ends are closed again if fork fails, so a failed start leaves no descriptor
    // behind.
    int err[2];
    if (pipe(err) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(err[0]);
        close(err[1]);
        return -1;
    }
    if (pid == 0) {
        // The child's stderr becomes the write end of the pipe. Both original descriptors are
        // closed, so the parent's reader sees end of file once the program's copies are gone.
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        // A null value unsets a variable, so the program can be run without one that the test
        // process itself has; variables are applied in order and later ones overwrite earlier
        // ones.
        for (const auto& [name, value] : env) value ? setenv(name, value, 1) : unsetenv(name);
        if (limits.dataBytes > 0) {
            const rlimit data{limits.dataBytes, limits.dataBytes};
            setrlimit(RLIMIT_DATA, &data);
        }
        // The program runs with its path as its only argument. If exec fails, the child leaves
        // with 127 through _exit, which skips the parent's atexit handlers.
        execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close its own write end, or read would never reach end of file.
    close(err[1]);
    errFd = err[0];
    return pid;
}

void ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
}

// Waits up to limit for the program to end; kills it after that. True when it ended in time.
bool Reap(pid_t pid, std::chrono::milliseconds limit, int& status) {
    // WNOHANG polls without blocking. When time runs out the program is killed and then waited
    // for, so no zombie is left.
    if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

}  // namespace

FirstFrameRun RunToFirstFrame(const std::filesystem::path& executable, const std::filesystem::path& frameDir,
                              const ProgramEnvironment& env, std::chrono::milliseconds frameLimit,
                              std::chrono::milliseconds endLimit, const ProgramLimits& limits) {
    FirstFrameRun run;
    // VAMORA_FRAME_DIR is placed first, so a variable of the same name in env is set after it and
    // wins.
    ProgramEnvironment all = {{"VAMORA_FRAME_DIR", frameDir.c_str()}};
    all.insert(all.end(), env.begin(), env.end());
    int errFd = -1;
    const pid_t pid = Start(executable, all, errFd, limits);
    if (pid < 0) return run;
    // Closing the only read end before the program writes leaves its stderr a pipe with no reader,
    // and said stays empty.
    if (limits.stderrGone) {
        close(errFd);
        errFd = -1;
    }
    // A separate reader keeps the pipe drained, so a program that writes a lot on stderr cannot
    // block on a full pipe while the frame is awaited.
    std::thread reader([&] {
        if (errFd >= 0) ReadAll(errFd, run.said);
    });
    // Only the existence of frame-000001.png is checked, on real time.
    run.presented = WaitFor([&] { return std::filesystem::exists(frameDir / "frame-000001.png"); }, frameLimit);
    // SIGTERM is sent whether or not the frame came.
    kill(pid, SIGTERM);
    int status = 0;
    run.ended = Reap(pid, endLimit, status);
    // The join comes after reaping: the program has ended by then, its end of the pipe is closed,
    // and ReadAll returns.
    reader.join();
    if (errFd >= 0) close(errFd);
    // The status stays -1 when the program was killed or ended by a signal.
    if (run.ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

EndRun RunToEnd(const std::filesystem::path& executable, const ProgramEnvironment& env) {
    EndRun run;
    int errFd = -1;
    const pid_t pid = Start(executable, env, errFd);
    if (pid < 0) return run;
    // stderr is read to its end first, so the 20 s limit starts only once the program has closed
    // its stderr.
    ReadAll(errFd, run.said);
    close(errFd);
    int status = 0;
    if (Reap(pid, std::chrono::seconds(20), status) && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace testsupport
