// The whole program, running on the manual clock, while its content changes under it: each new
// version is shown at the title screen exactly as a fresh start shows it, and a version that is
// not whole is not shown, with one line that says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "WindowsMobileLibraries/KelModules/KelVamoraModule.h"
#include "WindowsMobileLibraries/KelVersions/KelContentWatch.h"
#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "platform/core/clock.h"
#include "platform/core/notice.h"
#include "platform/win/win.h"
#include "tests/support/Golden.h"
#include "tests/support/ModuleAppFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::string Name(const char* prefix, int n, const char* extension) {
    return prefix + IntText5(n).ToUtf8() + extension;
}

void MakeContent(const ContentFolder& c, int count) {
    c.TwoColourPhoto("TitlePhoto.Jpg", 320, 240, 0x00FFD700, 0x00FF8C00);
    c.Bytes("TitlePhoto.txt", "Hej!");
    c.Sound("TitleSound.wav");
    c.Sound("NuGörViDet.wav");
    const RgbPixel colours[] = {0x00C03030, 0x003030C0, 0x00C0C030, 0x0030C0C0};
    for (int n = 1; n <= count; ++n) {
        c.Photo(Name("B", n, ".jpg"), 64, 48, colours[(n - 1) % 4]);
        c.Bytes(Name("B", n, ".txt"), "Aktivitet " + std::to_string(n));
        c.Sound(Name("B", n, ".wav"));
    }
}

fs::path Here() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The content tool, as a caregiver runs it; its exit code.
int Tool(const std::string& arguments, const std::string& limit = "") {
    const std::string command = (limit.empty() ? "" : "trap '' XFSZ; ulimit -f " + limit + "; ") + "'" +
                                VAMORA_CONTENT_EXE + "' " + arguments + " >/dev/null 2>&1";
    return std::system(("sh -c \"" + command + "\"").c_str()) == 0 ? 0 : 1;
}

// The test's own folder of that many activities, made versioned by the tool as a caregiver would.
bool InOwnVersionedFolder(int activities) {
    return InOwnFolder([activities](const ContentFolder& c) {
        MakeContent(c, activities);
        ASSERT_EQ(Tool("init '" + c.Path().string() + "'"), 0);
    });
}

// A photo file of one colour, for import.
fs::path PhotoFile(const std::string& name, RgbPixel colour) {
    static ContentFolder sources;
    sources.Photo(name, 640, 480, colour);
    return sources.Path() / name;
}

