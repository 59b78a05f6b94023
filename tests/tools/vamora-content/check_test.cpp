// vamora-content check on small folders made by each test: one folder per kind of finding, and a
// clean one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/device.h"
#include "tests/support/ContentFiles.h"
#include "tests/support/images/image_files.h"
#include "tests/tools/vamora-content/HeadlessTest.h"
#include "tests/tools/vamora-content/ToolFixtures.h"
#include "tools/vamora-content/caption.h"
#include "tools/vamora-content/check.h"
#include "tools/vamora-content/json.h"

namespace {

using testsupport::ContentFolder;
using vamora_content::Check;
using vamora_content::CheckOptions;
using vamora_content::CheckResult;
using vamora_content::Level;

class CheckTest : public tooltest::HeadlessTest {
protected:

    CheckResult Run(const CheckOptions& options = {}) { return Check(folder.Path().string(), options); }
    // The findings with that code, as "file: level".
    static std::vector<std::string> Of(const CheckResult& r, const std::string& code) {
        std::vector<std::string> out;
        for (const auto& f : r.findings)
            if (vamora_content::CodeName(f.code) == code)
                out.push_back(f.file + ": " + (f.level == Level::Problem ? "problem" : f.level == Level::Note ? "note" : "info"));
        return out;
    }
    static std::string Message(const CheckResult& r, const std::string& code) {
        for (const auto& f : r.findings)
            if (vamora_content::CodeName(f.code) == code) return f.message;
        return "";
    }

    // A clean folder: a title photo with caption, sounds, and n activities of 4:3 photos with
    // UTF-8 captions and B sounds.
    void Clean(int n) {
        folder.Photo("TitlePhoto.Jpg", 640, 480, 0x00FFD700);
        folder.Bytes("TitlePhoto.txt", "Hej!");
        folder.Sound("TitleSound.wav");
        folder.Sound("NuGörViDet.wav");
        for (int i = 1; i <= n; ++i) Activity(i);
    }
    void Activity(int i, const std::string& caption = "Äta frukost") {
        const std::string base = "B0000" + std::to_string(i);
        folder.Photo(base + ".jpg", 640, 480, 0x00336699u + 0x00200000u * static_cast<std::uint32_t>(i));  // each its own
        folder.Bytes(base + ".txt", caption);
        folder.Sound(base + ".wav");
    }

    ContentFolder folder;
};

TEST_F(CheckTest, ACleanFolderFlagsNothing) {
    Clean(3);
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 0);
    for (const auto& f : r.findings) EXPECT_EQ(f.level, Level::Info) << f.message;
    EXPECT_EQ(r.titleFile, "TitlePhoto.Jpg");
    EXPECT_EQ(r.series.length, 3);
    EXPECT_EQ(Of(r, "sound-b").size(), 3u);
    EXPECT_EQ(Of(r, "title-sound"), std::vector<std::string>{"TitleSound.wav: info"});
    EXPECT_EQ(Of(r, "confirm-sound"), std::vector<std::string>{"NuGörViDet.wav: info"});
}

TEST_F(CheckTest, AMissingFolderCannotBeRead) {
    const CheckResult r = Check((folder.Path() / "nothing-here").string(), {});
    EXPECT_FALSE(r.readable);
    EXPECT_EQ(r.ExitCode(), 2);
}

TEST_F(CheckTest, TheSeriesEndsAtTheFirstMissingNumberAndLaterFilesAreNeverShown) {
    Clean(2);
    Activity(4);
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.series.length, 2);
    EXPECT_EQ(r.series.endNumber, 3);
    EXPECT_NE(Message(r, "series-length").find("ends at number 3 because B00003.jpg is missing"), std::string::npos)
        << Message(r, "series-length");
    EXPECT_EQ(Of(r, "gap"), (std::vector<std::string>{"B00004.jpg: problem", "B00004.txt: problem",
                                                       "B00004.wav: problem"}));
}

TEST_F(CheckTest, AFolderWhereThePhotoShouldBeEndsTheSeriesThere) {
    Clean(1);
    std::filesystem::create_directory(folder.Path() / "B00002.jpg");
    const CheckResult r = Run();
    EXPECT_EQ(r.series.endWhy, "B00002.jpg is a folder");
    EXPECT_EQ(Of(r, "gap"), std::vector<std::string>{"B00002.jpg: problem"});
    EXPECT_EQ(Message(r, "gap"), "B00002.jpg is never shown: the series ends there because B00002.jpg is a folder");
}

