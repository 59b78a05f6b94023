// vamora-content remove, move and caption: the folder afterwards is the series the program loads,
// with each activity's photo, caption and sounds together; a refused edit, a failed write at any
// step, and a crash at any step followed by the next edit leave nothing lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "WindowsMobileLibraries/KelGraphics/KelButtonPanel.h"
#include "tests/support/GraphicsFixture.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/edit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ContentFolder;
using vamora_content::EditOptions;
using vamora_content::WriteFaults;

// Every file of the folder, hidden ones too, with its bytes.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& folder) {
    Snapshot s;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        s[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return s;
}

std::string Number(char prefix, int n, const char* ext) {
    std::string digits = std::to_string(n);
    return std::string(1, prefix) + std::string(5 - digits.size(), '0') + digits + ext;
}

// A silent WAV told apart from the others by its length.
std::string Wav(int tag) {
    const auto le = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::uint32_t data = 2 * static_cast<std::uint32_t>(80 + tag);
    std::string w = "RIFF";
    le(w, 36 + data, 4);
    w += "WAVEfmt ";
    le(w, 16, 4);
    le(w, 1, 2);
    le(w, 1, 2);
    le(w, 8000, 4);
    le(w, 16000, 4);
    le(w, 2, 2);
    le(w, 16, 2);
    w += "data";
    le(w, data, 4);
    return w + std::string(data, '\0');
}

// An activity's files: its photo in a colour of its own; caption, B and L sound when given.
struct Activity {
    int tag = 0;
    bool caption = true;
    bool bSound = true;
    bool lSound = false;
    bool otherCase = false;  // b00003.JPG and the like
};

class EditTest : public testsupport::GraphicsTest {
protected:
    // Writes the activities as numbers 1, 2, ... and keeps what each file held by its tag.
    void Make(const ContentFolder& f, const std::vector<Activity>& activities) {
        f.Photo("TitlePhoto.Jpg", 640, 480, 0x00FFD700);
        f.Bytes("TitlePhoto.txt", "Hej!");
        for (std::size_t i = 0; i < activities.size(); ++i) {
            const Activity& a = activities[i];
            const int n = static_cast<int>(i) + 1;
            const auto name = [&](char prefix, const char* ext) {
                std::string s = Number(prefix, n, ext);
                if (a.otherCase)
                    for (char& c : s) c = static_cast<char>(c == 'B' ? 'b' : std::toupper(static_cast<unsigned char>(c)));
                return s;
            };
            f.Photo(name('B', ".jpg"), 64, 48, 0x00010101u * static_cast<std::uint32_t>(20 * a.tag));
            if (a.caption) f.Bytes(name('B', ".txt"), "Aktivitet " + std::to_string(a.tag));
            if (a.bSound) f.Bytes(name('B', ".wav"), Wav(a.tag));
            if (a.lSound) f.Bytes(name('L', ".wav"), Wav(100 + a.tag));
            const Snapshot now = Take(f.Path());
            m_photo[a.tag] = now.at(name('B', ".jpg"));
        }
    }

    // The folder holds exactly the activities of these tags in this order, with their own
    // captions and sounds under the names the program asks for, and the program loads them all.
    void ExpectSeries(const ContentFolder& f, const std::vector<Activity>& order) {
        Snapshot expected;
        const Snapshot now = Take(f.Path());
        expected["TitlePhoto.Jpg"] = now.count("TitlePhoto.Jpg") ? now.at("TitlePhoto.Jpg") : "";
        expected["TitlePhoto.txt"] = "Hej!";
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Activity& a = order[i];
            const int n = static_cast<int>(i) + 1;
            expected[Number('B', n, ".jpg")] = m_photo.at(a.tag);
            if (a.caption) expected[Number('B', n, ".txt")] = "Aktivitet " + std::to_string(a.tag);
            if (a.bSound) expected[Number('B', n, ".wav")] = Wav(a.tag);
            if (a.lSound) expected[Number('L', n, ".wav")] = Wav(100 + a.tag);
        }
        EXPECT_EQ(now, expected);

