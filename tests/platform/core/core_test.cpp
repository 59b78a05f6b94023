#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/carray.h"
#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/core/raw_memory.h"
#include "platform/core/settings.h"
#include "platform/core/trace.h"

TEST(CArray, IndexOutsideTheCountRaisesInvalidArgument) {
    CArray<int, int> a;
    EXPECT_THROW(a[0], CInvalidArgException);
    a.Add(10);
    a.Add(20);
    EXPECT_EQ(a[1], 20);
    EXPECT_THROW(a[2], CInvalidArgException);
    EXPECT_THROW(a.GetAt(-1), CInvalidArgException);
    EXPECT_THROW(a[2] = 5, CInvalidArgException);
    a[1] = 21;
    const CArray<int, int>& constant = a;
    EXPECT_EQ(constant[1], 21);
    EXPECT_THROW(constant[-1], CInvalidArgException);
    EXPECT_EQ(a.GetCount(), 2);
}

TEST(CRect, ContainsLeftAndTopButNotRightAndBottom) {
    CRect r(10, 20, 30, 40);
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_TRUE(r.PtInRect(CPoint(29, 39)));
    EXPECT_FALSE(r.PtInRect(CPoint(30, 39)));
    EXPECT_FALSE(r.PtInRect(CPoint(29, 40)));
}

TEST(CString, Utf8RoundTripKeepsNonAsciiAndSurrogates) {
    const std::string text = "NuG\xC3\xB6rViDet \xF0\x9F\x99\x82";
    CString s = CString::FromUtf8(text);
    EXPECT_EQ(s.GetLength(), 13);  // the emoji is a surrogate pair
    EXPECT_EQ(s.ToUtf8(), text);
    EXPECT_EQ(s.Left(3), CString(u"NuG"));
    EXPECT_EQ(s.ReverseFind(u'V'), 5);
}

TEST(CString, FormatWritesUtf16) {
    CString s;
    s.Format("%5i|%s", -7, "\xC3\xA5");
    EXPECT_EQ(s, CString(u"   -7|\u00E5"));
}

TEST(Trace, AssertionNamesFileAndLineAndGoesOn) {
    std::string seen;
    platform::SetTraceSink([&](const std::string& line) { seen += line; });
    int before = platform::AssertionFailures();
    ASSERT(1 == 2);
    TRACE("after %d\n", 1);
    platform::SetTraceSink({});
    EXPECT_EQ(platform::AssertionFailures(), before + 1);
    EXPECT_NE(seen.find("core_test.cpp("), std::string::npos);
    EXPECT_NE(seen.find("1 == 2"), std::string::npos);
    EXPECT_NE(seen.find("after 1\n"), std::string::npos);
}

TEST(ManualClock, DriverSleepAdvancesTimeAndReleasesOtherSleepers) {
    platform::ManualClock& clock = platform::UseManualClock();
    const auto start = clock.NowMs();
    Sleep(100);  // on the driving thread a sleep is time passing
    EXPECT_EQ(clock.NowMs(), start + 100);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(start + 100));

    std::atomic<std::uint64_t> sleptFrom{0}, wokeAt{0};
    std::thread other([&] {
        sleptFrom = clock.NowMs();
        Sleep(500);
        wokeAt = clock.NowMs();
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, std::chrono::seconds(10)));
    clock.Advance(499);
    EXPECT_EQ(clock.SleepingThreads(), 1);  // not yet at its end
    clock.Advance(1);
    EXPECT_EQ(clock.SleepingThreads(), 0);  // released the moment time reached its end
    other.join();
    EXPECT_EQ(wokeAt - sleptFrom, 500u);
}

TEST(Settings, SizeParsesOnlyWellFormedValues) {
    struct Row { const char* value; bool ok; int w, h; };
    const Row rows[] = {{"480x640", true, 480, 640}, {"800X600", true, 800, 600}, {"480", false, 0, 0},
                        {"0x640", false, 0, 0}, {"480x640x", false, 0, 0}, {"-1x5", false, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        setenv("VAMORA_TEST_SIZE", r.value, 1);
        auto size = platform::settings::Size("VAMORA_TEST_SIZE");
        ASSERT_EQ(size.has_value(), r.ok);
        if (r.ok) {
            EXPECT_EQ(*size, std::make_pair(r.w, r.h));
        }
    }
}

// A whole picture that only passed through (a block of the shared regions over 4 MiB) leaves no
// memory resident once given back; a screen-sized picture's block stays, to be reused at once.
TEST(RawMemory, ALargeBlockGivenBackLeavesNoPagesResident) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under the sanitizers such blocks come from the heap, which keeps its bounds checks";
#endif
    struct Row {
        std::size_t size;
        bool residentAfter;
    };
    for (const Row row : {Row{8u << 20, false}, Row{700u << 10, true}}) {
        SCOPED_TRACE(row.size);
        std::uint8_t* at = nullptr;
        {
            platform::RawMemory block(row.size);
            ASSERT_NE(block.data(), nullptr);
            std::memset(block.data(), 0xAB, row.size);
            at = block.data();
        }
        // Still mapped (the region stays), so its pages can be asked about.
        std::vector<unsigned char> pages(row.size / 4096);
        ASSERT_EQ(::mincore(at, row.size, pages.data()), 0);
        const bool anyResident = std::any_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
        EXPECT_EQ(anyResident, row.residentAfter);
    }
}

// A block asked for zeroed is zero even where it is one given back before (the blocks of
// screen-sized pictures are kept and handed out again), in each of the three kinds of memory.
TEST(RawMemory, AZeroedBlockIsZeroEvenWhereMemoryIsReused) {
    const std::size_t sizes[] = {1000, 700u << 10, 40u << 20};  // heap, shared regions, own mapping
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 3; ++round) {
            {
                platform::RawMemory dirty(size);
                ASSERT_NE(dirty.data(), nullptr);
                std::memset(dirty.data(), 0xAB, size);
            }
            platform::RawMemory clean(size, true);
            ASSERT_NE(clean.data(), nullptr);
            EXPECT_TRUE(std::all_of(clean.data(), clean.data() + size, [](std::uint8_t b) { return b == 0; }));
        }
    }
}