TEST_F(CheckTest, NamesThatAlmostMatchAreShownWithTheNameMeant) {
    Clean(1);
    folder.Photo("B0002.jpg", 64, 48, 0x00FF0000);
    folder.Photo("B00003.jpeg", 64, 48, 0x00FF0000);
    folder.Photo("b00004.JPG.jpg", 64, 48, 0x00FF0000);
    folder.Sound("Titlesound.WAV.wav");
    folder.Bytes("notes.doc", "x");
    folder.Photo("IMG_0412.jpg", 64, 48, 0x00FF0000);
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(Of(r, "near-miss"), (std::vector<std::string>{"B00003.jpeg: problem", "B0002.jpg: problem",
                                                             "Titlesound.WAV.wav: problem", "b00004.JPG.jpg: problem"}));
    for (const auto& f : r.findings) {
        if (f.file == "B0002.jpg") {
            EXPECT_NE(f.message.find("did you mean B00002.jpg?"), std::string::npos);
        }
        if (f.file == "b00004.JPG.jpg") {
            EXPECT_NE(f.message.find("did you mean B00004.jpg?"), std::string::npos);
        }
    }
    EXPECT_EQ(Of(r, "unused"), (std::vector<std::string>{"IMG_0412.jpg: note", "notes.doc: note"}));
    EXPECT_NE(Message(r, "unused").find("vamora-content import gives photos and recordings those names"),
              std::string::npos)
        << Message(r, "unused");
    // Letter case alone is no near miss: the device ignores it.
    EXPECT_EQ(r.series.length, 1);
}

TEST_F(CheckTest, APhotoThatDoesNotDecodeIsSkippedAndTheSeriesGoesOn) {
    Clean(3);
    folder.Bytes("B00002.jpg", "not a photo at all");
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.series.length, 2);
    EXPECT_EQ(r.series.endNumber, 4);
    EXPECT_EQ(Of(r, "undecodable"), std::vector<std::string>{"B00002.jpg: problem"});
    EXPECT_EQ(Of(r, "title-undecodable"), std::vector<std::string>{});
    EXPECT_NE(Message(r, "undecodable").find("not a JPEG or PNG"), std::string::npos) << Message(r, "undecodable");
    // Its caption and sound are never used.
    EXPECT_EQ(Of(r, "unused"), (std::vector<std::string>{"B00002.txt: problem", "B00002.wav: problem"}));
}

TEST_F(CheckTest, WhyAPhotoDoesNotDecode) {
    struct Case {
        std::string bytes;
        std::string why;
    };
    std::vector<std::uint8_t> jpeg = tooltest::Jpeg(tooltest::TopBottom(640, 480, 0xFF0000, 0x0000FF));
    const std::string cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 3 / 4));
    // The same photo with its frame header saying 12 bits a sample, or 20000 pixels wide.
    const std::string whole(jpeg.begin(), jpeg.end());
    const std::size_t frame = whole.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    std::string twelveBits = whole, tooWide = whole, lossless = whole, hierarchical = whole, heightLater = whole;
    lossless[frame + 1] = '\xC3';
    hierarchical[frame + 1] = '\xC5';
    heightLater[frame + 5] = heightLater[frame + 6] = 0;
    twelveBits[frame + 1] = '\xC1';
    twelveBits[frame + 4] = 12;
    tooWide[frame + 7] = static_cast<char>(20000 >> 8);
    tooWide[frame + 8] = static_cast<char>(20000 & 0xFF);
    // Within the size limits, but a progressive 4:4:4 JPEG whose coefficients alone take 384 MB.
    std::vector<std::uint8_t> progressive =
        testsupport::EncodeJpeg(testsupport::Pattern(64, 48), {.progressive = true, .fullChroma = true});
    ASSERT_TRUE(testsupport::SetJpegSize(progressive, 8192, 8192));
    // The decoder's own words, which the program says on stderr too.
    const std::vector<Case> cases = {
        {"", "the file is empty"},
        {std::string(progressive.begin(), progressive.end()),
         "whose decoding needs 384 MB of working memory, more than the 256 MB the decoder allows"},
        {std::string("\0\0\0\x18" "ftypheic", 12) + std::string(40, '\0'), "HEIC"},
        {"\xFF\xD8\xFF\xE0 broken", "the file ends too early"},
        {cut, "the file ends too early"},
        {twelveBits, "it is a 12-bit JPEG; only 8-bit photos can be shown"},
        // Kinds of JPEG that cannot be shown, said as such: not "damaged".
        {lossless, "it is a lossless JPEG, a kind that cannot be shown"},
        {hierarchical, "it is a hierarchical JPEG, a kind that cannot be shown"},
        {heightLater, "a JPEG whose height comes after its picture data (a DNL marker), a kind that cannot be shown"},
        // Over the limits it would be decoded from a reduced copy, for which it holds too little data.
        {tooWide, "the file ends too early"},
    };
    for (const Case& c : cases) {
        ContentFolder f;
        f.Bytes("B00001.jpg", c.bytes);
        const CheckResult r = Check(f.Path().string(), {});
        EXPECT_NE(Message(r, "undecodable").find(c.why), std::string::npos) << Message(r, "undecodable");
    }
}

