// The built program on each family of hostile content, headless: it starts, presents its first
// frame, says in a line what it could not use, repeats no line, writes no file beside it or under
// HOME, and closes the orderly way on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <functional>
#include <vector>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "tests/support/ContentFiles.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/images/hostile_content.h"

namespace testsupport {
// Google Test calls PrintTo to show a parameter in failure messages and test listings; printing
// only the family name keeps those readable instead of dumping the struct's bytes.
void PrintTo(const HostileFamily& family, std::ostream* out) { *out << family.name; }
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;

// Every path under a folder with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& root) {
    // Keyed by the full path string, so two snapshots compare equal only when they hold the same
    // paths with the same sizes and times.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    std::error_code error;
    // The walk stops quietly at the first error from opening or advancing the iterator. It does
    // not throw, and both snapshots of a test are taken the same way.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // symlink_status does not follow links, so a link to a device or a missing target is never
        // opened. Links get size 0 and a default time and are compared by presence only; folders
        // and other non-regular entries keep their write time.
        const fs::file_status status = it->symlink_status();
        const bool regular = fs::is_regular_file(status);
        // Failures of file_size or last_write_time go to this throwaway code and yield the
        // standard's error values, so an entry that cannot be read is recorded rather than ending
        // the snapshot.
        std::error_code e;
        out[it->path().string()] = {regular ? it->file_size(e) : 0, fs::is_symlink(status) ? fs::file_time_type{} : it->last_write_time(e)};
    }
    return out;
}

// Empty fixture, needed only so TEST_P can take a HostileFamily parameter.
class HostileContent : public testing::TestWithParam<testsupport::HostileFamily> {};

TEST_P(HostileContent, ShowsWhatItCanSaysWhatItRefusedAndWritesNothing) {
    const testsupport::HostileFamily& family = GetParam();
    // Including the pid keeps concurrent runs of the suite apart; remove_all clears anything left
    // by an earlier run that had the same pid.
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
    // A hard link avoids copying the executable but fails across file systems; the error code is
    // caught so the copy below can be used instead.
    fs::create_hard_link(VAMORA_EXE, program / "vamora", linked);
    if (linked) fs::copy_file(VAMORA_EXE, program / "vamora");
    // Taken after the executable is placed, so its entry is in before; it is erased from both maps
    // before they are compared.
    const auto before = Snapshot(program);

    // HOME is an empty folder of the test's own, so any file the program writes there is caught by
    // the is_empty check below. Large families get ten times the first time limit.
    const testsupport::FirstFrameRun run =
        testsupport::RunToFirstFrame(program / "vamora", frames, {{"VAMORA_BACKEND", "headless"}, {"HOME", home.c_str()}},
                                     std::chrono::seconds(family.large ? 600 : 60), std::chrono::seconds(30));
    EXPECT_TRUE(run.presented) << "no frame";
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    const std::string& said = run.said;

    // On failure only the first 4000 characters of the output are printed.
    EXPECT_NE(said.find(family.says), std::string::npos) << said.substr(0, 4000);
    EXPECT_EQ(said.find("assertion failed"), std::string::npos);
    std::set<std::string> lines;
    // Each "Vamora: " line runs to the next newline. If the last one has none, find returns npos,
    // npos - at is huge, and substr clamps it to the rest of the text.
    for (std::size_t at = said.find("Vamora: "); at != std::string::npos; at = said.find("Vamora: ", at + 1)) {
        const std::string line = said.substr(at, said.find('\n', at) - at);
        EXPECT_TRUE(lines.insert(line).second) << "said twice: " << line;
    }
    // " activit" matches both "activity" and "activities", so a summary of one activity counts
    // too.
    EXPECT_NE(said.find(" activit"), std::string::npos) << "no summary";
    // Removed before the second snapshot so the comparison covers only the content. The erase
    // after it is then a no-op kept for safety.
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
    // HOSTILE_LARGE is fixed when the test is compiled, so each test executable runs exactly one
    // half of the families.
    std::vector<testsupport::HostileFamily> out;
    for (const auto& family : testsupport::HostileFamilies())
        if (family.large == (HOSTILE_LARGE != 0)) out.push_back(family);
    return out;
}

