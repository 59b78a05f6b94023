// A content folder kept as versions: made from a hand-made folder, changed in new versions of
// hard links, checked against the manifest, switched back to, and the oldest let go.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <future>
#include <string>
#include <thread>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"

namespace {

namespace fs = std::filesystem;
using namespace kelversions;

// Each test works in its own root under the system temp folder. SetUp fills it with a hand-made
// UserData folder of four files, and TearDown deletes the whole root, links and versions alike.
class Versions : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep two test processes, or two tests, from sharing a
        // root.
        m_root = fs::temp_directory_path() / ("versions-test-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover root with the same name is cleared first, so every test starts from the four
        // files alone.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "UserData");
        // These four are the whole hand-made folder; the manifest checks below count on exactly
        // four entries.
        Write("TitlePhoto.Jpg", "title");
        Write("B00001.jpg", "one");
        Write("B00001.txt", "Ett");
        Write("B00002.jpg", "two");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes into the named file where it stands. Once UserData is a link, this writes through it
    // into the shown version, and a file that versions share by hard link changes in all of them;
    // Put renames instead.
    void Write(const std::string& name, const std::string& bytes, fs::path folder = {}) {
        if (folder.empty()) folder = m_root / "UserData";
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // stat follows links, so a link reports the inode of what it names; 0 marks a failed stat.
    static ino_t Inode(const fs::path& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // The path every test goes through: a real folder before Init, and a link into versions/ after
    // it.
    fs::path Content() const { return m_root / "UserData"; }
    // A FindLayout failure is recorded as a failed expectation with its error, and a default
    // Layout is returned so the test goes on to its own checks.
    Layout Now() {
        std::string error;
        auto layout = FindLayout(Content(), error);
        EXPECT_TRUE(layout) << error;
        return layout ? *layout : Layout{};
    }
    // A change that writes one file anew, as the edits do: a new file renamed over the old name.
    bool Put(const std::string& name, const std::string& bytes, std::string& error) {
        // Change hands the callback a draft folder. The rename gives the name a new inode there,
        // so a file shared by hard link with the earlier version keeps its old bytes in that
        // version.
        return Change(Content(), [&](const fs::path& folder, std::string&) {
            Write(name + ".new", bytes, folder);
            fs::rename(folder / (name + ".new"), folder / name);
            return true;
        }, error);
    }

    fs::path m_root;
};

// Before Init, a change on a plain folder writes into it directly and no link appears; Init then
// makes version 1 from the folder as edited.
TEST_F(Versions, AHandMadeFolderIsEditedInPlaceUntilInitMakesItVersioned) {
    std::string error;
    EXPECT_FALSE(Now().versioned);
    ASSERT_TRUE(Put("B00001.txt", "Ettan", error)) << error;
    EXPECT_FALSE(fs::is_symlink(Content()));
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ettan");

    // Init moves the content into versions/000001 with a manifest and puts a link named UserData
    // in its place, which leaves the root with two entries.
    ASSERT_TRUE(Init(Content(), error)) << error;
    const Layout layout = Now();
    ASSERT_TRUE(layout.versioned);
    EXPECT_EQ(layout.number, 1);
    EXPECT_EQ(fs::read_symlink(Content()), fs::path("versions/000001"));
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ettan");
    EXPECT_EQ(Verify(layout.current).whole, Whole::Yes);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 2) << "only the link and versions";
    // A second Init on the link makes no second version.
    EXPECT_TRUE(Init(Content(), error)) << "a versioned folder is left as it is";
    EXPECT_EQ(Now().number, 1);
}

TEST_F(Versions, InitKeepsWhatItDoesNotMakeAVersionOfAside) {
    // A hidden file is no part of a version; the caregiver's copy of it stays with the folder set
    // aside, and a second Init keeps the first one's.
    Write(".notes", "the caregiver's own");
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    const fs::path aside = m_root / ".UserData.hand-made";
    EXPECT_EQ(Read(aside / ".notes"), "the caregiver's own");

    // Removing the link removes only the link and leaves versions/ in place; a new plain folder
    // with one file then takes its name.
    fs::remove(Content());
    fs::create_directory(Content());
    Write("TitlePhoto.Jpg", "title");
    // This Init finds versions/ and a set-aside folder of the same name already there, and the
    // earlier set-aside contents must survive it.
    ASSERT_TRUE(Init(Content(), error)) << error;
    EXPECT_EQ(Read(aside / ".notes"), "the caregiver's own");
}

// A change builds version 2 beside version 1 and only then moves the link, so the earlier folder
// still reads the old text.
TEST_F(Versions, AChangeIsANewVersionOfLinksSwitchedLastAndTheOldOneStaysAsItWas) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    const Layout before = Now();
    ASSERT_TRUE(Put("B00001.txt", "Ettan", error)) << error;
    const Layout after = Now();
    ASSERT_EQ(after.number, 2);
    EXPECT_EQ(Read(before.current / "B00001.txt"), "Ett");
    EXPECT_EQ(Read(after.current / "B00001.txt"), "Ettan");
    // Unchanged files are the same file, not copies.
    EXPECT_EQ(Inode(before.current / "B00001.jpg"), Inode(after.current / "B00001.jpg"));
    // Put's rename gives the changed name a new inode in version 2, while the untouched photo
    // keeps the inode it had in version 1.
    EXPECT_NE(Inode(before.current / "B00001.txt"), Inode(after.current / "B00001.txt"));
    EXPECT_EQ(Verify(after.current).whole, Whole::Yes);
    std::vector<ManifestEntry> entries;
    ASSERT_TRUE(ReadManifest(after.current, entries, error));
    // There are four entries for the four files. Index 1 is B00001.txt, second in byte order after
    // B00001.jpg, and its size of 5 is the length of "Ettan".
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].name, "B00001.txt");
    EXPECT_EQ(entries[1].size, 5u);
    struct stat st{};
    ASSERT_EQ(::stat((after.current / "B00001.txt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP) << "a second caregiver of the group can make the next version";
    // On Linux, setgid on a folder makes files created in it take the folder's group rather than
    // their creator's.
    ASSERT_EQ(::stat(after.current.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_ISGID);

    // A change abandoned leaves the link and no draft behind.
    EXPECT_FALSE(Change(Content(), [](const fs::path&, std::string& why) {
        // The callback returns false to abort the change, and its reason comes back as Change's
        // error word for word.
        why = "no space left on device";
        return false;
    }, error));
    EXPECT_EQ(error, "no space left on device");
    EXPECT_EQ(Now().number, 2);
    // Only versions 1 and 2 exist and the versions folder holds just those two entries, so the
    // abandoned draft left no folder.
    EXPECT_EQ(ListVersions(after), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::distance(fs::directory_iterator(after.versions), fs::directory_iterator()), 2);
}

// Each case rebuilds the shown version by hand, writes its manifest, spoils it in one way, and
// checks both the verdict and the exact reason Verify gives.
TEST_F(Versions, VerifyTellsAWholeVersionFromOneThatIsNot) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    // v is the version the link shows; the cases write into it directly, outside any Change.
    const fs::path v = Now().current;
    struct Case {
        const char* what;
        std::function<void()> spoil;
        Whole whole;
        const char* why;
    };
    // Worked sizes: "onf" keeps the 3 bytes of "one", so only the hash can catch it, while "o" is
    // 1 byte against the manifest's 3. A hidden temporary name is outside the manifest and leaves
    // the version whole.
    const std::vector<Case> cases = {
        {"whole", [] {}, Whole::Yes, ""},
        {"a byte changed, same size", [&] { Write("B00001.jpg", "onf", v); }, Whole::Mismatch,
         "B00001.jpg does not match its SHA-256 in the manifest"},
        {"a file cut short", [&] { Write("B00001.jpg", "o", v); }, Whole::Mismatch,
         "B00001.jpg has 1 bytes, the manifest says 3"},
        {"a file missing", [&] { fs::remove(v / "B00002.jpg"); }, Whole::Mismatch, "B00002.jpg is missing"},
        {"a file too many", [&] { Write("B00003.jpg", "three", v); }, Whole::Mismatch, "B00003.jpg is not in the manifest"},
        {"a file still arriving under a hidden name", [&] { Write(".syncthing.B00003.jpg.tmp", "th", v); }, Whole::Yes, ""},
        {"no manifest", [&] { fs::remove(v / kManifestName); }, Whole::NoManifest, "no manifest"},
        // Never waited on, never read without end.
        {"a manifest that is a FIFO",
         [&] {
             // A FIFO stands where the manifest should be; an ordinary open for reading would wait
             // for a writer.
             fs::remove(v / kManifestName);
             ASSERT_EQ(::mkfifo((v / kManifestName).c_str(), 0644), 0);
         },
         Whole::Mismatch, "the manifest is not a file that can be read"},
        {"a manifest linked to /dev/zero",
         [&] {
             fs::remove(v / kManifestName);
             // /dev/zero never runs out of bytes; a link to it gets the same reason as the FIFO.
             fs::create_symlink("/dev/zero", v / kManifestName);
         },
         Whole::Mismatch, "the manifest is not a file that can be read"},
        {"a manifest larger than any", [&] { fs::resize_file(v / kManifestName, kMaxManifestBytes + 1); },
         Whole::Mismatch, "the manifest is over 8 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the whole version.
        fs::remove_all(v);
        // A fresh folder gives every file a new inode, so no case's spoil can carry into the next.
        fs::create_directory(v);
        Write("TitlePhoto.Jpg", "title", v);
        Write("B00001.jpg", "one", v);
        Write("B00001.txt", "Ett", v);
        Write("B00002.jpg", "two", v);
        // The manifest is written over the four fresh files, so each spoil starts from a version
        // that verifies.
        ASSERT_TRUE(WriteManifest(v, error)) << error;
        c.spoil();
        const Verdict verdict = Verify(v);
        EXPECT_EQ(verdict.whole, c.whole);
        EXPECT_EQ(verdict.why, c.why);
    }
}

// kKeep+2 changes after Init make versions 1 to kKeep+3. Keeping kKeep of them drops 1, 2 and 3,
// so the oldest one left is 4.
TEST_F(Versions, OnlyTheLastFewAreKeptAndAVersionNotWholeIsNeverSwitchedTo) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    for (int i = 2; i <= kKeep + 3; ++i) ASSERT_TRUE(Put("B00001.txt", "Ett " + std::to_string(i), error)) << error;
    Layout layout = Now();
    EXPECT_EQ(layout.number, kKeep + 3);
    const std::vector<int> kept = ListVersions(layout);
    ASSERT_EQ(static_cast<int>(kept.size()), kKeep);
    EXPECT_EQ(kept.front(), 4);

    // (The spoilt file is replaced, not written into: it is the same file in every version.)
    Write("spoilt", "spoilt", VersionFolder(layout, kKeep + 2));
    fs::rename(VersionFolder(layout, kKeep + 2) / "spoilt", VersionFolder(layout, kKeep + 2) / "B00001.jpg");
    // A version whose photo no longer matches its manifest is refused, and the link stays on the
    // newest.
    EXPECT_FALSE(SwitchTo(Now(), kKeep + 2, error));
    EXPECT_NE(error.find("is not whole"), std::string::npos);
    EXPECT_EQ(Now().number, kKeep + 3);
    // Version kKeep+1 is whole, so the link moves back to it and its text reads through UserData.
    ASSERT_TRUE(SwitchTo(Now(), kKeep + 1, error)) << error;
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ett " + std::to_string(kKeep + 1));
    // The next change comes after the newest, and the version shown is never let go.
    ASSERT_TRUE(Put("B00002.jpg", "zwei", error)) << error;
    // The new version is numbered kKeep+4, after the newest, yet it is made from the shown
    // kKeep+1, whose B00001.txt it still holds.
    EXPECT_EQ(Now().number, kKeep + 4);
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ett " + std::to_string(kKeep + 1));
}

// A second link in another folder points at UserData. FindLayout resolves it to the UserData link
// and its versions, not to the program folder's own path.
TEST_F(Versions, AnInstalledLinkToTheContentIsFollowedToItsVersions) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    fs::create_directories(m_root / "program");
    fs::create_symlink(Content(), m_root / "program" / "UserData");
    const auto layout = FindLayout(m_root / "program" / "UserData", error);
    ASSERT_TRUE(layout) << error;
    EXPECT_TRUE(layout->versioned);
    EXPECT_EQ(layout->link, Content());
    EXPECT_EQ(layout->number, 1);
}

// Two writers at once: the second waits for the first to switch the link, and makes its change
// on the first one's version, so that neither change is lost.
TEST_F(Versions, TwoWritersAtOnceTakeTurnsAndBothChangesStay) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    std::future<bool> second;
    std::string secondError;
    // The second writer starts while this change holds its turn with its draft open, and it waits
    // until this change has switched the link.
    const bool first = Change(Content(), [&](const fs::path& folder, std::string&) {
        second = std::async(std::launch::async, [&] { return Put("B00002.txt", "Två", secondError); });
        // Without turns the second would be done by now, and this change would find the link
        // moved on; with them, it waits for this one.
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        Write("B00001.txt.new", "Ettan", folder);
        fs::rename(folder / "B00001.txt.new", folder / "B00001.txt");
        return true;
    }, error);
    EXPECT_TRUE(first) << error;
    EXPECT_TRUE(second.get()) << secondError;
    // Init made version 1, this change version 2, and the second writer version 3 on top of 2, so
    // both edited files are there.
    EXPECT_EQ(Now().number, 3);
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ettan");
    EXPECT_EQ(Read(Content() / "B00002.txt"), "Två");
}