struct Lines {
    std::mutex mutex;
    std::vector<std::string> said;
    bool Has(const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& l : said)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// What the program says from now on, until the test sets the sink back.
std::shared_ptr<Lines> CollectSaid() {
    auto lines = std::make_shared<Lines>();
    platform::notice::SetSink([lines](const std::string& line) {
        std::lock_guard lock(lines->mutex);
        lines->said.push_back(line);
    });
    return lines;
}

// Runs the program's loop, the clock moving step ms at a time, until done (at most 20 s real).
template <typename Done>
bool Drive(RunningApp& app, Done done, std::uint64_t step = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        app.Settle();
        if (done()) return true;
        if (step) platform::UseManualClock().Advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The loop for a while (the watch's thread is given real time to see the folder too).
void RunFor(RunningApp& app, int steps, std::uint64_t step) {
    for (int i = 0; i < steps; ++i) {
        app.Settle();
        platform::UseManualClock().Advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app.Settle();
}

// Ends the test's process, failing, should it hang: a test of a hang ends by itself.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                  std::fprintf(stderr, "hung: the test did not end within %d s\n", seconds);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

// The next version, a copy of the first (its files and manifest copied, not linked) changed by
// change, and the link moved to it, as a device receives one; its number.
int PutVersion(const fs::path& content, const std::function<void(const fs::path&)>& change) {
    std::string error;
    const auto layout = kelversions::FindLayout(content, error);
    EXPECT_TRUE(layout) << error;
    const auto numbers = kelversions::ListVersions(*layout);
    const int n = std::max(layout->number, numbers.empty() ? 0 : numbers.back()) + 1;
    const fs::path next = kelversions::VersionFolder(*layout, n);
    const fs::path first = kelversions::VersionFolder(*layout, 1);
    fs::create_directory(next);
    for (const auto& e : fs::directory_iterator(first))
        if (e.is_regular_file()) fs::copy_file(e.path(), next / e.path().filename());
    change(next);
    fs::create_symlink("versions/" + next.filename().string(), content.parent_path() / "next");
    fs::rename(content.parent_path() / "next", content);
    return n;
}

bool CanOpen(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool SameScreen(const Screen& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (Masked(a.pixels[i]) != Masked(b.pixels[i])) return false;
    return true;
}

// The frames a fresh start shows on the version: the title screen and each activity's.
fs::path FreshFrames(const fs::path& version, const std::string& tag) {
    const fs::path out = Here() / ("fresh-" + tag);
    fs::remove_all(out);
    EXPECT_EQ(Tool("preview '" + version.string() + "' '" + out.string() + "'"), 0);
    return out;
}

enum class Expect { Shown, Kept };

struct Row {
    const char* what;
    bool onActivity;  // the change arrives while an activity is shown
    std::function<void(const fs::path& content)> change;
    Expect expect;
    const char* line;  // a part of the line said about it
};

TEST(LiveContent, EachVersionShowsAtTheTitleScreenAsAFreshStartShowsItOrIsRefused) {
    if (!InOwnVersionedFolder(3)) return;
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    ASSERT_NE(app.view->m_pContentWatch, nullptr);
    const std::string quote = "'" + content.string() + "'";

    const std::vector<Row> rows = {
        {"a caption changed", false, [&](const fs::path&) { EXPECT_EQ(Tool("caption 1 'Ny bildtext' " + quote), 0); },
         Expect::Shown, "loading content version"},
        {"a photo replaced, while an activity shows", true,
         [&](const fs::path&) {
             EXPECT_EQ(Tool("import '" + PhotoFile("red.jpg", 0x00FF2020).string() + "' --replace 2 --to " + quote), 0);
         },
         Expect::Shown, "loading content version"},
        {"an activity added", false,
         [&](const fs::path&) {
             EXPECT_EQ(Tool("import '" + PhotoFile("blue.jpg", 0x002020FF).string() + "' --caption Fyra --to " + quote), 0);
         },
         Expect::Shown, "loading content version"},
        {"an activity removed", false, [&](const fs::path&) { EXPECT_EQ(Tool("remove 1 " + quote), 0); }, Expect::Shown,
         "loading content version"},
        {"the title photo changed", false,
         [&](const fs::path&) {
             EXPECT_EQ(Tool("import --title '" + PhotoFile("green.jpg", 0x0020C020).string() +
                            "' --replace title --to " + quote),
                       0);
         },
         Expect::Shown, "loading content version"},
        {"a file that does not match the manifest", false,
         [&](const fs::path& c) {
             std::string error;
             const auto layout = kelversions::FindLayout(c, error);
             const fs::path bad = kelversions::VersionFolder(*layout, 90);
             fs::copy(layout->current, bad);  // copies, not links: the shown version stays as it is
             std::ofstream(bad / "B00001.txt", std::ios::trunc) << "Aktivitet X";  // its size, other bytes
             fs::create_symlink("versions/000090", c.parent_path() / "next");
             fs::rename(c.parent_path() / "next", c);
         },
         Expect::Kept, "content version 000090 not shown: B00001.txt does not match its SHA-256 in the manifest"},
        {"a copy cut short (no manifest)", false,
         [&](const fs::path& c) {
             std::string error;
             const auto layout = kelversions::FindLayout(c, error);
             const fs::path cut = kelversions::VersionFolder(*layout, 91);
             fs::create_directory(cut);
             for (const auto& e : fs::directory_iterator(kelversions::VersionFolder(*layout, 5)))
                 if (e.path().filename() != kelversions::kManifestName) fs::copy(e.path(), cut / e.path().filename());
             fs::resize_file(cut / "B00002.jpg", 100);
             fs::create_symlink("versions/000091", c.parent_path() / "next");
             fs::rename(c.parent_path() / "next", c);
         },
         Expect::Kept, "content version 000091 not shown: no manifest"},
        {"the disk full while a version is written", false,
         [&](const fs::path&) {
             EXPECT_EQ(Tool("import '" + PhotoFile("big.jpg", 0x00808080).string() + "' --to " + quote, "2"), 1);
         },
         Expect::Kept, ""},
        {"a version deleted while it loads", true,
         [&](const fs::path& c) {
             EXPECT_EQ(Tool("caption 2 'Borta snart' " + quote), 0);
             ASSERT_TRUE(Drive(app, [&] { return app.view->m_pContentWatch->IsReady(); }));
             std::string error;
             fs::remove_all(kelversions::FindLayout(c, error)->current);
         },
         Expect::Kept, "went while it loaded"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CKelVamoraModule* before = app.view->m_pModule;
        Screen shownBefore;
        if (row.onActivity) {
            app.Tap(240, 100);
            ASSERT_EQ(before->m_nState, CKelVamoraModule::STATE_SUGGESTION);
        }
        shownBefore = ReadScreen();
        std::string error;
        const int versionBefore = kelversions::FindLayout(content, error)->number;
        row.change(content);
        const auto layout = kelversions::FindLayout(content, error);
        ASSERT_TRUE(layout);

        if (row.onActivity) {
            // Made ready in the background; nothing on the screen changes, the timers go on.
            if (row.expect == Expect::Shown) {
                ASSERT_TRUE(Drive(app, [&] { return app.view->m_pContentWatch->IsReady(); }));
            }
            platform::UseManualClock().Advance(20500);
            app.Settle();
            EXPECT_EQ(app.view->m_pModule, before);
            EXPECT_TRUE(SameScreen(ReadScreen(), shownBefore));
            app.Tap(240, 500);  // the red bar: back to the title screen
        }

        if (row.expect == Expect::Shown) {
            ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }));
            app.Settle();
            EXPECT_TRUE(lines->Has(row.line + std::string(" ") + layout->current.filename().string()));
            const fs::path fresh = FreshFrames(layout->current, std::to_string(layout->number));
            Pixels title;
            ASSERT_TRUE(ReadPng(fresh / "title.png", title));
            EXPECT_TRUE(SameScreen(ReadScreen(), title)) << "the title screen differs from a fresh start's";
            app.Tap(240, 100);
            CKelVamoraModule* module = app.view->m_pModule;
            const int k = module->m_arrOrder[module->m_nCurrent];
            Pixels activity;
            ASSERT_TRUE(ReadPng(fresh / Name("B", module->m_pSeriesPanel->GetSeriesNumber(k), ".png"), activity));
            EXPECT_TRUE(SameScreen(ReadScreen(), activity)) << "the activity screen differs from a fresh start's";
            app.Tap(240, 500);
        } else {
            if (*row.line) {
                EXPECT_TRUE(Drive(app, [&] { return lines->Has(row.line); }, 500)) << "no line said";
            } else {
                RunFor(app, 100, 500);
            }
            EXPECT_EQ(app.view->m_pModule, before);
            if (!row.onActivity) {
                EXPECT_TRUE(SameScreen(ReadScreen(), shownBefore));
            }
            // The caregiver goes back to the last whole version; nothing is switched for it.
            if (kelversions::FindLayout(content, error)->number != versionBefore) {
                EXPECT_TRUE(kelversions::SwitchTo(*kelversions::FindLayout(content, error), versionBefore, error))
                    << error;
            }
            RunFor(app, 100, 500);
            EXPECT_EQ(app.view->m_pModule, before);
        }
    }
    platform::notice::SetSink({});
}

// As Syncthing delivers a version: the link first (it makes links and folders before files), the
// version's folder after it, then its files one by one, seconds apart.
TEST(LiveContent, AVersionWhoseLinkArrivesBeforeItsFilesIsShownOnceWhole) {
    if (!InOwnVersionedFolder(2)) return;
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    CKelVamoraModule* before = app.view->m_pModule;
    const Screen shownBefore = ReadScreen();
    std::string error;
    const auto layout = kelversions::FindLayout(content, error);
    ASSERT_TRUE(layout) << error;

    // The version as the studio made it, elsewhere.
    const fs::path made = Here() / "made-elsewhere";
    fs::remove_all(made);
    fs::copy(layout->current, made);
    fs::remove(made / "TitlePhoto.txt");
    std::ofstream(made / "TitlePhoto.txt") << "Nytt";
    ASSERT_TRUE(kelversions::WriteManifest(made, error)) << error;

    const fs::path arriving = kelversions::VersionFolder(*layout, 7);
    fs::create_symlink("versions/000007", content.parent_path() / "next");
    fs::rename(content.parent_path() / "next", content);
    RunFor(app, 25, 0);
    RunFor(app, 10, 1000);
    fs::create_directory(arriving);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(made)) files.push_back(e.path());
    std::sort(files.begin(), files.end());  // the manifest, a hidden name, first
    for (const fs::path& file : files) {
        EXPECT_EQ(app.view->m_pModule, before) << "shown before " << file.filename() << " arrived";
        EXPECT_TRUE(SameScreen(ReadScreen(), shownBefore));
        fs::copy_file(file, arriving / file.filename());
        RunFor(app, 25, 0);
        RunFor(app, 6, 500);
    }
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 500)) << "not shown once whole";
    app.Settle();
    EXPECT_TRUE(lines->Has("loading content version 000007"));
    const fs::path fresh = FreshFrames(made, "arrived");
    Pixels title;
    ASSERT_TRUE(ReadPng(fresh / "title.png", title));
    EXPECT_TRUE(SameScreen(ReadScreen(), title)) << "the title screen differs from a fresh start's";
    platform::notice::SetSink({});
}