        CKelButtonPanel panel;
        panel.SetFrameStyle(0x000000FF, true);
        panel.SetShowCaptions(false);
        EXPECT_EQ(panel.LoadSeries(f.Folder() + _T("B"), CPoint(0, 0), CSize(480, 360)),
                  static_cast<int>(order.size()));
        const auto check = vamora_content::Check(f.Path().string(), {});
        EXPECT_EQ(check.series.length, static_cast<int>(order.size()));
        EXPECT_EQ(check.ExitCode(), 0) << vamora_content::TextReport(check);
    }

    std::map<int, std::string> m_photo;  // each tag's photo bytes
};

// An edit by command word, as the tool's commands run it.
struct Edit {
    std::string what;
    std::function<int(const std::string& folder, const EditOptions&, std::string& log, std::string& error)> run;
};

Edit Remove(int n) {
    return {"remove " + std::to_string(n), [n](const std::string& f, const EditOptions& o, std::string& l, std::string& e) {
                return vamora_content::RemoveActivity(f, n, o, l, e);
            }};
}
Edit Move(int from, int to) {
    return {"move " + std::to_string(from) + " " + std::to_string(to),
            [=](const std::string& f, const EditOptions& o, std::string& l, std::string& e) {
                return vamora_content::MoveActivity(f, from, to, o, l, e);
            }};
}
Edit Caption(int n, std::string text) {
    return {"caption " + std::to_string(n) + " " + text,
            [=](const std::string& f, const EditOptions& o, std::string& l, std::string& e) {
                return vamora_content::SetCaption(f, n, text, o, l, e);
            }};
}

// Five activities: the second without a caption, the fourth with only an L sound, the fifth
// with both sounds.
std::vector<Activity> Five() {
    return {{1}, {2, false}, {3}, {4, true, false, true}, {5, true, true, true}};
}

struct Row {
    const char* what;
    std::vector<Activity> before;
    Edit edit;
    std::vector<Activity> after;  // tags in their new order
};

std::vector<Row> Rows() {
    const auto five = Five();
    const auto pick = [&](std::vector<int> tags) {
        std::vector<Activity> out;
        for (int t : tags) out.push_back(five[static_cast<std::size_t>(t - 1)]);
        return out;
    };
    std::vector<Activity> otherCase = {{1, true, true, false, true}, {2, true, true, false, true}, {3}};
    std::vector<Activity> otherCaseAfter = {{2, true, true, false, true}, {3}};
    return {
        {"remove from the middle", five, Remove(2), pick({1, 3, 4, 5})},
        {"remove the first", five, Remove(1), pick({2, 3, 4, 5})},
        {"remove the last", five, Remove(5), pick({1, 2, 3, 4})},
        {"remove the only one", pick({1}), Remove(1), {}},
        {"remove where names are in other letter case", otherCase, Remove(1), otherCaseAfter},
        {"move later", five, Move(1, 4), pick({2, 3, 4, 1, 5})},
        {"move earlier", five, Move(5, 2), pick({1, 5, 2, 3, 4})},
        {"move one step", five, Move(3, 4), pick({1, 2, 4, 3, 5})},
        {"move to its own place", five, Move(3, 3), five},
    };
}

TEST_F(EditTest, TheFolderAfterwardsIsTheSeriesInItsNewOrderWithEachActivitysFilesTogether) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        ContentFolder f;
        Make(f, row.before);
        std::string log, error;
        ASSERT_EQ(row.edit.run(f.Path().string(), EditOptions{}, log, error), 0) << error;
        ExpectSeries(f, row.after);
    }
}

