// Undo and redo along the history of changes: undo returns the content to what it was before the
// last change not yet undone, a new change ends what could be redone, and undo never brings back
// a change that was undone, nor takes back one made beside the history.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WindowsMobileLibraries/KelVersions/KelHistory.h"

namespace {

namespace fs = std::filesystem;
using namespace kelversions;

class History : public testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("history-test-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        Fresh();
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A versioned folder whose first activity's caption is "Ett".
    void Fresh(bool versioned = true) {
        fs::remove_all(m_root);
        fs::create_directories(Content());
        Write("TitlePhoto.Jpg", "title", Content());
        Write("B00001.jpg", "one", Content());
        Write("B00001.txt", "Ett", Content());
        std::string error;
        if (versioned) {
            ASSERT_TRUE(Init(Content(), error)) << error;
        }
    }
    static void Write(const std::string& name, const std::string& bytes, const fs::path& folder) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path Content() const { return m_root / "UserData"; }
    std::string Shown() const { return Read(Content() / "B00001.txt"); }
    int Number() const {
        std::string error;
        const auto layout = FindLayout(Content(), error);
        return layout ? layout->number : -1;
    }
    // The first activity's caption changed as an edit changes it: a new file renamed over the
    // name. Recorded in the history, or, beside it, not.
    bool Caption(const std::string& text, std::string& error, int seen = 0) {
        return Change(Content(), Step{Kind::Caption, 1, text}, Writing(text), error, seen);
    }
    bool CaptionBeside(const std::string& text, std::string& error) { return Change(Content(), Writing(text), error); }
    static std::function<bool(const fs::path&, std::string&)> Writing(const std::string& text) {
        return [text](const fs::path& folder, std::string&) {
            Write("B00001.txt.new", text, folder);
            fs::rename(folder / "B00001.txt.new", folder / "B00001.txt");
            return true;
        };
    }

    fs::path m_root;
};

// One thing a caregiver does, and what is shown after it.
struct Act {
    enum Op { Edit, EditBeside, Undo, Redo } op;
    std::string text;          // the caption written (Edit, EditBeside)
    std::string shown;         // the caption shown afterwards
    Stop stop = Stop::None;    // how an undo or a redo ends
};
Act Edited(std::string text) { return {Act::Edit, text, text}; }
Act EditedBeside(std::string text) { return {Act::EditBeside, text, text}; }
// took: the caption of the change taken back, or brought back.
Act Undone(std::string took, std::string shown) { return {Act::Undo, took, shown}; }
Act Redone(std::string took) { return {Act::Redo, took, took}; }
Act NoUndo(std::string shown, Stop stop = Stop::NothingToUndo) { return {Act::Undo, "", shown, stop}; }
Act NoRedo(std::string shown, Stop stop = Stop::NothingToRedo) { return {Act::Redo, "", shown, stop}; }

TEST_F(History, UndoAndRedoWalkTheChangesAndANewChangeEndsWhatCouldBeRedone) {
    const struct {
        const char* what;
        std::vector<Act> acts;
    } sequences[] = {
        {"change, undo, change, undo",
         {Edited("A"), Undone("A", "Ett"), Edited("B"), Undone("B", "Ett"), NoUndo("Ett"), Redone("B"), NoRedo("B")}},
        {"undo, redo, and a new change ends redo",
         {Edited("A"), Edited("B"), Undone("B", "A"), Redone("B"), Undone("B", "A"), Undone("A", "Ett"), Redone("A"),
          Edited("C"), NoRedo("C"), Undone("C", "A"), Undone("A", "Ett"), NoUndo("Ett")}},
        {"nothing to undo or redo before the first change", {NoUndo("Ett"), NoRedo("Ett"), Edited("A"), NoRedo("A")}},
        {"a change beside the history is never taken back, and the next one starts it anew",
         {Edited("A"), EditedBeside("X"), NoUndo("X", Stop::ChangedBeside), Edited("Y"), Undone("Y", "X"),
          NoUndo("X")}},
        {"a change that changes nothing is no step of its own",
         {Edited("A"), Edited("A"), Undone("A", "Ett"), NoUndo("Ett"), Redone("A")}},
        {"a caption of many lines and odd characters comes back as it was",
         {Edited("Leka\nute 100%\t%41"), Edited("Äta"), Undone("Äta", "Leka\nute 100%\t%41"),
          Undone("Leka\nute 100%\t%41", "Ett"), Redone("Leka\nute 100%\t%41")}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        Fresh();
        for (std::size_t i = 0; i < sequence.acts.size(); ++i) {
            const Act& act = sequence.acts[i];
            SCOPED_TRACE("act " + std::to_string(i + 1));
            std::string error;
            if (act.op == Act::Edit) {
                ASSERT_TRUE(Caption(act.text, error)) << error;
            } else if (act.op == Act::EditBeside) {
                ASSERT_TRUE(CaptionBeside(act.text, error)) << error;
            } else {
                const int before = Number();
                const Walk walk = act.op == Act::Undo ? Undo(Content()) : Redo(Content());
                EXPECT_EQ(StopCode(walk.stop), std::string(StopCode(act.stop))) << walk.error;
                if (walk.Done()) {
                    EXPECT_EQ(walk.step.kind, Kind::Caption);
                    EXPECT_EQ(walk.step.activity, 1);
                    EXPECT_EQ(walk.step.caption, act.text);
                    EXPECT_EQ(walk.version, Number());
                } else {
                    EXPECT_EQ(Number(), before) << "a refused undo or redo leaves the link";
                }
            }
            EXPECT_EQ(Shown(), act.shown);
            // What the page is told undo and redo would do is what they then do.
            if (i + 1 < sequence.acts.size() && sequence.acts[i + 1].op >= Act::Undo) {
                const Act& next = sequence.acts[i + 1];
                const Reach reach = LookAtHistory(Content());
                const auto& told = next.op == Act::Undo ? reach.undo : reach.redo;
                EXPECT_EQ(told ? told->caption : "-", next.stop == Stop::None ? next.text : "-");
            }
        }
    }
}

TEST_F(History, UndoPastTheOldestVersionKeptSaysSoAndChangesNothing) {
    std::string error;
    const int changes = kKeep + 2;
    for (int i = 1; i <= changes; ++i) ASSERT_TRUE(Caption("Ett " + std::to_string(i), error)) << error;
    // The versions kept are the last kKeep: the oldest one holds the change kKeep - 1 undos back.
    int undone = 0;
    Walk walk;
    while ((walk = Undo(Content())).Done()) ++undone;
    EXPECT_EQ(undone, kKeep - 1);
    EXPECT_EQ(walk.stop, Stop::NotKept);
    EXPECT_NE(walk.error.find("undo reaches back no further"), std::string::npos) << walk.error;
    EXPECT_NE(walk.error.find("is no longer kept (the last 8 versions are kept)"), std::string::npos) << walk.error;
    EXPECT_EQ(Shown(), "Ett " + std::to_string(changes - kKeep + 1));
    EXPECT_EQ(LookAtHistory(Content()).undoSteps, 1) << "the step out of reach is still told";
    EXPECT_FALSE(LookAtHistory(Content()).undo.has_value()) << "but not offered as an undo";
    // Redo brings them all back.
    for (int i = 0; i < undone; ++i) ASSERT_TRUE(Redo(Content()).Done());
    EXPECT_EQ(Shown(), "Ett " + std::to_string(changes));
}

TEST_F(History, ChangesAfterManyUndosCanStillBeUndoneBackToWhereTheyBegan) {
    // kKeep + 1 changes, five undone: the versions the undos left behind are the newest by
    // number, and must not crowd out the ones the new changes were made on.
    std::string error;
    for (int i = 1; i <= kKeep + 1; ++i) ASSERT_TRUE(Caption("Ett " + std::to_string(i), error)) << error;
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(Undo(Content()).Done());
    ASSERT_EQ(Shown(), "Ett 4");
    const int changes = 3;
    for (int i = 1; i <= changes; ++i) ASSERT_TRUE(Caption("Ny " + std::to_string(i), error)) << error;
    for (int i = changes; i >= 1; --i) {
        SCOPED_TRACE("undo of Ny " + std::to_string(i));
        EXPECT_TRUE(LookAtHistory(Content()).undo.has_value());
        const Walk walk = Undo(Content());
        ASSERT_TRUE(walk.Done()) << walk.error;
        EXPECT_EQ(walk.step.caption, "Ny " + std::to_string(i));
    }
    EXPECT_EQ(Shown(), "Ett 4");
    // And on, along the changes made before, as far as the versions kept when they were undone.
    EXPECT_TRUE(Undo(Content()).Done());
    EXPECT_TRUE(Undo(Content()).Done());
    EXPECT_EQ(Shown(), "Ett 2");
    EXPECT_EQ(Undo(Content()).stop, Stop::NotKept);
    std::vector<int> versions;
    for (const auto& entry : fs::directory_iterator(m_root / "versions"))
        if (entry.path().filename().string()[0] != '.') versions.push_back(1);
    EXPECT_EQ(static_cast<int>(versions.size()), kKeep) << "no more versions are kept than before";
}

TEST_F(History, AVersionToGoToThatIsNotWholeOrIsAnotherByNowIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& before)> spoil;
        Stop stop;
    };
    const std::vector<Case> cases = {
        {"a file of it replaced",
         [](const fs::path& v) {
             Write("spoilt", "spoilt", v);
             fs::rename(v / "spoilt", v / "B00001.jpg");
         },
         Stop::NotWhole},
        {"its number made again with other content",
         [](const fs::path& v) {
             Write("B00001.txt.new", "Annan", v);
             fs::rename(v / "B00001.txt.new", v / "B00001.txt");
             std::string error;
             ASSERT_TRUE(WriteManifest(v, error)) << error;
         },
         Stop::NotKept},
        {"its folder gone", [](const fs::path& v) { fs::remove_all(v); }, Stop::NotKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        std::string error;
        ASSERT_TRUE(Caption("A", error)) << error;
        const int a = Number();
        ASSERT_TRUE(Caption("B", error)) << error;
        const auto layout = FindLayout(Content(), error);
        ASSERT_TRUE(layout);
        c.spoil(VersionFolder(*layout, a));
        const Walk walk = Undo(Content());
        EXPECT_EQ(walk.stop, c.stop) << walk.error;
        EXPECT_NE(walk.error.find("nothing was changed"), std::string::npos) << walk.error;
        EXPECT_EQ(Shown(), "B");
    }
}

TEST_F(History, AChangeOrUndoAskedForOnAStaleViewIsRefused) {
    std::string error;
    ASSERT_TRUE(Caption("A", error)) << error;
    const int a = Number();
    // The caller saw version a; once another is shown, what it asks for is refused.
    ASSERT_TRUE(Caption("B", error, a)) << error;
    const Walk stale = Undo(Content(), a);
    EXPECT_EQ(stale.stop, Stop::ChangedMeanwhile) << stale.error;
    EXPECT_FALSE(Caption("C", error, a));
    EXPECT_NE(error.find("changed meanwhile"), std::string::npos) << error;
    EXPECT_EQ(Shown(), "B");
    EXPECT_TRUE(Undo(Content(), Number()).Done());
    EXPECT_EQ(Shown(), "A");
}

TEST_F(History, WritersRacingLeaveOneHistoryThatUndoWalksBackWhole) {
    // Changes, undos and redos at once take turns, and afterwards undo takes back every change
    // that was made, one at a time, to the content before the first.
    std::atomic<int> made = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 6; ++i) {
                std::string error;
                if (i % 3 == 2) {
                    for (const Walk& walk : {Undo(Content()), Redo(Content())})
                        EXPECT_NE(walk.stop, Stop::ChangedBeside) << walk.error;
                } else if (Caption("W" + std::to_string(w) + "-" + std::to_string(i), error)) {
                    ++made;
                } else {
                    ADD_FAILURE() << "writers take turns, each one's change made: " << error;
                }
            }
        });
    for (std::thread& w : writers) w.join();
    ASSERT_GT(made, 0);
    const Reach reach = LookAtHistory(Content());
    EXPECT_TRUE(reach.undo || reach.redo) << "the history left is the one the link shows";
    Walk walk;
    while ((walk = Undo(Content())).Done()) {
    }
    // Back to the start, or as far as the versions kept reach.
    if (walk.stop == Stop::NothingToUndo) EXPECT_EQ(Shown(), "Ett");
    else EXPECT_EQ(walk.stop, Stop::NotKept) << walk.error;
}