// Test names may not contain '-', so the generator turns, for example, "phone-photos" into
// "phone_photos".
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
    // A prefix of its own keeps this folder apart from the parameterized test's when both run in
    // one process.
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
    // 256u << 20 is 256 MiB for the large screen and 32u << 20 is 32 MiB for the small one, each
    // passed as the data limit for that run.
    const Row rows[] = {{"1920x1080", 256u << 20}, {"480x640", 32u << 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        // Cleared for each row so a frame left by the first screen size is not taken for the
        // second's.
        fs::remove_all(frames);
        fs::create_directories(frames);
        const testsupport::FirstFrameRun run = testsupport::RunToFirstFrame(
            program / "vamora", frames, {{"VAMORA_BACKEND", "headless"}, {"VAMORA_SCREEN", row.screen}},
            std::chrono::seconds(120), std::chrono::seconds(30), {.dataBytes = row.dataBytes});
        EXPECT_TRUE(run.presented) << run.said.substr(0, 4000);
        // The failure message shows the last 4000 characters; the ternary keeps the start at 0
        // when the output is shorter, avoiding an unsigned underflow.
        EXPECT_EQ(run.status, 0) << run.said.substr(run.said.size() > 4000 ? run.said.size() - 4000 : 0);
        EXPECT_NE(run.said.find(": not shown: there is not enough memory for it\n"), std::string::npos);
        EXPECT_NE(run.said.find(" activities ("), std::string::npos) << "no summary";
        EXPECT_EQ(run.said.find("terminate called"), std::string::npos);
    }
    fs::remove_all(root);
}

#if !HOSTILE_LARGE
// A small versioned content beside a link of the program: version 000001 whole, two activities.
struct VersionedProgram {
    fs::path root, program, frames, content;
    // Each row builds a fresh VersionedProgram, so every case starts from an untouched version
    // 000001.
    VersionedProgram() {
        root = fs::temp_directory_path() / ("vamora-start-" + std::to_string(getpid()));
        program = root / "program";
        frames = root / "frames";
        content = program / "UserData";
        fs::remove_all(root);
        fs::create_directories(frames);
        fs::create_directories(program);
        {
            // The block ends c's lifetime once its files have been copied into UserData.
            testsupport::ContentFolder c;
            c.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
            for (int n = 1; n <= 2; ++n) {
                c.Photo("B0000" + std::to_string(n) + ".jpg", 64, 48, 0x00C03030);
                c.Bytes("B0000" + std::to_string(n) + ".txt", "Aktivitet");
                c.Sound("B0000" + std::to_string(n) + ".wav");
            }
            fs::copy(c.Path(), content, fs::copy_options::recursive);
        }
        std::string error;
        // Init is what creates versions/000001, which NextVersion copies; if it fails, the rest of
        // the setup runs on a folder with no versions.
        EXPECT_TRUE(kelversions::Init(content, error)) << error;
        std::error_code linked;
        fs::create_hard_link(VAMORA_EXE, program / "vamora", linked);
        if (linked) fs::copy_file(VAMORA_EXE, program / "vamora");
    }
    // Removes everything, executable link included, when a row ends, even after a failed
    // expectation.
    ~VersionedProgram() { fs::remove_all(root); }
    // Version 000002, a copy of 000001, changed by change, and the link moved to it.
    void NextVersion(const std::function<void(const fs::path&)>& change) const {
        const fs::path next = program / "versions" / "000002";
        fs::copy(program / "versions" / "000001", next);
        change(next);
        // The link is made under a temporary name and then renamed over UserData, so the switch to
        // 000002 happens in one step and a reader never sees UserData missing.
        fs::create_symlink("versions/000002", program / "next");
        fs::rename(program / "next", content);
    }
    testsupport::FirstFrameRun Run(const testsupport::ProgramEnvironment& more = {}) const {
        // The caller's variables go after the headless backend, so a row can add, for example,
        // LD_PRELOAD without restating the backend.
        testsupport::ProgramEnvironment env = {{"VAMORA_BACKEND", "headless"}};
        env.insert(env.end(), more.begin(), more.end());
        return testsupport::RunToFirstFrame(program / "vamora", frames, env, std::chrono::seconds(60),
                                            std::chrono::seconds(20));
    }
};