TEST_F(EditTest, ACaptionAloneIsWrittenAndAnEmptyOneRemoved) {
    ContentFolder f;
    Make(f, Five());
    std::string log, error;
    ASSERT_EQ(vamora_content::SetCaption(f.Path().string(), 2, "Åka buss", {}, log, error), 0) << error;
    ASSERT_EQ(vamora_content::SetCaption(f.Path().string(), 3, "", {}, log, error), 0) << error;
    ASSERT_EQ(vamora_content::SetCaption(f.Path().string(), 0, "Vad gör vi?", {}, log, error), 0) << error;
    const Snapshot now = Take(f.Path());
    EXPECT_EQ(now.at("B00002.txt"), "Åka buss");
    EXPECT_FALSE(now.count("B00003.txt"));
    EXPECT_EQ(now.at("TitlePhoto.txt"), "Vad gör vi?");
    const auto check = vamora_content::Check(f.Path().string(), {});
    ASSERT_EQ(check.activities.size(), 5u);
    EXPECT_EQ(check.activities[1].caption, u"Åka buss");
    EXPECT_EQ(check.activities[2].captionFile, "");
    EXPECT_EQ(check.title.caption, u"Vad gör vi?");
}

TEST_F(EditTest, ARefusedEditSaysWhyAndLeavesEveryByte) {
    struct Case {
        Edit edit;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {Remove(6), "there is no activity 6: the series has activities 1 to 5"},
        {Move(1, 7), "there is no place 7"},
        {Caption(9, "Hej"), "there is no activity 9"},
        {Caption(1, "Nu ska vi gå ut och gå en lång promenad i skogen och plocka svamp"), "too long for the screen"},
        {Caption(1, "Fika\noch bulle"), "the red bar under the caption covers"},
        {Caption(1, std::string(101, 'a')), "101 bytes"},
        {Caption(1, std::string("a\0b", 3)), "zero byte"},
        {Caption(1, "\xFF\xFE"), "not UTF-8"},
        // The title photo is larger than its place: its caption is drawn there, at the place's width.
        {Caption(0, "Vad gör vi idag?"), "wider than the title photo (480)"},
    };
    ContentFolder f;
    Make(f, Five());
    const Snapshot before = Take(f.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.what);
        std::string log, error;
        EXPECT_EQ(c.edit.run(f.Path().string(), EditOptions{}, log, error), 1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(Take(f.Path()), before);
    }
    // The title's caption is read only with the title photo.
    fs::remove(f.Path() / "TitlePhoto.Jpg");
    const Snapshot noTitle = Take(f.Path());
    std::string log, error;
    EXPECT_EQ(vamora_content::SetCaption(f.Path().string(), 0, "Hej", {}, log, error), 1);
    EXPECT_NE(error.find("the title photo is missing"), std::string::npos) << error;
    EXPECT_EQ(Take(f.Path()), noTitle);
}