// Ten fresh rounds give the two threads more chances to meet at different points in Init.
TEST_F(Versions, TwoInitsAtOnceMakeOneVersionAndLeaveNothingAside) {
    for (int round = 0; round < 10; ++round) {
        fs::remove_all(m_root);
        SetUp();
        std::string e1, e2;
        std::thread other([&] { EXPECT_TRUE(Init(Content(), e2)) << e2; });
        EXPECT_TRUE(Init(Content(), e1)) << e1;
        other.join();
        EXPECT_EQ(Now().number, 1);
        // Nothing else may remain in the root, whichever Init gets there first.
        for (const auto& entry : fs::directory_iterator(m_root))
            EXPECT_TRUE(entry.path().filename() == "UserData" || entry.path().filename() == "versions")
                << entry.path();
    }
}

// A hand-made folder's photo that is a link (relative, to a file beside it or elsewhere) stays
// the same photo in the first version, not a link that names nothing from versions/.
TEST_F(Versions, InitTakesWhatTheHandMadeFolderLinksToAsFiles) {
    Write("three.jpg", "three");
    fs::create_directories(m_root / "photos");
    Write("four.jpg", "four", m_root / "photos");
    // Relative links resolve from UserData: three.jpg sits beside it, four.jpg is one level up in
    // photos, and nothing.jpg names no file.
    fs::create_symlink("three.jpg", Content() / "B00003.jpg");
    fs::create_symlink("../photos/four.jpg", Content() / "B00004.jpg");
    fs::create_symlink("nothing.jpg", Content() / "B00005.jpg");
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    EXPECT_EQ(Read(Content() / "B00003.jpg"), "three");
    EXPECT_EQ(Read(Content() / "B00004.jpg"), "four");
    EXPECT_FALSE(fs::is_symlink(Now().current / "B00003.jpg"));
    EXPECT_FALSE(fs::is_symlink(Now().current / "B00004.jpg"));
    EXPECT_EQ(Verify(Now().current).whole, Whole::Yes) << Verify(Now().current).why;
    // The outside file that B00004.jpg named is left where it was, with its bytes.
    EXPECT_EQ(Read(m_root / "photos" / "four.jpg"), "four");
}