TEST_F(CheckTest, AJpegOverTheSizeLimitsIsShownFromAReducedCopy) {
    Clean(1);
    tooltest::WriteBytes(folder.Path() / "B00002.jpg",
                         tooltest::Jpeg(tooltest::TopBottom(16392, 8, 0x00FF0000, 0x000000FF)));
    const CheckResult r = Run();
    EXPECT_EQ(r.series.length, 2);
    EXPECT_EQ(Of(r, "undecodable"), std::vector<std::string>{});
    EXPECT_EQ(Of(r, "reduced"), std::vector<std::string>{"B00002.jpg: note"});
    EXPECT_EQ(Message(r, "reduced"),
              "B00002.jpg is 16392 x 8 pixels, beyond the 16384 pixels a side or 64 megapixels the device decodes "
              "whole: it is shown from a copy decoded at 7/8 of that size (14343 x 7)");
}

TEST_F(CheckTest, ATitlePhotoThatDoesNotDecodeShowsNoneAndItsCaptionIsNeverRead) {
    Clean(1);
    folder.Bytes("TitlePhoto.Jpg", "not a photo");
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(Of(r, "title-undecodable"), std::vector<std::string>{"TitlePhoto.Jpg: problem"});
    EXPECT_EQ(Of(r, "unused"), std::vector<std::string>{"TitlePhoto.txt: problem"});
    EXPECT_EQ(Of(r, "near-miss"), std::vector<std::string>{});
}

// A large title photo is decoded a few rows at a time to its place, as the series is, with its
// caption drawn there afterwards.
TEST_F(CheckTest, ALargeTitlePhotoIsDecodedToItsPlaceCaptionOrNot) {
    Clean(1);
    folder.Photo("TitlePhoto.Jpg", 2000, 1500, 0x00FFD700);
    EXPECT_NE(Message(Run(), "memory").find("a few rows at a time"), std::string::npos) << Message(Run(), "memory");
    folder.Bytes("TitlePhoto.txt", "");
    EXPECT_NE(Message(Run(), "memory").find("a few rows at a time"), std::string::npos) << Message(Run(), "memory");
}