TEST(LiveContent, AFolderChangedByHandIsLoadedAgainOnceItHasBeenQuiet) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, 2); })) return;
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    CKelVamoraModule* before = app.view->m_pModule;
    EXPECT_EQ(before->m_nCount, 2);
    // A caregiver copies a third activity in, file by file, a second apart.
    const RgbPixel colour = 0x0030C0C0;
    {
        ContentFolder sources;
        sources.Photo("B00003.jpg", 64, 48, colour);
        fs::copy(sources.Path() / "B00003.jpg", content / "B00003.jpg");
    }
    // Each change starts the quiet time again: just before it ends, nothing has changed.
    RunFor(app, 25, 0);   // the watch's thread sees it
    RunFor(app, 5, 500);  // 2.5 s
    std::ofstream(content / "B00003.txt") << "Tre";
    RunFor(app, 25, 0);
    RunFor(app, 5, 500);  // 2.5 s after the caption, 5 s after the photo
    EXPECT_EQ(app.view->m_pModule, before);
    EXPECT_FALSE(lines->Has("loading the content again"));
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 250));
    EXPECT_TRUE(lines->Has("loading the content again: the folder changed"));
    EXPECT_EQ(app.view->m_pModule->m_nCount, 3);
    EXPECT_TRUE(lines->Has("3 activities (B00001-B00003)"));
    platform::notice::SetSink({});
}

