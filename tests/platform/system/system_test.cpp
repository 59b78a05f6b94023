/*
 * Checks GetModuleFileNameW and SystemParametersInfoW against buffers filled with a sentinel, so
 * each test can see exactly which characters a call wrote. GetModuleFileNameW must return the path
 * that /proc/self/exe links to. When the buffer is too small, it keeps size minus one characters
 * plus a terminator, returns the size and sends one line to the trace sink. SystemParametersInfoW
 * must answer SPI_GETPLATFORMTYPE alone and leave the buffer untouched on every failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/trace.h"
#include "platform/system/system.h"

namespace {

// Any cell still holding this character after a call was not written by it.
constexpr WCHAR kSentinel = u'#';

std::u16string ExePath() { return FromUtf8(std::filesystem::read_symlink("/proc/self/exe").string()); }

TEST(GetModuleFileNameW, GivesTheExecutablePath) {
    std::vector<WCHAR> buffer(1024, kSentinel);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), 1024);
    const std::u16string expected = ExePath();
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(std::u16string(buffer.data()), expected);
    // The terminator sits at index n, so a sentinel at index n + 1 shows the call wrote no further
    // than the terminator.
    EXPECT_EQ(buffer[n + 1], kSentinel);  // nothing written past the terminator
}

TEST(GetModuleFileNameW, CutsAPathLongerThanTheBuffer) {
    const std::u16string full = ExePath();
    const DWORD len = static_cast<DWORD>(full.size());
    std::vector<std::string> lines;
    platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    struct Row {
        DWORD size;
        DWORD result;
        std::u16string text;
        bool traced;  // a cut path is reported, since the folder found in it is wrong
    };
    // Only size len + 1 holds the whole path and returns its length without a trace. For size 5,
    // four characters and a terminator are kept and 5 comes back.
    const Row rows[] = {
        {len + 1, len, full, false},
        {len, len, full.substr(0, len - 1), true},
        {5, 5, full.substr(0, 4), true},
        {1, 1, u"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        lines.clear();
        std::vector<WCHAR> buffer(row.size + 4, kSentinel);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), row.size), row.result);
        EXPECT_EQ(std::u16string(buffer.data()), row.text);
        // Index size is just past the buffer the call was told about; the four extra sentinel
        // cells catch an overrun.
        EXPECT_EQ(buffer[row.size], kSentinel);
        if (row.traced) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "GetModuleFileNameW: the program's path of " + std::to_string(len) +
                                    " characters does not fit in " + std::to_string(row.size) + "\n");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    // The sink captures the local vector by reference, so it is cleared while that vector still
    // exists.
    platform::SetTraceSink({});
    WCHAR untouched = kSentinel;
    // A zero size returns 0 and writes not even a terminator.
    EXPECT_EQ(GetModuleFileNameW(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, kSentinel);
}

TEST(SystemParametersInfoW, AnswersThePlatformTypeOnly) {
    struct Row {
        UINT action;
        UINT param;
        bool nullBuffer;
        BOOL result;
        std::u16string text;  // what the buffer holds afterwards
    };
    // The eight characters of the answer need nine cells with the terminator, so a param of 9
    // succeeds and 8 fails: param acts as the buffer's length in characters.
    const Row rows[] = {
        {SPI_GETPLATFORMTYPE, 64, false, TRUE, u"PocketPC"},
        {SPI_GETPLATFORMTYPE, 9, false, TRUE, u"PocketPC"},
        {SPI_GETPLATFORMTYPE, 8, false, FALSE, u"########"},
        {SPI_GETPLATFORMTYPE, 64, true, FALSE, u"########"},
        {0, 64, false, FALSE, u"########"},
        {258, 64, false, FALSE, u"########"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.action << " " << row.param << " " << row.nullBuffer);
        std::vector<WCHAR> buffer(65, kSentinel);
        // The early terminator makes an untouched buffer read as eight sentinels, which is the
        // text every failing row expects.
        buffer[8] = 0;
        EXPECT_EQ(SystemParametersInfoW(row.action, row.param, row.nullBuffer ? nullptr : buffer.data(), 0),
                  row.result);
        EXPECT_EQ(std::u16string(buffer.data()), row.text);
        // A successful call writes indexes 0 to 8 only.
        EXPECT_EQ(buffer[9], kSentinel);
    }
}

}  // namespace
