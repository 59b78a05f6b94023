// The program and `check` on the same content folders: what the program says on stderr at start
// and what check finds must agree, file by file, on what is shown, skipped, cut and played.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ContentFiles.h"
#include "tests/support/ProgramProcess.h"
#include "tests/tools/vamora-content/HeadlessTest.h"
#include "tools/vamora-content/check.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ContentFolder;
using vamora_content::Finding;

// "B00004" from "B00004.wav", "L00004.wav" or "B00004.jpg".
std::string Number(const std::string& file) { return "B" + file.substr(1, file.find('.') - 1); }

// The program's lines, as facts: "shown N", "skipped F: why", "cut F", "silent B0000n",
// "not played F: why", "no title sound", "no confirmation sound".
std::vector<std::string> ProgramFacts(const std::string& said) {
    std::vector<std::string> facts;
    std::istringstream lines(said);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        // A cut caption becomes just "cut F" with its reason dropped. Skipped photos and unplayed
        // sounds keep the text after their fixed phrase as the reason.
        if (std::regex_match(line, m, std::regex(R"(Vamora: (B\d+\.jpg): not shown: (.*))")))
            facts.push_back("skipped " + m[1].str() + ": " + m[2].str());
        else if (std::regex_match(line, m, std::regex(R"(Vamora: (\S+\.txt): cut short: .*)")))
            facts.push_back("cut " + m[1].str());
        else if (std::regex_match(line, m, std::regex(R"(Vamora: (\S+\.wav): not played: (.*))")))
            facts.push_back("not played " + m[1].str() + ": " + m[2].str());
        // Not an else: every line is searched for the summary. Group 1 is the activity count, and
        // group 2 is everything after the sound count.
        if (!std::regex_search(line, m, std::regex(R"(, (\d+) activit[a-z]+ .*sounds: \d+ of \d+(.*))"))) continue;
        facts.push_back("shown " + m[1].str());
        const std::string sounds = m[2].str();
        std::smatch none;
        if (std::regex_search(sounds, none, std::regex(R"(\(none for ([^)]*)\))"))) {
            // A list such as "B00001, B00002 and B00003" becomes "B00001, B00002, B00003". It is
            // then split on commas, and each name loses its leading spaces.
            std::string list = std::regex_replace(none[1].str(), std::regex(" and "), ", ");
            std::istringstream names(list);
            for (std::string name; std::getline(names, name, ',');)
                facts.push_back("silent " + name.substr(name.find_first_not_of(' ')));
        }
        if (sounds.find("no title sound") != std::string::npos) facts.push_back("no title sound");
        if (sounds.find("no confirmation sound") != std::string::npos) facts.push_back("no confirmation sound");
    }
    // Sorted, so the order of the program's lines does not matter when lists are compared.
    std::sort(facts.begin(), facts.end());
    return facts;
}