// A caregiver who puts a folder of their own where the link was: it is the folder now read, and
// it is read again as a hand-made one when it changes.
TEST(LiveContent, AFolderPutInThePlaceOfTheLinkIsTheOneLoaded) {
    if (!InOwnVersionedFolder(2)) return;
    const fs::path content = Here() / "UserData";
    RunningApp app;
    CKelVamoraModule* before = app.view->m_pModule;
    ASSERT_EQ(before->m_nCount, 2);
    {
        ContentFolder made(Here() / "made-by-hand");
        MakeContent(made, 3);
        fs::remove(content);
        fs::rename(made.Path(), content);
    }
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 250));
    EXPECT_EQ(app.view->m_pModule->m_nCount, 3);
    EXPECT_EQ(fs::path(app.view->m_pModule->m_strFolder.ToUtf8()).parent_path(), content);

    // Changed again by hand: read again from the same folder.
    before = app.view->m_pModule;
    fs::remove(content / "B00003.jpg");
    fs::remove(content / "B00003.txt");
    fs::remove(content / "B00003.wav");
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 250));
    EXPECT_EQ(app.view->m_pModule->m_nCount, 2);
}

// Versions whose files would block a read or never end, arriving while the program runs: each is
// refused with a line (or shown, where what blocks is only a caption read as empty), taps are
// answered all the while, and a good version after them is shown.
TEST(LiveContent, AVersionThatWouldBlockAReadIsNeverWaitedOn) {
    if (!InOwnVersionedFolder(2)) return;
    const Watchdog watchdog(240);
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    struct BlockingRow {
        const char* what;
        std::function<void(const fs::path&)> change;
        const char* line;  // refused with this line; empty: shown
        bool needsKmsg = false;
    };
    const std::vector<BlockingRow> rows = {
        {"a manifest that is a FIFO",
         [](const fs::path& v) {
             fs::remove(v / kelversions::kManifestName);
             ASSERT_EQ(::mkfifo((v / kelversions::kManifestName).c_str(), 0644), 0);
         },
         "not shown: the manifest is not a file that can be read"},
        {"a manifest linked to /dev/zero",
         [](const fs::path& v) {
             fs::remove(v / kelversions::kManifestName);
             fs::create_symlink("/dev/zero", v / kelversions::kManifestName);
         },
         "not shown: the manifest is not a file that can be read"},
        {"a caption linked to /proc/kmsg, whose read blocks",
         [](const fs::path& v) {
             fs::remove(v / "B00001.txt");
             fs::create_symlink("/proc/kmsg", v / "B00001.txt");
             std::string error;
             ASSERT_TRUE(kelversions::WriteManifest(v, error)) << error;
         },
         "", true},
    };
    for (const BlockingRow& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsKmsg && !CanOpen("/proc/kmsg")) continue;
        CKelVamoraModule* before = app.view->m_pModule;
        const int n = PutVersion(content, row.change);
        char name[16];
        std::snprintf(name, sizeof name, "%06d", n);
        for (int tap = 0; tap < 4; ++tap) {
            app.Tap(240, 100);
            EXPECT_EQ(app.view->m_pModule->m_nState, CKelVamoraModule::STATE_SUGGESTION);
            app.Tap(240, 500);
            RunFor(app, 10, 250);
        }
        if (*row.line) {
            EXPECT_TRUE(Drive(app, [&] { return lines->Has("content version " + std::string(name) + " " + row.line); }, 500))
                << "no line said";
            EXPECT_EQ(app.view->m_pModule, before);
        } else {
            EXPECT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 500)) << "not shown";
        }
    }
    // A good version after them is shown.
    CKelVamoraModule* before = app.view->m_pModule;
    EXPECT_EQ(Tool("caption 2 'Till sist' '" + content.string() + "'"), 0);
    EXPECT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 500));
    platform::notice::SetSink({});
}

