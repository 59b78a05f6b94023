/*
 * Tests of the test support code: golden-picture comparison, reading the device screen back, ink
 * boxes, per-channel nearness and private X servers. GoldenTest gives each test a fresh folder,
 * named by process id, under the test temp dir, and points the golden and output folders into it
 * through ScopedGoldenDirs. It also clears the record variable before and after each test, so a
 * setting from outside never turns a comparison into a recording. Record stores the Pattern as the
 * golden picture, and FailureOf catches the expected gtest failure with a fake reporter so it can
 * be examined instead of failing the test.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/screen.h"
#include "tests/support/Golden.h"
#include "tests/support/Pictures.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Pixels;

// A 4 x 3 picture in rows of 6 pixels (stride 24 bytes); the two pixels past each row are
// sentinels that must never be read. Top bytes vary: they are no part of the colour.
struct Pattern {
    static constexpr int kWidth = 4;
    static constexpr int kHeight = 3;
    // kStride is in bytes (6 pixels of 4 bytes, so 24), while At indexes in pixels with 6 to a
    // row.
    static constexpr int kStride = 6 * 4;
    std::vector<std::uint32_t> pixels = {
        0xFF102030, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xDEADBEEF, 0xDEADBEEF,
        0x00FFFFFF, 0x80000000, 0x12808080, 0x00010203, 0xDEADBEEF, 0xDEADBEEF,
        0x00123456, 0x00654321, 0xAAFEDCBA, 0x00000001, 0xDEADBEEF, 0xDEADBEEF,
    };
    // At(x, y) is pixels[y * 6 + x]. At(3, 2) is index 15, the last real pixel of the last row,
    // just before its two sentinels.
    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * 6 + static_cast<std::size_t>(x)]; }
};

class GoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and remove_all clears whatever an
        // earlier run with the same id left behind.
        m_root = fs::path(::testing::TempDir()) / ("golden-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        m_dirs.emplace(testsupport::GoldenDirs{m_root / "golden", m_root / "output"});
        unsetenv("VAMORA_RECORD_GOLDEN");
    }
    void TearDown() override {
        unsetenv("VAMORA_RECORD_GOLDEN");
        m_dirs.reset();
        fs::remove_all(m_root);
    }
    void Record(Pattern& p) {
        setenv("VAMORA_RECORD_GOLDEN", "1", 1);
        EXPECT_TRUE(testsupport::ExpectMatchesGolden("screens/pattern", p.pixels.data(), Pattern::kWidth,
                                                     Pattern::kHeight, Pattern::kStride));
        // Unset again at once, so the comparisons that follow check against the stored file
        // instead of rewriting it.
        unsetenv("VAMORA_RECORD_GOLDEN");
    }
    // Runs a comparison that is expected to fail and returns its one failure message.
    std::string FailureOf(Pattern& p) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            EXPECT_FALSE(testsupport::ExpectMatchesGolden("screens/pattern", p.pixels.data(), Pattern::kWidth,
                                                          Pattern::kHeight, Pattern::kStride));
        }
        // Checked outside the reporter's scope, so a wrong count fails this test itself. The empty
        // string then makes the callers' searches fail as well.
        EXPECT_EQ(failures.size(), 1);
        return failures.size() == 1 ? failures.GetTestPartResult(0).message() : std::string();
    }

    fs::path m_root;
    std::optional<testsupport::ScopedGoldenDirs> m_dirs;
};

TEST_F(GoldenTest, RecordedPictureMatchesWhateverItsTopBytes) {
    Pattern p;
    Record(p);
    ASSERT_TRUE(fs::exists(m_root / "golden" / "screens" / "pattern.png"));
    Pixels stored;
    ASSERT_TRUE(testsupport::ReadPng(m_root / "golden" / "screens" / "pattern.png", stored));
    EXPECT_EQ(stored.width, 4);
    EXPECT_EQ(stored.height, 3);
    // 0xFF102030 is stored as 0x00102030, and 0xAAFEDCBA at (2, 2) as 0x00FEDCBA: only the low
    // three bytes reach the file.
    EXPECT_EQ(stored.At(0, 0), 0x00102030u);
    EXPECT_EQ(stored.At(2, 2), 0x00FEDCBAu);

    for (std::uint32_t& px : p.pixels) px ^= 0x5A000000;  // only the top bytes change
    EXPECT_TRUE(testsupport::ExpectMatchesGolden("screens/pattern", p.pixels.data(), Pattern::kWidth,
                                                 Pattern::kHeight, Pattern::kStride));
    // A match writes nothing, not even the output folder.
    EXPECT_FALSE(fs::exists(m_root / "output"));
}

TEST_F(GoldenTest, MismatchNamesActualAndDiffAndCountsThePixels) {
    Pattern p;
    Record(p);
    // (1, 1) goes from 0x12808080 to 0x00808081, one step off in blue, and (3, 2) goes from
    // 0x00000001 to 0. Even one-unit changes count, which gives 2 of the 4 x 3 = 12 pixels.
    p.At(1, 1) = 0x00808081;
    p.At(3, 2) = 0x00000000;
    const std::string message = FailureOf(p);
    const fs::path actual = m_root / "output" / "screens" / "pattern.actual.png";
    const fs::path diff = m_root / "output" / "screens" / "pattern.diff.png";
    EXPECT_NE(message.find(actual.string()), std::string::npos) << message;
    EXPECT_NE(message.find(diff.string()), std::string::npos) << message;
    EXPECT_NE(message.find("2 of 12 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find("VAMORA_RECORD_GOLDEN=1"), std::string::npos) << message;

    Pixels written;
    ASSERT_TRUE(testsupport::ReadPng(actual, written));
    EXPECT_EQ(written.At(1, 1), 0x00808081u);
    Pixels red;
    ASSERT_TRUE(testsupport::ReadPng(diff, red));
    ASSERT_EQ(red.width, 4);
    EXPECT_EQ(red.At(1, 1), 0x00FF0000u);
    EXPECT_EQ(red.At(3, 2), 0x00FF0000u);
    // Matching pixels are dimmed to a third, 0xFF to 0x55, so the pure red of a differing pixel
    // stands out.
    EXPECT_EQ(red.At(0, 1), 0x00555555u);  // white, dimmed
    EXPECT_EQ(red.At(1, 0), 0x00550000u);  // red, dimmed
}

TEST_F(GoldenTest, PictureOfAnotherSizeFails) {
    Pattern p;
    Record(p);
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Width 3 with the same 24-byte stride still reads a valid 3 x 3 picture, so only the size
        // check can refuse it.
        testsupport::ExpectMatchesGolden("screens/pattern", p.pixels.data(), 3, 3, Pattern::kStride);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("it is 3x3, the golden one 4x3"),
              std::string::npos);
}

TEST_F(GoldenTest, MissingGoldenFailsWithTheHintAndKeepsTheActualPicture) {
    Pattern p;
    const std::string message = FailureOf(p);
    EXPECT_NE(message.find("missing"), std::string::npos) << message;
    EXPECT_NE(message.find("VAMORA_RECORD_GOLDEN=1"), std::string::npos) << message;
    // Even with no golden file, the actual picture is written, so it can be looked at or copied
    // into place.
    EXPECT_TRUE(fs::exists(m_root / "output" / "screens" / "pattern.actual.png"));
}

TEST(ScreenPixels, ReadBackClearsTheTopByte) {
    // An 8 x 4 screen. Its mutex is held while the test writes pixels into it.
    platform::ResizeDeviceScreen(8, 4);
    {
        platform::DeviceScreen& s = platform::GetDeviceScreen();
        std::lock_guard lock(s.mutex);
        std::fill(s.pixels.begin(), s.pixels.end(), 0xEE0A0B0Cu);  // sentinel
        s.Row(2)[5] = 0xAB123456u;
    }
    EXPECT_EQ(testsupport::ScreenPixel(5, 2), 0x00123456u);
    EXPECT_EQ(testsupport::ScreenColor(5, 2), RGB(0x12, 0x34, 0x56));
    // RECT right and bottom are exclusive: {4, 1, 7, 3} covers x 4 to 6 and y 1 to 2. That is a 3
    // x 2 region whose (1, 1) is screen pixel (5, 2) and whose (0, 0) is a sentinel at (4, 1).
    const Pixels region = testsupport::ScreenRegion(RECT{4, 1, 7, 3});
    ASSERT_EQ(region.width, 3);
    ASSERT_EQ(region.height, 2);
    EXPECT_EQ(region.At(1, 1), 0x00123456u);
    EXPECT_EQ(region.At(0, 0), 0x000A0B0Cu);
    EXPECT_EQ(testsupport::ColorAt(region, 1, 1), RGB(0x12, 0x34, 0x56));
    const Pixels whole = testsupport::ScreenImage();
    EXPECT_EQ(whole.width, 8);
    EXPECT_EQ(whole.At(5, 2), 0x00123456u);
    EXPECT_EQ(whole.At(7, 3), 0x000A0B0Cu);
}

TEST(Pictures, InkBoxHoldsEveryPixelThatIsNotTheBackgroundWithinTheArea) {
    // 5 x 4, background 0; ink at (1, 1), (3, 2) and, outside the area below, (4, 3).
    Pixels p{5, 4, std::vector<std::uint32_t>(20, 0)};
    p.pixels[1 * 5 + 1] = 7;
    p.pixels[2 * 5 + 3] = 7;
    p.pixels[3 * 5 + 4] = 7;
    struct Row {
        const char* what;
        RECT area;
        int left, top, right, bottom;  // -1 right: empty
    };
    // Areas are RECTs with exclusive right and bottom, while a box's right and bottom are its last
    // ink pixel, so the whole area gives 1, 1, 4, 3. Cutting the last row loses (4, 3), and {0, 2,
    // 3, 4} holds no ink because (3, 2) has x = 3.
    const Row rows[] = {{"whole", {0, 0, 5, 4}, 1, 1, 4, 3},
                        {"without the last row", {0, 0, 5, 3}, 1, 1, 3, 2},
                        {"one pixel", {3, 2, 4, 3}, 3, 2, 3, 2},
                        {"no ink", {0, 2, 3, 4}, 0, 0, -1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const testsupport::Box b = testsupport::InkBox(p, row.area, 0);
        // Compared first, since an empty box is told by its right alone.
        EXPECT_EQ(b.right, row.right);
        if (row.right < 0) {
            EXPECT_TRUE(b.Empty());
            continue;
        }
        EXPECT_EQ(b.left, row.left);
        EXPECT_EQ(b.top, row.top);
        EXPECT_EQ(b.bottom, row.bottom);
    }
    // The overload over a flat vector and a width looks at the whole picture.
    const testsupport::Box all = testsupport::InkBox(p.pixels, 5, 0);
    EXPECT_EQ(std::vector<int>({all.left, all.top, all.right, all.bottom}), std::vector<int>({1, 1, 4, 3}));
}

TEST(Pictures, NearLooksAtEachColourChannelAndNotTheTopByte) {
    // Each channel may differ by up to the tolerance, inclusive: 0x10 against 0x13 is 3 and
    // passes, and the top byte 0xFF is ignored. A difference of 4 in red, green or blue alone
    // fails at 3; blue's passes at 4.
    EXPECT_TRUE(testsupport::Near(0x00102030, 0xFF131D33, 3));
    EXPECT_FALSE(testsupport::Near(0x00102030, 0x00142030, 3));
    EXPECT_FALSE(testsupport::Near(0x00102030, 0x00101C30, 3));
    EXPECT_FALSE(testsupport::Near(0x00102030, 0x0010202C, 3));
    EXPECT_TRUE(testsupport::Near(0x00102030, 0x0010202C, 4));
}

TEST(XServerOnHost, TwoServersGetTheirOwnDisplaysAndDisplayIsPutBack) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    // A made-up DISPLAY that must come back once both servers are gone.
    setenv("DISPLAY", ":elsewhere", 1);
    std::string first;
    {
        testsupport::XServer a(320, 240);
        ASSERT_TRUE(a.Start());
        first = a.Display();
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), first);
        // Display ":N" has its socket at /tmp/.X11-unix/XN; substr(1) drops the colon.
        EXPECT_TRUE(fs::exists("/tmp/.X11-unix/X" + first.substr(1)));
        {
            testsupport::XServer b;
            ASSERT_TRUE(b.Start());
            EXPECT_NE(b.Display(), first);
            EXPECT_EQ(std::string(std::getenv("DISPLAY")), b.Display());
        }
        // When b ends, DISPLAY goes back to a's display, not to the outer one.
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), first);
    }
    EXPECT_EQ(std::string(std::getenv("DISPLAY")), ":elsewhere");
    // Ending the server also removes its socket.
    EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + first.substr(1)));
}

}  // namespace
