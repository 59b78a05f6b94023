// vamora-content undo and redo on a versioned folder: undo takes back the last change not yet
// undone and says which, a new change ends what redo could bring back, and an undone change never
// comes back by itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelVersions/KelVersions.h"
#include "tests/support/ContentFiles.h"
#include "tests/tools/vamora-content/ToolFixtures.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own root under the temporary folder, named by process id and test name, so
// two runs of the test binary, or two tests, never share a content folder.
class HistoryCommandTest : public testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("vamora-content-history-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        Fresh();
    }
    // Removing the whole root also clears whatever the commands wrote beside UserData under it,
    // not just the content folder.
    void TearDown() override { fs::remove_all(m_root); }

    // Three activities captioned Ett, Två and Tre, kept as versions.
    void Fresh() {
        // Clearing first lets Fresh run again inside a test to reset between sequences, dropping
        // the versions the last sequence made as well as its files.
        fs::remove_all(m_root);
        fs::create_directories(Content());
        const auto photo = [](std::uint32_t colour) {
            // Each photo is a flat 64 by 48 JPEG; activity n gets 0x202020 times n (0x202020,
            // 0x404040, 0x606060), so no two activities share a photo.
            return testsupport::EncodeJpeg(std::vector<testsupport::RgbPixel>(64 * 48, colour), 64, 48);
        };
        tooltest::WriteBytes(Content() / "TitlePhoto.Jpg", photo(0x00FFD700));
        const char* captions[] = {"Ett", "Två", "Tre"};
        for (int n = 1; n <= 3; ++n) {
            // "B0000" plus one digit gives B00001 to B00003; this naming holds for numbers 1 to 9,
            // enough for the three activities these tests start with.
            const std::string stem = "B0000" + std::to_string(n);
            tooltest::WriteBytes(Content() / (stem + ".jpg"), photo(0x00202020u * static_cast<std::uint32_t>(n)));
            tooltest::WriteText(Content() / (stem + ".txt"), captions[n - 1]);
        }
        // Init runs only after every file is written, so the first version it keeps already holds
        // Ett, Två and Tre.
        const tooltest::Run init = tooltest::RunTool({"init", Content().string()});
        ASSERT_EQ(init.exitCode, 0) << init.err;
    }
    fs::path Content() const { return m_root / "UserData"; }
    // The captions of the series shown, in order.
    std::string Captions() const {
        std::string all;
        // The walk stops at the first missing photo, so a gap in the numbers ends the list;
        // captions are joined with ", ", e.g. "Ett, Två, Tre".
        for (int n = 1; fs::exists(Content() / ("B0000" + std::to_string(n) + ".jpg")); ++n) {
            std::ifstream in(Content() / ("B0000" + std::to_string(n) + ".txt"), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += (all.empty() ? "" : ", ") + s.str();
        }
        return all;
    }

    fs::path m_root;
};

// A command, how it ends, a line it says, and the series afterwards.
struct Command {
    // RunTool gets these words with the content folder appended as the last word.
    std::vector<std::string> args;  // the folder is added last
    int exitCode;
    // A substring looked for in stdout and stderr joined, so one check works whichever stream the
    // tool writes to.
    std::string says;               // in what it writes (out and err)
    // What Captions() must return after the command, in the form "Ett, Två, Tre".
    std::string captions;
};

TEST_F(HistoryCommandTest, UndoTakesBackTheLastChangeNotYetUndoneAndSaysWhich) {
    const struct {
        const char* what;
        std::vector<Command> commands;
    } sequences[] = {
        {"caption, remove, undo, caption, undo",
         {{{"caption", "1", "Leka ute"}, 0, "wrote the caption of activity 1", "Leka ute, Två, Tre"},
          {{"remove", "2"}, 0, "removed activity 2", "Leka ute, Tre"},
          {{"undo"}, 0, "took back the removal of activity 2 (\"Två\")", "Leka ute, Två, Tre"},
          {{"caption", "3", "Äta"}, 0, "wrote the caption of activity 3", "Leka ute, Två, Äta"},
          {{"undo"}, 0, "took back the caption of activity 3 (\"Äta\")", "Leka ute, Två, Tre"},
          {{"undo"}, 0, "took back the caption of activity 1 (\"Leka ute\")", "Ett, Två, Tre"},
          {{"undo"}, 1, "there is no change to undo", "Ett, Två, Tre"}}},
        {"undo, redo, and a new change ends redo",
         {{{"move", "1", "3"}, 0, "moved activity 1 to place 3", "Två, Tre, Ett"},
          {{"undo"}, 0, "took back the move of activity 1 (\"Ett\")", "Ett, Två, Tre"},
          {{"redo"}, 0, "brought back the move of activity 1 (\"Ett\")", "Två, Tre, Ett"},
          {{"versions"}, 0, "undo takes back the move of activity 1 (\"Ett\")", "Två, Tre, Ett"},
          {{"undo"}, 0, "took back the move", "Ett, Två, Tre"},
          {{"versions"}, 0, "redo brings back the move of activity 1 (\"Ett\")", "Ett, Två, Tre"},
          {{"caption", "2", "Sova"}, 0, "wrote", "Ett, Sova, Tre"},
          {{"redo"}, 1, "there is no undone change to redo", "Ett, Sova, Tre"},
          {{"undo"}, 0, "took back the caption of activity 2 (\"Sova\")", "Ett, Två, Tre"},
          {{"undo"}, 1, "there is no change to undo", "Ett, Två, Tre"}}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        // Each sequence starts from the init version alone, so its first undo can only reach its
        // own changes.
        Fresh();
        for (const Command& c : sequence.commands) {
            std::vector<std::string> args = c.args;
            SCOPED_TRACE(args.front());
            args.push_back(Content().string());
            const tooltest::Run run = tooltest::RunTool(args);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
            EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
            EXPECT_EQ(Captions(), c.captions);
        }
    }
}

TEST_F(HistoryCommandTest, UndoPastTheOldestVersionKeptSaysSo) {
    // "move 1 2" swaps the first two activities, so the captions alternate between "Två, Ett, Tre"
    // after an odd count and "Ett, Två, Tre" after an even one. kKeep + 1 changes plus the init
    // state make kKeep + 2 states, more than are kept.
    const int changes = kelversions::kKeep + 1;
    for (int i = 0; i < changes; ++i) ASSERT_EQ(tooltest::RunTool({"move", "1", "2", Content().string()}).exitCode, 0);
    tooltest::Run run;
    int undone = 0;
    while ((run = tooltest::RunTool({"undo", Content().string()})).exitCode == 0) ++undone;
    // kKeep kept versions give kKeep - 1 steps back from the newest.
    EXPECT_EQ(undone, kelversions::kKeep - 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("undo reaches back no further"), std::string::npos) << run.err;
    // The oldest version kept shows: the one after two moves.
    EXPECT_EQ(Captions(), "Ett, Två, Tre");
}

TEST_F(HistoryCommandTest, AFileNamedAsTheFolderIsRefusedNotCalledMadeByHand) {
    const fs::path file = m_root / "notes.txt";
    tooltest::WriteText(file, "not content");
    // A plain file given as the folder must be called not a folder by each history command, never
    // content made by hand.
    for (const char* command : {"versions", "undo", "redo"}) {
        SCOPED_TRACE(command);
        const tooltest::Run run = tooltest::RunTool({command, file.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ((run.out + run.err).find("made by hand"), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.err.find("is not a folder"), std::string::npos) << run.err;
    }
}

}  // namespace