// Each format is said as it is decoded: a PNG row by row like a JPEG, a progressive JPEG with the
// coefficients its decoder holds.
TEST_F(CheckTest, ALargePhotosMemoryNoteSaysHowItsFormatIsDecoded) {
    const testsupport::Picture picture = testsupport::Pattern(2000, 1500);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    const Row rows[] = {
        {"png", testsupport::EncodePng(picture), "it is decoded a few rows at a time"},
        {"interlaced png", testsupport::EncodePng(picture, testsupport::PngKind::Rgb, true),
         "it is decoded a few rows at a time"},
        {"progressive", testsupport::EncodeJpeg(picture, {.progressive = true}),
         "it is a progressive JPEG, whose decoder holds all its coefficients (8.6 MB) while it decodes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Clean(1);
        folder.Bytes("B00002.jpg", std::string(row.bytes.begin(), row.bytes.end()));
        const CheckResult r = Run();
        EXPECT_EQ(r.series.length, 2);
        EXPECT_NE(Message(r, "memory").find(row.says), std::string::npos) << Message(r, "memory");
    }
}

// The title caption is drawn into the photo: larger than its place, at the place's size; smaller,
// at the photo's own size and then stretched with it, which can leave it too small to read.
TEST_F(CheckTest, ATitleCaptionTooSmallToReadIsAProblem) {
    struct Row {
        int width;
        int height;
        bool small;
    };
    const Row rows[] = {{2000, 1500, false}, {320, 240, false}, {60, 2800, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        Clean(1);
        folder.Photo("TitlePhoto.Jpg", row.width, row.height, 0x00FFD700);
        const CheckResult r = Run();
        EXPECT_EQ(Of(r, "caption-small"), row.small ? std::vector<std::string>{"TitlePhoto.txt: problem"}
                                                    : std::vector<std::string>{});
        if (row.small) {
            EXPECT_NE(Message(r, "caption-small").find("too small to read"), std::string::npos);
        }
    }
}

// The memory compared with is what this process may have, not the whole machine's.
TEST_F(CheckTest, MemoryIsComparedWithTheLimitTheToolRunsUnder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a data limit";
#endif
    Clean(1);
    constexpr double kLimit = 1u << 30;
    const auto run = tooltest::RunTool({"check", "--json", folder.Path().string()}, "prlimit --data=1073741824");
    const auto json = tooltest::ParseJson(run.out);
    EXPECT_EQ(json["machineMemory"].number, kLimit) << run.out;
    const auto text = tooltest::RunTool({"check", folder.Path().string()}, "prlimit --data=1073741824");
    EXPECT_NE(text.out.find("this process may use (RLIMIT_DATA) 1024.0 MB"), std::string::npos) << text.out;
}

// Without any font the texts are left out of the screens: a problem, said once.
TEST_F(CheckTest, NoFontIsAProblem) {
    Clean(1);
    const std::filesystem::path config = folder.Path().parent_path() / "no-fonts.conf";
    tooltest::WriteText(config, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    const auto run = tooltest::RunTool({"check", folder.Path().string()});
    const auto preview = tooltest::RunTool({"preview", folder.Path().string(), (folder.Path().parent_path() / "screens").string()});
    unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove(config);
    std::filesystem::remove_all(folder.Path().parent_path() / "screens");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("There is no font for the device's texts here"), std::string::npos) << run.out;
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_NE(preview.err.find("no font for the device's texts on this computer: the screens were written"),
              std::string::npos) << preview.err;
}

TEST_F(CheckTest, LargePhotosAreCountedAgainstTheMachinesMemory) {
    Clean(1);
    folder.Photo("B00002.jpg", 2000, 1500, 0x00808080);
    CheckOptions small;
    small.machineMemory = 1024 * 1024;
    const CheckResult r = Run(small);
    EXPECT_EQ(Of(r, "memory"), std::vector<std::string>{"B00002.jpg: note"});
    EXPECT_NE(Message(r, "memory").find("2000 x 1500"), std::string::npos);
    // A series JPEG is decoded a few rows at a time: what it costs is time, not memory.
    EXPECT_NE(Message(r, "memory").find("a few rows at a time"), std::string::npos) << Message(r, "memory");
    EXPECT_EQ(Message(r, "memory").find("of memory for a moment"), std::string::npos) << Message(r, "memory");
    // Kept at the places' size, the photos still take more than half of a 1 MB machine.
    EXPECT_EQ(Of(r, "memory-total"), std::vector<std::string>{": problem"});
    EXPECT_EQ(Run().ExitCode(), 0) << "on this machine the same photos fit";
}

TEST_F(CheckTest, APhotoWithAnOrientationShowsTurnedAndAnotherShapeShowsSqueezed) {
    Clean(1);
    tooltest::WriteBytes(folder.Path() / "B00002.jpg",
                         tooltest::Jpeg(tooltest::TopBottom(640, 480, 0xFF0000, 0x0000FF), 6));
    folder.Photo("B00003.jpg", 480, 480, 0x00808080);
    folder.Photo("B00004.jpg", 642, 480, 0x00808080);  // within 1% of 4:3
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(Of(r, "turned"), std::vector<std::string>{"B00002.jpg: problem"});
    EXPECT_NE(Message(r, "turned").find("orientation 6"), std::string::npos);
    EXPECT_EQ(Of(r, "squeezed"), std::vector<std::string>{"B00003.jpg: problem"});
}

TEST_F(CheckTest, CaptionsCutLongWideLowOrNotUtf8) {
    Clean(1);
    struct Case {
        int number;
        std::string bytes;
        std::string code;
        Level level;
    };
    const std::vector<Case> cases = {
        {2, std::string(60, 'a') + " " + std::string(69, 'b'), "caption-cut", Level::Problem},
        {3, "\xC4ta frukost", "caption-encoding", Level::Note},
        {4, "Mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "caption-wide", Level::Problem},
        {5, "Ett\r\nTv\xC3\xA5", "caption-low", Level::Problem},
        {6, std::string("Hej\0d\xC3\xA5", 7), "caption-zero", Level::Problem},
    };
    for (const Case& c : cases) {
        folder.Photo("B0000" + std::to_string(c.number) + ".jpg", 64, 48, 0x00808080);
        folder.Bytes("B0000" + std::to_string(c.number) + ".txt", c.bytes);
    }
    // An editor's line end after the last line adds no line that shows, and past the hundredth
    // byte cuts nothing.
    folder.Photo("B00007.jpg", 64, 48, 0x00808080);
    folder.Bytes("B00007.txt", "Kvadrat\r\n");
    folder.Photo("B00008.jpg", 64, 48, 0x00808080);
    folder.Bytes("B00008.txt", "Ett tv\xC3\xA5 tre fyra fem sex sju \xC3\xA5tta nio tio elva tolv tretton fjorton femton sexton sjutton abcdefgh\n");
    const CheckResult r = Run();
    EXPECT_EQ(r.series.length, 8);
    for (const Case& c : cases) {
        const std::string file = "B0000" + std::to_string(c.number) + ".txt";
        const std::string level = c.level == Level::Problem ? "problem" : "note";
        const auto found = Of(r, c.code);
        EXPECT_NE(std::find(found.begin(), found.end(), file + ": " + level), found.end()) << c.code;
    }
    EXPECT_NE(Message(r, "caption-cut").find("130 bytes"), std::string::npos) << Message(r, "caption-cut");
    for (const auto& f : r.findings) {
        if (f.file == "B00003.txt" && f.code == vamora_content::Code::CaptionEncoding) {
            EXPECT_NE(f.message.find("Windows-1252 and shows \"Äta frukost\""), std::string::npos) << f.message;
        }
        // The clean caption of activity 1 is only read as UTF-8.
        if (f.file == "B00001.txt" || f.file == "B00007.txt") {
            EXPECT_EQ(f.level, Level::Info) << f.message;
        }
        if (f.file == "B00008.txt") {
            EXPECT_NE(f.code, vamora_content::Code::CaptionCut) << f.message;
        }
    }
}

TEST_F(CheckTest, WhichSoundEachActivityPlays) {
    folder.Photo("TitlePhoto.Jpg", 640, 480, 0x00FFD700);
    folder.Bytes("NuGörViDet.wav", std::string("ID3\x03\x00 an mp3", 12));
    for (int i = 1; i <= 4; ++i) folder.Photo("B0000" + std::to_string(i) + ".jpg", 64, 48, 0x00808080);
    folder.Sound("B00001.wav");
    folder.Sound("L00001.wav");
    folder.Sound("L00002.wav");
    folder.Bytes("B00004.wav", std::string("RIFF\x04\x00\x00\x00WAVE", 12));
    const CheckResult r = Run();
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(Of(r, "sound-both"), std::vector<std::string>{"B00001.wav: info"});
    EXPECT_NE(Message(r, "sound-both").find("L00001.wav is never played"), std::string::npos);
    EXPECT_EQ(Of(r, "sound-l"), std::vector<std::string>{"L00002.wav: info"});
    EXPECT_EQ(Of(r, "sound-none"), std::vector<std::string>{"B00003.jpg: note"});
    EXPECT_EQ(Of(r, "sound-unplayable"), (std::vector<std::string>{"B00004.wav: problem", "NuGörViDet.wav: problem"}));
    // The player's own words, which the program says on stderr too.
    EXPECT_NE(Message(r, "sound-unplayable").find("the WAV file is damaged, or not PCM"), std::string::npos);
    EXPECT_EQ(Of(r, "title-sound-missing"), std::vector<std::string>{": note"});
    for (const auto& f : r.findings)
        if (f.file == "NuGörViDet.wav") {
            EXPECT_NE(f.message.find("MP3"), std::string::npos) << f.message;
        }
}

TEST(JsonQuoteTest, TextIsQuotedAndBytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xC3\x84ta \"frukost\"\n", "\"\xC3\x84ta \\\"frukost\\\"\\n\""},
        {"B\xE4r.jpg", "\"B\\ufffdr.jpg\""},           // a Windows-1252 file name
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // an encoded surrogate
        {"\xF0\x9F\x98\x80\xF0\x9F", "\"\xF0\x9F\x98\x80\\ufffd\\ufffd\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(vamora_content::JsonQuote(text), quoted) << text;
}

TEST_F(CheckTest, TheJsonReportCarriesTheSeriesAndEveryFinding) {
    Clean(2);
    Activity(4, "Läsa");
    const CheckResult r = Run();
    const tooltest::Json json = tooltest::ParseJson(vamora_content::JsonReport(r));
    EXPECT_EQ(json["exit"].number, 1);
    EXPECT_EQ(json["title"].string, "TitlePhoto.Jpg");
    EXPECT_EQ(json["series"]["length"].number, 2);
    EXPECT_EQ(json["series"]["endNumber"].number, 3);
    EXPECT_EQ(json["series"]["endReason"].string, "B00003.jpg is missing");
    ASSERT_EQ(json["series"]["photos"].array.size(), 2u);
    EXPECT_EQ(json["series"]["photos"].array[1]["file"].string, "B00002.jpg");
    ASSERT_EQ(json["findings"].array.size(), r.findings.size());
    bool gap = false;
    for (const auto& f : json["findings"].array)
        if (f["code"].string == "gap" && f["file"].string == "B00004.jpg") gap = f["level"].string == "problem";
    EXPECT_TRUE(gap);
}

TEST_F(CheckTest, EveryCaptionIsListedAsShownAndTheJsonGivesCaptionsAndSoundsAsFields) {
    Clean(2);
    folder.Bytes("B00002.txt", "Fika\r\noch bulle");
    folder.Sound("L00002.wav");
    std::filesystem::remove(folder.Path() / "B00002.wav");
    const CheckResult r = Run();
    std::vector<std::string> captions;
    for (const auto& f : r.findings)
        if (f.code == vamora_content::Code::Caption) captions.push_back(f.message);
    EXPECT_EQ(captions, (std::vector<std::string>{"The title photo's caption (TitlePhoto.txt) shows \"Hej!\"",
                                                  "activity 1 (B00001.jpg) shows the caption \"Äta frukost\"",
                                                  "activity 2 (B00002.jpg) shows the caption \"Fika / och bulle\""}));
    const tooltest::Json json = tooltest::ParseJson(vamora_content::JsonReport(r));
    EXPECT_EQ(json["titleScreen"]["caption"].string, "Hej!");
    EXPECT_EQ(json["titleScreen"]["sound"].string, "TitleSound.wav");
    EXPECT_EQ(json["confirmSound"].string, "NuGörViDet.wav");
    ASSERT_EQ(json["activities"].array.size(), 2u);
    const auto& second = json["activities"].array[1];
    EXPECT_EQ(second["number"].number, 2);
    EXPECT_EQ(second["caption"].string, "Fika\r\noch bulle");
    EXPECT_EQ(second["captionFile"].string, "B00002.txt");
    EXPECT_EQ(second["sound"].string, "L00002.wav");
    EXPECT_TRUE(second["soundPlays"].boolean);
    folder.Bytes("B00001.txt", "");
    std::filesystem::remove(folder.Path() / "B00001.txt");
    std::filesystem::remove(folder.Path() / "B00001.wav");
    const auto none = tooltest::ParseJson(vamora_content::JsonReport(Run()))["activities"].array[0];
    EXPECT_EQ(none["caption"].kind, tooltest::Json::Null);
    EXPECT_EQ(none["sound"].kind, tooltest::Json::Null);
}

TEST_F(CheckTest, TheSamePhotoTwiceIsANote) {
    Clean(3);
    std::filesystem::copy_file(folder.Path() / "B00001.jpg", folder.Path() / "B00003.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    // B00002 the same size as B00001 but one byte apart: another photo.
    std::ifstream in(folder.Path() / "B00001.jpg", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 1);
    folder.Bytes("B00002.jpg", bytes);
    const CheckResult r = Run();
    EXPECT_EQ(Of(r, "duplicate"), (std::vector<std::string>{"B00003.jpg: note"}));
    EXPECT_EQ(Message(r, "duplicate"), "B00003.jpg is the same photo as B00001.jpg (activity 1)");
}

TEST_F(CheckTest, TheCommandExitsWithWhatTheFolderGives) {
    Clean(1);
    const auto clean = tooltest::RunTool({"check", folder.Path().string()});
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_NE(clean.out.find("Everything will be shown and played."), std::string::npos);
    Activity(3);
    const auto gap = tooltest::RunTool({"check", "--json", folder.Path().string()});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_EQ(tooltest::ParseJson(gap.out)["series"]["length"].number, 1);
    EXPECT_EQ(tooltest::RunTool({"check", (folder.Path() / "none").string()}).exitCode, 2);
}

// A sound that is no file (a pipe) is refused at once by name; check never waits on it. The
// tool is run, and a run that hangs is ended (exit code 137).
TEST_F(CheckTest, ASoundThatIsAPipeIsNamedWithoutWaiting) {
    for (const char* name : {"TitleSound.wav", "L00004.wav"}) {
        SCOPED_TRACE(name);
        for (const char* fifo : {"TitleSound.wav", "L00004.wav"}) std::filesystem::remove(folder.Path() / fifo);
        Clean(4);
        std::filesystem::remove(folder.Path() / "B00004.wav");
        std::filesystem::remove(folder.Path() / name);
        ASSERT_EQ(mkfifo((folder.Path() / name).c_str(), 0644), 0);
        const auto run = tooltest::RunTool({"check", folder.Path().string()}, tooltest::kEndsAHang);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string(name) + " will not play: it is not a file"), std::string::npos) << run.out;
    }
}

// A caption that is a regular file whose read waits for ever (/proc/kmsg) is read as far as it
// goes at once; check ends. A run that hangs is ended (exit code 137).
TEST_F(CheckTest, ACaptionWhoseReadWouldWaitDoesNotHangCheck) {
    const int probe = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << "/proc/kmsg cannot be read here";
    ::close(probe);
    Clean(2);
    std::filesystem::remove(folder.Path() / "B00002.txt");
    std::filesystem::create_symlink("/proc/kmsg", folder.Path() / "B00002.txt");
    const auto run = tooltest::RunTool({"check", folder.Path().string()}, tooltest::kEndsAHang);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.out << run.err;
}

// What a command says that cannot be written (a full disk) is a failure, said on stderr.
TEST_F(CheckTest, OutputThatCannotBeWrittenIsAFailure) {
    Clean(2);
    const std::vector<std::vector<std::string>> commands = {
        {"check", folder.Path().string()},
        {"versions", folder.Path().string()},
        {"caption", "1", "Hej", folder.Path().string()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto run = tooltest::RunTool(args, "", "/dev/full");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("could not be written: No space left on device"), std::string::npos) << run.err;
        // A change made is said to be, so that it is not made twice.
        EXPECT_EQ(run.err.find("(the caption itself was done)") != std::string::npos, args[0] == "caption") << run.err;
    }
}

// -- ends the options: a folder whose name begins with a dash is a folder.
TEST_F(CheckTest, DoubleDashEndsTheOptions) {
    Clean(1);
    const std::string dashed = "-vamora-dashed-" + std::to_string(getpid());
    std::filesystem::remove_all(dashed);
    std::filesystem::copy(folder.Path(), dashed);
    const auto run = tooltest::RunTool({"check", "--", dashed});
    const auto refused = tooltest::RunTool({"check", dashed});
    std::filesystem::remove_all(dashed);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Content folder: " + dashed), std::string::npos) << run.out;
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("unknown option " + dashed), std::string::npos) << refused.err;
}

}  // namespace