// check's findings, as the same facts.
std::vector<std::string> CheckFacts(const vamora_content::CheckResult& r) {
    // The series length stands for the activity count in the program's summary line.
    std::vector<std::string> facts{"shown " + std::to_string(r.series.length)};
    std::vector<std::string> silent;
    for (const Finding& f : r.findings) {
        const std::string code = vamora_content::CodeName(f.code);
        if (code == "undecodable") {
            // The reason is the text after the first ": ", cut before check's "; the series goes
            // on". When that ending is absent, rfind gives npos and substr keeps all of it.
            const std::string why = f.message.substr(f.message.find(": ") + 2);
            facts.push_back("skipped " + f.file + ": " + why.substr(0, why.rfind("; the series goes on")));
        } else if (code == "title-undecodable") {
            facts.push_back("skipped " + f.file + ": " + f.message.substr(f.message.find(": ") + 2));
        } else if (code == "caption-cut" || code == "caption-zero") {
            facts.push_back("cut " + f.file);
        } else if (code == "sound-unplayable") {
            facts.push_back("not played " + f.file + ": " + f.message.substr(f.message.find(": ") + 2));
            // rfind(prefix, 0) == 0 tests for a prefix. An unplayable sound also loses what it
            // stood for: the title sound, the confirmation sound, or activity n's sound, as in the
            // program's "none for" list.
            if (f.file.rfind("TitleSound", 0) == 0)
                facts.push_back("no title sound");
            else if (f.file.rfind("NuG", 0) == 0)
                facts.push_back("no confirmation sound");
            else
                facts.push_back("silent " + Number(f.file));
        } else if (code == "sound-none") {
            // Number keeps B and the digits, so the fact matches whatever letter or extension the
            // file has.
            facts.push_back("silent " + Number(f.file));
        } else if (code == "title-sound-missing") {
            facts.push_back("no title sound");
        } else if (code == "confirm-sound-missing") {
            facts.push_back("no confirmation sound");
        }
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += "  " + l + "\n";
    return all;
}

using ProgramAndCheck = tooltest::HeadlessTest;

TEST_F(ProgramAndCheck, SayTheSameOfWhatIsShownSkippedCutAndPlayed) {
    // The expected facts show that 100 bytes plus a newline is kept, while 101 bytes is cut.
    const std::string hundred(100, 'a');
    struct Row {
        const char* name;
        std::function<void(const ContentFolder&)> make;  // on a folder of three clean activities
        std::vector<std::string> facts;                  // what both say, sorted
    };
    const std::vector<Row> rows = {
        {"clean", [](const ContentFolder&) {}, {"shown 3"}},
        {"a caption of 100 bytes and a newline",
         [&](const ContentFolder& c) { c.Bytes("B00001.txt", hundred + "\n"); }, {"shown 3"}},
        {"a caption of 101 bytes, a title caption of 100 bytes, CR LF and a word",
         [&](const ContentFolder& c) {
             c.Bytes("B00002.txt", hundred + "b");
             c.Bytes("TitlePhoto.txt", hundred + "\r\nb");
         },
         {"cut B00002.txt", "cut TitlePhoto.txt", "shown 3"}},
        {"a caption with a zero byte",
         [](const ContentFolder& c) { c.Bytes("B00003.txt", std::string("Hej\0då", 8)); },
         {"cut B00003.txt", "shown 3"}},
        {"a photo cut short and one that is text",
         [](const ContentFolder& c) {
             // A flat 64 x 48 JPEG cut to its first half, so the file ends early.
             const auto bytes = testsupport::EncodeJpeg(std::vector<testsupport::RgbPixel>(64 * 48, 0x336699), 64, 48);
             c.Bytes("B00002.jpg", std::string(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
             c.Bytes("B00003.jpg", "not a photo");
         },
         {"shown 1", "skipped B00002.jpg: the file ends too early",
          "skipped B00003.jpg: it is not a JPEG or PNG photo"}},
        {"an L sound, no sound, a text file as a sound, no title or confirmation sound",
         [](const ContentFolder& c) {
             // The expected facts hold no "silent B00001", so a sound named L00001 still serves
             // activity 1. "RIFF" alone, four bytes, is not a WAV file.
             fs::rename(c.Path() / "B00001.wav", c.Path() / "L00001.wav");
             fs::remove(c.Path() / "B00002.wav");
             c.Bytes("B00003.wav", "RIFF");
             fs::remove(c.Path() / "TitleSound.wav");
             fs::remove(c.Path() / "NuGörViDet.wav");
         },
         {"no confirmation sound", "no title sound", "not played B00003.wav: it is not a WAV file", "shown 3",
          "silent B00002", "silent B00003"}},
    };

    // One root per process. Each row clears it and builds its folder anew, so no row sees another
    // row's files.
    const fs::path root = fs::temp_directory_path() / ("vamora-agreement-" + std::to_string(getpid()));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root / "frames");
        ContentFolder content(root / "UserData");
        // Every row starts from the same base: a title photo, caption and both sounds, plus three
        // activities each with photo, caption and sound. row.make then changes that base.
        content.Photo("TitlePhoto.Jpg", 640, 480, 0x00FFD700);
        content.Bytes("TitlePhoto.txt", "Hej");
        content.Sound("TitleSound.wav");
        content.Sound("NuGörViDet.wav");
        for (int n = 1; n <= 3; ++n) {
            const std::string base = "B0000" + std::to_string(n);
            content.Photo(base + ".jpg", 64, 48, 0x00336699);
            content.Bytes(base + ".txt", "Äta");
            content.Sound(base + ".wav");
        }
        row.make(content);

        // The program beside its content, as it finds its folder from its own path.
        std::error_code linked;
        // A hard link when possible, otherwise a copy. Either way the executable sits in root
        // beside UserData.
        fs::create_hard_link(VAMORA_EXE, root / "vamora", linked);
        if (linked) fs::copy_file(VAMORA_EXE, root / "vamora");
        // Drawing is headless and sound is off, and the frames go under root/frames.
        const testsupport::FirstFrameRun run = testsupport::RunToFirstFrame(
            root / "vamora", root / "frames", {{"VAMORA_BACKEND", "headless"}, {"VAMORA_SOUND", "off"}},
            std::chrono::seconds(60), std::chrono::seconds(30));
        ASSERT_TRUE(run.presented) << run.said;

        const vamora_content::CheckResult checked = vamora_content::Check(content.Path().string(), {});
        const std::vector<std::string> program = ProgramFacts(run.said);
        const std::vector<std::string> tool = CheckFacts(checked);
        // Two comparisons: the program against the row's expected facts, then check against the
        // program. A difference therefore shows which side departs.
        EXPECT_EQ(program, row.facts) << "the program said:\n" << run.said;
        EXPECT_EQ(tool, program) << "the program said:\n"
                                 << run.said << "check said:\n"
                                 << vamora_content::TextReport(checked) << "as facts:\n"
                                 << Joined(program) << "and\n"
                                 << Joined(tool);
        // Setting the variable prints both reports for every row, whether it passed or not.
        if (std::getenv("VAMORA_AGREEMENT_SHOW"))
            std::printf("== %s\n-- program:\n%s-- check:\n%s", row.name, run.said.c_str(),
                        vamora_content::TextReport(checked).c_str());
    }
    fs::remove_all(root);
}

}  // namespace