// Each edit fails at its first file operation, then its second, and so on until it goes
// through: every failure leaves every byte, and the one that goes through gives the new series.
TEST_F(EditTest, AWriteThatFailsAtAnyStepLeavesTheFolderAsItWas) {
    std::vector<Row> rows = Rows();
    rows.push_back({"caption", Five(), Caption(2, "Åka buss"), Five()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ContentFolder f;
        Make(f, row.before);
        const Snapshot before = Take(f.Path());
        int failAt = 1;
        for (;; ++failAt) {
            SCOPED_TRACE(failAt);
            WriteFaults faults;
            faults.failAt = failAt;
            EditOptions o;
            o.faults = &faults;
            std::string log, error;
            if (row.edit.run(f.Path().string(), o, log, error) == 0) break;
            EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
            ASSERT_EQ(Take(f.Path()), before);
            ASSERT_LT(failAt, 500);
        }
        if (row.edit.what.rfind("caption", 0) == 0) continue;
        ExpectSeries(f, row.after);
    }
}

// A crash at any step: at that moment the program loads a whole series from the folder, and the
// next edit finds it either as it was or as the edit makes it, every byte.
TEST_F(EditTest, ACrashAtAnyStepIsFinishedByTheNextEditAndLosesNothing) {
    // The rows that drop names, write over them, and change their letter case.
    std::vector<Row> rows;
    for (const Row& row : Rows())
        for (const char* what : {"remove from the middle", "remove where names are in other letter case", "move earlier"})
            if (std::string(row.what) == what) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Snapshot before, after;
        {
            ContentFolder f;
            Make(f, row.before);
            before = Take(f.Path());
            std::string log, error;
            ASSERT_EQ(row.edit.run(f.Path().string(), EditOptions{}, log, error), 0) << error;
            after = Take(f.Path());
        }
        for (int crashAt = 1;; ++crashAt) {
            SCOPED_TRACE(crashAt);
            ContentFolder f;
            Make(f, row.before);
            WriteFaults faults;
            faults.crashAt = crashAt;
            EditOptions o;
            o.faults = &faults;
            std::string log, error;
            bool crashed = false;
            try {
                row.edit.run(f.Path().string(), o, log, error);
            } catch (const vamora_content::Crash&) {
                crashed = true;
            }
            if (!crashed) break;
            // Every photo of the series at that moment decodes, and no photo hides behind a gap.
            const auto check = vamora_content::Check(f.Path().string(), {});
            EXPECT_TRUE(check.readable);
            for (const auto& p : check.series.photos) EXPECT_TRUE(p.verdict.decodes) << p.file;
            std::size_t photos = 0;
            for (const auto& [name, bytes] : Take(f.Path())) {
                std::string lower = name;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (lower.size() == 10 && lower[0] == 'b' && lower.ends_with(".jpg")) ++photos;
            }
            EXPECT_EQ(photos, check.series.photos.size()) << vamora_content::TextReport(check);
            EXPECT_EQ(check.Has(vamora_content::Code::EditInterrupted), fs::exists(f.Path() / ".vamora-edit.journal"));
            ASSERT_TRUE(vamora_content::RecoverEdit(f.Path().string(), error)) << error;
            const Snapshot now = Take(f.Path());
            EXPECT_TRUE(now == before || now == after);
            ASSERT_LT(crashAt, 500);
        }
    }
}

// Activities that are second names of one file (a caregiver's hard links): every rename onto a
// name of the same file does nothing, and no staged name is left behind.
TEST_F(EditTest, ActivitiesThatAreOneFileLeaveNoStagedNames) {
    ContentFolder f;
    Make(f, Five());
    for (const char* name : {"B00002.jpg", "B00003.jpg", "B00004.jpg", "B00005.jpg"}) {
        fs::remove(f.Path() / name);
        fs::create_hard_link(f.Path() / "B00001.jpg", f.Path() / name);
    }
    for (const Edit& edit : {Remove(1), Move(4, 2), Remove(2)}) {
        SCOPED_TRACE(edit.what);
        std::string log, error;
        ASSERT_EQ(edit.run(f.Path().string(), EditOptions{}, log, error), 0) << error;
        for (const auto& entry : fs::directory_iterator(f.Path()))
            EXPECT_NE(entry.path().filename().string().rfind(".vamora-edit.", 0), 0u) << entry.path();
    }
    EXPECT_EQ(vamora_content::Check(f.Path().string(), {}).series.length, 3);
}

TEST_F(EditTest, TheCommandLineTakesTheFolderLastAndMisuseExitsTwo) {
    ContentFolder f;
    Make(f, Five());
    const std::string folder = f.Path().string();
    auto run = tooltest::RunTool({"move", "5", "1", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("moved activity 5 to place 1"), std::string::npos) << run.out;
    run = tooltest::RunTool({"caption", "title", "--", "-5 grader ute", folder});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Take(f.Path()).at("TitlePhoto.txt"), "-5 grader ute");
    run = tooltest::RunTool({"remove", "9", folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("there is no activity 9"), std::string::npos) << run.err;
    for (const std::vector<std::string>& misuse :
         {std::vector<std::string>{"remove"}, {"remove", "two", folder}, {"move", "1", folder, "x"}, {"caption", "1"},
          {"remove", "1", folder, "--bogus"}}) {
        SCOPED_TRACE(misuse[0] + " with " + std::to_string(misuse.size() - 1) + " words");
        EXPECT_EQ(tooltest::RunTool(misuse).exitCode, 2);
    }
}

}  // namespace