// Versions coming one after another: the user-interface thread never waits for a build that is no
// longer wanted (its hash of a large file still runs when the next version is shown), and the
// version shown and the one loaded are never pruned.
TEST(LiveContent, VersionsInQuickSuccessionNeverStallTheScreenNorLoseTheVersionShown) {
    if (!InOwnVersionedFolder(2)) return;
    const Watchdog watchdog(240);
    const fs::path content = Here() / "UserData";
    RunningApp app;
    CKelVamoraModule* before = app.view->m_pModule;
    // A version whose check takes long: a large file (sparse, so cheap to make) to hash.
    PutVersion(content, [](const fs::path& v) {
        const fs::path big = v / "Stort.bin";
        { std::ofstream(big) << ""; }
        fs::resize_file(big, 2ull << 30);
        std::ofstream(v / kelversions::kManifestName, std::ios::app)
            << std::string(64, '0') << ' ' << (2ull << 30) << " Stort.bin\n";
    });
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pContentWatch->UnfinishedBuilds() == 1; }));
    const int shown = PutVersion(content, [](const fs::path& v) {
        std::ofstream(v / "B00001.txt", std::ios::trunc) << "Snabb";
        std::string error;
        ASSERT_TRUE(kelversions::WriteManifest(v, error)) << error;
    });
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 100));
    EXPECT_GE(app.view->m_pContentWatch->UnfinishedBuilds(), 1)
        << "the version after it was shown only once its build had ended";

    // While an activity is shown, more changes than are kept: the version shown stays, and the
    // one being loaded.
    app.Tap(240, 100);
    ASSERT_EQ(app.view->m_pModule->m_nState, CKelVamoraModule::STATE_SUGGESTION);
    std::string error;
    const fs::path shownFolder = kelversions::VersionFolder(*kelversions::FindLayout(content, error), shown);
    for (int i = 0; i < kelversions::kKeep + 1; ++i) {
        EXPECT_EQ(Tool("caption 1 'Ändring " + std::to_string(i) + "' '" + content.string() + "'"), 0);
        RunFor(app, 5, 0);
    }
    // Its sounds are still there to be played.
    EXPECT_TRUE(fs::exists(shownFolder / "B00001.wav")) << "the version shown was pruned";
    EXPECT_TRUE(fs::exists(shownFolder / "B00002.wav")) << "the version shown was pruned";
    // At the title screen the newest is shown, and the one before may go at the next change.
    before = app.view->m_pModule;
    app.Tap(240, 500);
    ASSERT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 250));
    EXPECT_EQ(Tool("caption 1 'Sist' '" + content.string() + "'"), 0);
    EXPECT_FALSE(fs::exists(shownFolder)) << "a version no longer shown is kept";
}

