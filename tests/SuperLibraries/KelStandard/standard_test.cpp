/*
 * Tests the KelStandard_WM helpers: the zero-filling number formatters, GetProgramFolder,
 * FileExists and ReportPlatform's trace lines. Table rows pair a formatter with an input and the
 * expected UTF-16 text, which is compared as UTF-8 so that failures print readably. FileExistsTest
 * makes a fresh folder with mkdtemp for each test and removes it afterwards; Put writes one-byte
 * files into it. The ReportPlatform test sets the desktop size and captures traces through the
 * trace sink.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SuperLibraries/KelStandard/KelStandard_WM.h"
#include "platform/win/win.h"
#include "platform/core/trace.h"

namespace {

namespace stdfs = std::filesystem;

TEST(TextFormatters, ZeroFillTheFieldOnly) {
    struct Row {
        CString (*format)(int);
        const char* name;
        int number;
        const char16_t* expected;
    };
    // The width only pads: longer values print whole (123, 100000), and a minus sign counts inside
    // the field with zeros before it, so -7 gives "000-7". Hex of -1 shows all 32 bits as
    // "ffffffff".
    const Row rows[] = {
        {IntText2, "IntText2", 7, u"07"},
        {IntText2, "IntText2", 0, u"00"},
        {IntText2, "IntText2", 123, u"123"},
        {IntText2, "IntText2", -7, u"-7"},
        {IntText5, "IntText5", 0, u"00000"},
        {IntText5, "IntText5", 1, u"00001"},
        {IntText5, "IntText5", 42, u"00042"},
        {IntText5, "IntText5", 4711, u"04711"},
        {IntText5, "IntText5", 99999, u"99999"},
        {IntText5, "IntText5", 100000, u"100000"},
        {IntText5, "IntText5", -7, u"000-7"},
        {IntText5, "IntText5", -1234, u"-1234"},
        {IntText5, "IntText5", INT_MIN, u"-2147483648"},
        {IntText6, "IntText6", 7, u"000007"},
        {IntText6, "IntText6", -7, u"0000-7"},
        {IntText6, "IntText6", 1234567, u"1234567"},
        {HexText2, "HexText2", 10, u"0a"},
        {HexText2, "HexText2", 255, u"ff"},
        {HexText2, "HexText2", 256, u"100"},
        {HexText2, "HexText2", -1, u"ffffffff"},
        {HexText4, "HexText4", 255, u"00ff"},
        {HexText4, "HexText4", 65535, u"ffff"},
        {HexText4, "HexText4", 65536, u"10000"},
        {HexText4, "HexText4", 0, u"0000"},
    };
    for (const Row& row : rows) {
        // The failure message names the formatter and its input.
        SCOPED_TRACE(testing::Message() << row.name << "(" << row.number << ")");
        EXPECT_EQ(row.format(row.number).ToUtf8(), CString(row.expected).ToUtf8());
    }
}

TEST(GetProgramFolder, IsTheExecutablesFolderWithItsSeparator) {
    // On Linux this link names the running executable.
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe");
    const CString folder = GetProgramFolder();
    // The expected folder is the executable's parent with exactly one trailing slash.
    EXPECT_EQ(folder.ToUtf8(), exe.parent_path().string() + "/");
    ASSERT_GT(folder.GetLength(), 0);
    EXPECT_EQ(folder[folder.GetLength() - 1], u'/');
}

class FileExistsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer; pattern then holds
        // the created name.
        std::string pattern = stdfs::temp_directory_path() / "vamora-std-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    // remove_all runs even when a test fails partway.
    void TearDown() override { stdfs::remove_all(m_root); }
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // lookup.
    void Put(const std::string& name) { std::ofstream(m_root / name) << "x"; }
    CString Folder() const { return CString::FromUtf8(m_root.string() + "/"); }

    stdfs::path m_root;
};

TEST_F(FileExistsTest, TrueOnlyForFilesThatOpenForReading) {
    Put("TitlePhoto.jpg");
    Put("NuGo\xCC\x88rViDet.wav");  // decomposed on disk
    stdfs::create_directory(m_root / "Folder");
    struct Row {
        CString path;
        bool exists;
    };
    // "TitlePhoto.Jpg" and the precomposed ö are expected to match differently cased or decomposed
    // names on disk. A folder, the bare folder path and an empty path must all be false.
    const Row rows[] = {
        {Folder() + u"TitlePhoto.Jpg", true},
        {Folder() + u"NuGörViDet.wav", true},
        {Folder() + u"TitleSound.wav", false},
        {Folder() + u"Folder", false},
        {Folder(), false},
        {CString(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.ToUtf8());
        EXPECT_EQ(FileExists(row.path), row.exists);
    }
}

TEST_F(FileExistsTest, NumberedSeriesStopsAtTheFirstGap) {
    // The names on disk mix case, and B00004 is missing on purpose.
    for (const char* name : {"B00001.jpg", "b00002.JPG", "B00003.jpg", "B00005.jpg"}) Put(name);
    int n = 1;
    while (FileExists(Folder() + u"B" + IntText5(n) + u".jpg")) ++n;
    // The search stops at n = 4 because B00004 is absent, so B00005 is never reached and the count
    // is 3. b00002.JPG must match the upper-case query.
    EXPECT_EQ(n - 1, 3);
}

TEST(ReportPlatform, TracesThePlatformTypeAndTheScreenSize) {
    platform::ResetDesktop(321, 654);  // an odd size, so that a report that did not ask for it would show
    std::vector<std::string> lines;
    // The sink captures lines by reference, so it is reset before lines goes out of scope.
    platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    ReportPlatform();
    platform::SetTraceSink({});
    // The first line names the platform and the second carries the width and height set above.
    EXPECT_EQ(lines, (std::vector<std::string>{"Platform ='PocketPC'\n", "Screen Size: WxH = 321x654\n"}));
}

}  // namespace
