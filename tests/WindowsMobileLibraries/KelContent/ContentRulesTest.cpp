// The content folder's rules on bytes and names made here: how a caption file is read and what
// of it is cut, which names are content, the names formed, and the screen's places.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "WindowsMobileLibraries/KelContent/KelContent.h"

namespace {

// The size is passed explicitly, so zero bytes inside the string still reach the reader.
kelcontent::Caption Read(const std::string& bytes) {
    return kelcontent::ReadCaption(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A caption's hundredth byte is read as the device reads it: a Windows-1252 letter there is kept,
// a UTF-8 character cut there is left out.
TEST(CaptionRead, TheHundredthByteIsJudgedWithTheBytesPastIt) {
    // 99 letters put the byte under test at position 100.
    const std::string first(99, 'a');
    struct Row {
        const char* name;
        std::string bytes;
        bool utf8;
        std::u16string last;  // the last character shown
    };
    // 0xC4 or 0xE5 followed by plain ASCII is not valid UTF-8, so the caption is taken as
    // Windows-1252 and that letter is kept. 0xC3 0xA5 is a valid two-byte sequence split across
    // bytes 100 and 101, so the text is UTF-8 and the character is dropped.
    const Row rows[] = {
        {"\xC4 at byte 100, then text", first + "\xC4ta", false, u"\u00C4"},
        {"\xE5 at byte 100, then text", first + "\xE5 och", false, u"\u00E5"},
        {"a two-byte character cut at byte 100", first + "\xC3\xA5ta", true, u"a"},
        {"\xC4 ending a file of 100 bytes", first + "\xC4", false, u"\u00C4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const kelcontent::Caption c = Read(row.bytes);
        EXPECT_EQ(c.utf8, row.utf8);
        const std::u16string& text = c.text.str();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.substr(text.size() - 1), row.last);
        // There are 99 characters when the split UTF-8 character is dropped, and 100 when the
        // Windows-1252 letter is kept.
        EXPECT_EQ(text.size(), row.utf8 ? 99u : 100u);
    }
}

// Cut means something that would show is left out: line ends and blanks past the hundredth byte
// draw nothing.
TEST(CaptionRead, OnlyWhatWouldShowPastTheHundredthByteIsCut) {
    const std::string hundred(100, 'a');
    struct Row {
        const char* name;
        std::string bytes;
        bool cut;
        bool endsAtZero;
    };
    // Trailing line ends and blanks after byte 100 are not a cut, but a word after them is. A zero
    // byte at 50 ends the text without a cut, even with 60 bytes after it.
    const Row rows[] = {
        {"100 bytes", hundred, false, false},
        {"100 bytes and a newline", hundred + "\n", false, false},
        {"100 bytes and CR LF", hundred + "\r\n", false, false},
        {"100 bytes, blanks and a newline", hundred + " \t\n", false, false},
        {"101 bytes", hundred + "b", true, false},
        {"100 bytes, a newline and a word", hundred + "\nb", true, false},
        {"a zero byte at 50", std::string(50, 'a') + '\0' + std::string(60, 'b'), false, true},
        {"a UTF-8 character cut at byte 100", std::string(99, 'a') + "\xC3\xA5", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const kelcontent::Caption c = Read(row.bytes);
        EXPECT_EQ(c.cut, row.cut);
        EXPECT_EQ(c.endsAtZero, row.endsAtZero);
    }
}

TEST(ContentNames, NumbersAreWrittenWithAtLeastFiveDigits) {
    // 7 is padded to 00007, while 100000 keeps all six digits.
    EXPECT_EQ(kelcontent::NumberedName('B', 7, ".jpg"), "B00007.jpg");
    EXPECT_EQ(kelcontent::NumberedName('L', 100000, ".wav"), "L100000.wav");
    EXPECT_EQ(kelcontent::SeriesPhotoPath(CString(u"/c/B"), 42).str(), u"/c/B00042.jpg");
    // The extension is replaced whatever its case. A name that is only an extension becomes the
    // new extension.
    EXPECT_EQ(kelcontent::CompanionPath(CString(u"/c/TitlePhoto.Jpg"), CString(u".txt")).str(), u"/c/TitlePhoto.txt");
    EXPECT_EQ(kelcontent::CompanionPath(CString(u".jpg"), CString(u".txt")).str(), u".txt");
}

TEST(ContentScreen, PhotoAndBarPlaces) {
    // Height is three quarters of width: 480 gives 360, and 479 gives 359.25, which truncates to
    // 359.
    EXPECT_EQ(kelcontent::PhotoSize(480).cx, 480);
    EXPECT_EQ(kelcontent::PhotoSize(480).cy, 360);
    EXPECT_EQ(kelcontent::PhotoSize(479).cy, 359);  // rounded toward zero
    // On a 480x640 screen the bar runs from row 420 down to the screen's bottom at 640.
    const CRect bar = kelcontent::BarPlace(480, 640);
    EXPECT_EQ(bar.top, 420);
    EXPECT_EQ(bar.bottom, 640);
    EXPECT_EQ(kelcontent::PictureBoundText(), "16384 pixels a side or 64 megapixels");
}

TEST(ContentNames, OnlyTheNamesTheProgramReadsAreContent) {
    // Matching ignores case. B numbers take .jpg, .txt or .wav, while L numbers take only .wav;
    // five or more digits are required. Other files and names with an added .part are not content.
    const std::pair<const char*, bool> rows[] = {
        {"TitlePhoto.Jpg", true},  {"titlephoto.jpg", true},  {"TitlePhoto.txt", true}, {"TitleSound.wav", true},
        {"NuGörViDet.wav", true},  {"B00001.jpg", true},      {"b00042.TXT", true},     {"B00001.wav", true},
        {"L00004.wav", true},      {"B100000.jpg", true},     {"L00004.jpg", false},    {"B00001.png", false},
        {"Bxxxxx.jpg", false},     {"frames", false},         {"frame-000001.png", false}, {"vamora.log", false},
        {".vamora-manifest", false}, {"B00001.jpg.part", false},
    };
    for (const auto& [name, content] : rows) EXPECT_EQ(kelcontent::IsContentName(name), content) << name;
}

TEST(CaptionRead, ACaptionThatCannotBeReadSaysWhy) {
    // The process id keeps parallel runs apart, and the first remove_all clears anything a failed
    // earlier run left behind.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("caption-why-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // B00003.txt is made as a folder.
    std::filesystem::create_directories(folder / "B00003.txt");
    ASSERT_EQ(::mkfifo((folder / "B00001.txt").c_str(), 0644), 0);
    // The expected reason calls this a device, so the reader looks at what the link points to.
    std::filesystem::create_symlink("/dev/urandom", folder / "B00002.txt");
    const std::pair<const char*, const char*> rows[] = {
        {"B00001.txt", "it is a pipe (FIFO), not a file"},
        {"B00002.txt", "it is a device, not a file"},
        {"B00003.txt", "it is a folder, not a file"},
        {"B00004.txt", ""},  // none: nothing to say
    };
    for (const auto& [name, why] : rows) {
        const kelcontent::Caption c = kelcontent::ReadCaption(CString::FromUtf8((folder / name).string()));
        EXPECT_FALSE(c.opened) << name;
        EXPECT_EQ(c.why, why) << name;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