TEST_F(History, AHistoryThatCannotBeReadIsNoneAndTheNextChangeStartsItAnew) {
    std::string error;
    ASSERT_TRUE(Caption("A", error)) << error;
    const fs::path history = FindLayout(Content(), error)->versions / kHistoryName;
    const std::vector<std::pair<const char*, std::function<void()>>> spoils = {
        {"garbage", [&] { Write(kHistoryName, "vamora-history 1\nat 9\n", history.parent_path()); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(history.c_str(), 0664), 0); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", history); }},
    };
    for (const auto& [what, spoil] : spoils) {
        SCOPED_TRACE(what);
        fs::remove(history);
        spoil();
        const Walk walk = Undo(Content());
        EXPECT_EQ(walk.stop, Stop::NothingToUndo) << walk.error;
        EXPECT_NE(walk.error.find("cannot be read"), std::string::npos) << walk.error;
        ASSERT_TRUE(Caption(std::string("After ") + what, error)) << error;
        ASSERT_TRUE(Undo(Content()).Done());
        ASSERT_TRUE(Redo(Content()).Done());
    }
}

TEST_F(History, AFolderMadeByHandIsChangedInPlaceWithNoHistory) {
    Fresh(false);
    std::string error;
    ASSERT_TRUE(Caption("A", error)) << error;
    EXPECT_EQ(Shown(), "A");
    EXPECT_FALSE(fs::exists(m_root / kVersionsFolder));
    const Walk walk = Undo(Content());
    EXPECT_EQ(walk.stop, Stop::NotVersioned);
    EXPECT_NE(walk.error.find("is not versioned"), std::string::npos) << walk.error;
    EXPECT_EQ(Redo(Content()).stop, Stop::NotVersioned);
    EXPECT_EQ(Shown(), "A");
}

}  // namespace