// An Init that fails leaves no versions/ of its own behind.
TEST_F(Versions, AFailedInitLeavesTheFolderAsItFoundIt) {
    // A file name with a line break in it is enough to make Init fail.
    Write("bad\nname.jpg", "x");
    std::string error;
    EXPECT_FALSE(Init(Content(), error));
    EXPECT_FALSE(error.empty());
    // There is no versions/ folder and no link: UserData is still the plain folder with its
    // original text.
    EXPECT_FALSE(fs::exists(m_root / "versions"));
    EXPECT_FALSE(Now().versioned);
    EXPECT_EQ(Read(Content() / "B00001.txt"), "Ett");
}

// Versions not made here are never written into, and never make the next change impossible
// without a word.
TEST_F(Versions, AChangeRefusesVersionsItDidNotMake) {
    // Each case starts from a fresh versioned root and plants something Change did not make. It
    // expects the change to be refused with a reason containing the phrase, and the link left on
    // the same number.
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> spoil;
        const char* says;
    };
    // The first case plants a version named 999999999; the second makes version 000002 a link to a
    // folder outside and points UserData at it.
    const Case cases[] = {
        {"a version numbered as high as can be",
         [](const fs::path& root) { fs::create_directories(root / "versions" / "999999999"); },
         "no number is left"},
        {"the version shown a link to a folder outside",
         [](const fs::path& root) {
             fs::create_directories(root / "outside");
             std::ofstream(root / "outside" / "B00001.jpg") << "outside";
             ::chmod((root / "outside" / "B00001.jpg").c_str(), 0600);
             fs::create_directory_symlink(root / "outside", root / "versions" / "000002");
             fs::remove(root / "UserData");
             fs::create_symlink("versions/000002", root / "UserData");
         },
         "is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        SetUp();
        std::string error;
        ASSERT_TRUE(Init(Content(), error)) << error;
        c.spoil(m_root);
        const Layout before = Now();
        EXPECT_FALSE(Put("B00002.txt", "Två", error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        const Layout after = Now();
        EXPECT_TRUE(after.versioned);
        EXPECT_EQ(after.number, before.number);
        // Only the second case makes the outside folder. Mode 0600 and a single link show the
        // refused change neither gave that file the group write bit nor hard-linked it into a
        // draft.
        if (fs::exists(m_root / "outside")) {
            struct stat st{};
            ASSERT_EQ(::stat((m_root / "outside" / "B00001.jpg").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(st.st_nlink, 1u);
        }
    }
}

// A Hold on version 1 keeps it through kKeep+1 changes that would otherwise push it out of the
// last kKeep.
TEST_F(Versions, AVersionAReaderHoldsIsNeverPruned) {
    std::string error;
    ASSERT_TRUE(Init(Content(), error)) << error;
    const fs::path first = Now().current;
    {
        // shown lives to the end of the block, and Held reports that the hold was taken.
        const Hold shown(first);
        ASSERT_TRUE(shown.Held());
        for (int i = 2; i <= kKeep + 2; ++i) ASSERT_TRUE(Put("B00001.txt", "Ett " + std::to_string(i), error)) << error;
        EXPECT_TRUE(fs::exists(first / "B00001.jpg")) << "pruned while a reader held it";
        EXPECT_EQ(ListVersions(Now()).front(), 1);
    }
    // Let go: the next change prunes it.
    ASSERT_TRUE(Put("B00001.txt", "Ett sist", error)) << error;
    // That change made version kKeep+3 and, with the hold gone, version 1 went along with the
    // others older than the last kKeep.
    EXPECT_FALSE(fs::exists(first));
}

}  // namespace
