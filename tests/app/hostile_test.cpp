// The built program on each family of hostile content, headless: it starts, presents its first
// frame, says in a line what it could not use, repeats no line, writes no file beside it or under
// HOME, and closes the orderly way on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "tests/support/images/hostile_content.h"

namespace testsupport {
void PrintTo(const HostileFamily& family, std::ostream* out) { *out << family.name; }
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;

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

// Every path under a folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::file_status status = it->symlink_status();
        const bool regular = fs::is_regular_file(status);
        std::error_code e;
        out[it->path().string()] = {regular ? it->file_size(e) : 0, fs::is_symlink(status) ? fs::file_time_type{} : it->last_write_time(e)};
    }
    return out;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

class HostileContent : public testing::TestWithParam<testsupport::HostileFamily> {};

TEST_P(HostileContent, ShowsWhatItCanSaysWhatItRefusedAndWritesNothing) {
    const testsupport::HostileFamily& family = GetParam();
    const fs::path root = fs::temp_directory_path() / ("vamora-hostile-" + std::to_string(getpid()));
    const fs::path program = root / "program";
    const fs::path home = root / "home";
    const fs::path frames = root / "frames";
    fs::remove_all(root);
    ASSERT_TRUE(testsupport::MakeHostileContent(family.name, program));
    fs::create_directories(home);
    fs::create_directories(frames);
    // The executable beside its content, as the program finds its folder from its own path.
    std::error_code linked;
    fs::create_hard_link(VAMORA_EXE, program / "vamora", linked);
    if (linked) fs::copy_file(VAMORA_EXE, program / "vamora");
    const auto before = Snapshot(program);

    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        setenv("VAMORA_BACKEND", "headless", 1);
        setenv("VAMORA_FRAME_DIR", frames.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        execl((program / "vamora").c_str(), "vamora", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string said;
    std::thread reader([&] { said = ReadAll(err[0]); });
    const bool presented =
        WaitFor([&] { return fs::exists(frames / "frame-000001.png"); }, std::chrono::seconds(60));
    EXPECT_TRUE(presented) << "no frame";
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    reader.join();
    close(err[0]);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_NE(said.find(family.says), std::string::npos) << said.substr(0, 4000);
    EXPECT_EQ(said.find("assertion failed"), std::string::npos);
    std::set<std::string> lines;
    for (std::size_t at = said.find("Vamora: "); at != std::string::npos; at = said.find("Vamora: ", at + 1)) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        EXPECT_TRUE(lines.insert(line).second) << "said twice: " << line;
    }
    EXPECT_NE(said.find(" activit"), std::string::npos) << "no summary";
    fs::remove(program / "vamora");
    auto after = Snapshot(program);
    after.erase((program / "vamora").string());
    auto expected = before;
    expected.erase((program / "vamora").string());
    EXPECT_EQ(after, expected) << "files beside the program changed";
    EXPECT_TRUE(fs::is_empty(home)) << "a file under HOME";
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Families, HostileContent, testing::ValuesIn(testsupport::HostileFamilies()),
                         [](const testing::TestParamInfo<testsupport::HostileFamily>& param) {
                             std::string name;
                             for (char c : param.param.name) name += c == '-' ? '_' : c;
                             return name;
                         });

}  // namespace