// The version shown removed by hand while an activity is up: said, once.
TEST(LiveContent, TheVersionShownRemovedWhileAnActivityIsUpIsSaid) {
    if (!InOwnVersionedFolder(2)) return;
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    app.Tap(240, 100);
    std::string error;
    const auto layout = kelversions::FindLayout(content, error);
    EXPECT_EQ(Tool("caption 1 'Ny' '" + content.string() + "'"), 0);
    fs::remove_all(layout->current);
    EXPECT_TRUE(Drive(app, [&] { return lines->Has("content version 000001 was removed while it was shown"); }, 500));
    platform::notice::SetSink({});
}

// Started on a version that is not whole yet and no other to show: it is shown as it is, and
// loaded once it is whole, never left as it was found.
TEST(LiveContent, StartedOnAVersionNotWholeItIsLoadedOnceWhole) {
    if (!InOwnVersionedFolder(2)) return;
    const fs::path content = Here() / "UserData";
    std::string error;
    const fs::path version = kelversions::FindLayout(content, error)->current;
    fs::remove(version / kelversions::kManifestName);
    fs::remove(version / "B00002.txt");
    const auto lines = CollectSaid();
    RunningApp app;
    EXPECT_TRUE(lines->Has("content version 000001 is not whole (no manifest): shown as it is until it is whole"));
    CKelVamoraModule* before = app.view->m_pModule;
    RunFor(app, 20, 500);
    EXPECT_EQ(app.view->m_pModule, before);
    std::ofstream(version / "B00002.txt") << "Aktivitet 2";
    ASSERT_TRUE(kelversions::WriteManifest(version, error)) << error;
    EXPECT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 500)) << "not loaded once whole";
    platform::notice::SetSink({});
}

// A folder made by hand is loaded again for its own files only: a log written beside it, or a
// folder of frames and other files of no content name inside it, are never a reason.
TEST(LiveContent, AFolderMadeByHandIsNotLoadedAgainForFilesThatAreNotContent) {
    if (!InOwnFolder([](const ContentFolder& c) { MakeContent(c, 2); })) return;
    const fs::path content = Here() / "UserData";
    const auto lines = CollectSaid();
    RunningApp app;
    CKelVamoraModule* before = app.view->m_pModule;
    fs::create_directory(content / "frames");
    for (int i = 0; i < 5; ++i) {
        std::ofstream(Here() / "vamora.log", std::ios::app) << "a line\n";
        std::ofstream(content / "frames" / ("frame-" + std::to_string(i) + ".png")) << "png";
        std::ofstream(content / "anteckningar.txt", std::ios::app) << "a line\n";
        RunFor(app, 25, 0);
        RunFor(app, 8, 500);
    }
    EXPECT_EQ(app.view->m_pModule, before);
    EXPECT_FALSE(lines->Has("loading the content again"));
    // A content file still is.
    std::ofstream(content / "B00002.txt", std::ios::trunc) << "Ny";
    EXPECT_TRUE(Drive(app, [&] { return app.view->m_pModule != before; }, 250));
    platform::notice::SetSink({});
}

}  // namespace
