// The built program on each family of hostile content, headless: it starts, presents its first
// frame, says in a line what it could not use, repeats no line, writes no file beside it or under
// HOME, and closes the orderly way on SIGTERM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ProgramProcess.h"
#include "tests/support/images/hostile_content.h"

namespace testsupport {
void PrintTo(const HostileFamily& family, std::ostream* out) { *out << family.name; }
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;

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

    const testsupport::FirstFrameRun run =
        testsupport::RunToFirstFrame(program / "vamora", frames, {{"VAMORA_BACKEND", "headless"}, {"HOME", home.c_str()}},
                                     std::chrono::seconds(family.large ? 600 : 60), std::chrono::seconds(30));
    EXPECT_TRUE(run.presented) << "no frame";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    const std::string& said = run.said;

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

// The large families in an executable of their own, HOSTILE_LARGE, with a longer time limit.
std::vector<testsupport::HostileFamily> Families() {
    std::vector<testsupport::HostileFamily> out;
    for (const auto& family : testsupport::HostileFamilies())
        if (family.large == (HOSTILE_LARGE != 0)) out.push_back(family);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Families, HostileContent, testing::ValuesIn(Families()),
                         [](const testing::TestParamInfo<testsupport::HostileFamily>& param) {
                             std::string name;
                             for (char c : param.param.name) name += c == '-' ? '_' : c;
                             return name;
                         });

// Phone photos that keep more than the memory a device allows: those that cannot get memory are
// named and skipped, the first frame is shown with what could be loaded, and SIGTERM closes it.
TEST(HostileContentShortOfMemory, ShowsWhatFitsAndNamesThePhotosThatDoNot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";
#endif
    const fs::path root = fs::temp_directory_path() / ("vamora-short-" + std::to_string(getpid()));
    const fs::path program = root / "program";
    const fs::path frames = root / "frames";
    fs::remove_all(root);
    ASSERT_TRUE(testsupport::MakeHostileContent("phone-photos", program));
    std::error_code linked;
    fs::create_hard_link(VAMORA_EXE, program / "vamora", linked);
    if (linked) fs::copy_file(VAMORA_EXE, program / "vamora");
    struct Row {
        const char* screen;
        std::size_t dataBytes;
    };
    const Row rows[] = {{"1920x1080", 256u << 20}, {"480x640", 32u << 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        fs::remove_all(frames);
        fs::create_directories(frames);
        const testsupport::FirstFrameRun run = testsupport::RunToFirstFrame(
            program / "vamora", frames, {{"VAMORA_BACKEND", "headless"}, {"VAMORA_SCREEN", row.screen}},
            std::chrono::seconds(120), std::chrono::seconds(30), {.dataBytes = row.dataBytes});
        EXPECT_TRUE(run.presented) << run.said.substr(0, 4000);
        EXPECT_EQ(run.status, 0) << run.said.substr(run.said.size() > 4000 ? run.said.size() - 4000 : 0);
        EXPECT_NE(run.said.find(": not shown: there is not enough memory for it\n"), std::string::npos);
        EXPECT_NE(run.said.find(" activities ("), std::string::npos) << "no summary";
        EXPECT_EQ(run.said.find("terminate called"), std::string::npos);
    }
    fs::remove_all(root);
}

}  // namespace