bool CanOpen(const char* path) {
    // O_NONBLOCK keeps the probe from hanging on a FIFO or device. The probe tests only whether
    // opening is permitted, which decides whether the /proc/kmsg row can run here.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// What the program starts on may never keep it from its first frame or from closing: a version
// whose files would block a read or never end, one still arriving, and captions that cannot be
// read, each of which it names.
TEST(HostileStart, AVersionThatCannotBeReadIsNeverWaitedOnAndIsSaid) {
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> change;  // on the version the link names
        const char* says;
        bool needsKmsg = false;
    };
    // An ASSERT inside this void lambda returns only from the lambda, but it still marks the test
    // as failed.
    const auto fifo = [](const fs::path& p) {
        fs::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    };
    // Returns a change that replaces the file at p with a symbolic link to target.
    const auto linkTo = [](const char* target) {
        return [target](const fs::path& p) {
            fs::remove(p);
            fs::create_symlink(target, p);
        };
    };
    const std::vector<Row> rows = {
        {"a manifest that is a FIFO", [&](const fs::path& v) { fifo(v / kelversions::kManifestName); },
         "content version 000002 is not whole (the manifest is not a file that can be read): showing version 000001"},
        {"a manifest linked to /dev/zero", [&](const fs::path& v) { linkTo("/dev/zero")(v / kelversions::kManifestName); },
         "content version 000002 is not whole (the manifest is not a file that can be read): showing version 000001"},
        {"a version not there yet", [](const fs::path& v) { fs::remove_all(v); },
         "content version 000002 is not whole (it has not arrived yet): showing version 000001 until it is"},
        {"a version still arriving", [](const fs::path& v) { fs::remove(v / kelversions::kManifestName); },
         "content version 000002 is not whole (no manifest): showing version 000001 until it is"},
        {"a caption that is a FIFO",
         [&](const fs::path& v) {
             // The manifest is rewritten after the caption is replaced, so the version counts as
             // whole and the refusal comes from reading the caption, not from a hash mismatch.
             fifo(v / "B00001.txt");
             std::string error;
             ASSERT_TRUE(kelversions::WriteManifest(v, error)) << error;
         },
         "B00001.txt: no caption shown: it is a pipe (FIFO), not a file"},
        {"a caption linked to /dev/urandom",
         [&](const fs::path& v) {
             linkTo("/dev/urandom")(v / "B00002.txt");
             std::string error;
             ASSERT_TRUE(kelversions::WriteManifest(v, error)) << error;
         },
         "B00002.txt: no caption shown: it is a device, not a file"},
        {"a caption linked to /proc/kmsg, whose read blocks",
         [&](const fs::path& v) {
             // The read here blocks and no specific line is expected, so the row checks only that
             // the summary still appears.
             linkTo("/proc/kmsg")(v / "B00001.txt");
             std::string error;
             ASSERT_TRUE(kelversions::WriteManifest(v, error)) << error;
         },
         " activities (", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsKmsg && !CanOpen("/proc/kmsg")) {
            std::cout << "skipped (/proc/kmsg cannot be opened here): " << row.what << "\n";
            continue;
        }
        VersionedProgram p;
        p.NextVersion(row.change);
        const testsupport::FirstFrameRun run = p.Run();
        EXPECT_TRUE(run.presented) << "no frame: " << run.said.substr(0, 2000);
        EXPECT_TRUE(run.ended) << "SIGTERM did not end it";
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.said.find(row.says), std::string::npos) << run.said.substr(0, 2000);
    }
}

// With only a few tasks allowed no thread but the first may start: the program shows its content
// all the same, says what it goes without, and ends on SIGTERM.
TEST(HostileStart, TooFewTasksForItsThreadsNeverEndTheProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime must come first among the libraries, before the one that refuses threads";
#endif
    VersionedProgram p;
    // With "0", fail_threads makes even the first pthread_create return EAGAIN; each further value
    // lets one more thread start.
    for (const char* allowed : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(std::string(allowed) + " threads");
        fs::remove_all(p.frames);
        fs::create_directories(p.frames);
        const testsupport::FirstFrameRun run =
            p.Run({{"LD_PRELOAD", FAIL_THREADS_LIBRARY}, {"VAMORA_TEST_THREADS_ALLOWED", allowed}});
        EXPECT_TRUE(run.presented) << run.said.substr(0, 2000);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.said.find("terminate called"), std::string::npos) << run.said.substr(0, 2000);
        EXPECT_NE(run.said.find("no thread could be started"), std::string::npos) << run.said.substr(0, 2000);
        EXPECT_NE(run.said.find(" activities ("), std::string::npos) << "no summary";
    }
}

#endif

}  // namespace
