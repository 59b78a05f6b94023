// Decoding on several threads at once, as a loader may do for a whole series: each thread gets
// the same pixels as a decode made alone. Run under ThreadSanitizer too.
#include <thread>

#include "tests/platform/imaging/imaging_fixture.h"

namespace {

using namespace imagingtest;
using testsupport::JpegColour;
using testsupport::PngKind;

TEST_F(ImagingFiles, ThreadsDecodeDifferentFilesAtOnce) {
    const testsupport::Picture picture = testsupport::Pattern(120, 80, 6);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("a.jpg"), picture));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("b.jpg"), picture, {.progressive = true}));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("c.jpg"), picture, {.colour = JpegColour::Cmyk}));
    ASSERT_TRUE(testsupport::WritePng(Path("d.png"), picture, PngKind::Rgba, true));
    const std::string names[] = {"a.jpg", "b.jpg", "c.jpg", "d.png"};
    // Each at its own size and at a smaller one, which goes through the buffers the factory keeps
    // for every thread.
    constexpr SIZE kSizes[] = {{0, 0}, {50, 30}};
    std::vector<std::vector<std::uint8_t>> alone;  // file by file, size by size
    for (const std::string& name : names) {
        for (const SIZE size : kSizes) {
            const Decoded d = DecodeFile(name, size);
            ASSERT_EQ(d.bitmapResult, S_OK) << name;
            alone.push_back(d.bgra);
        }
    }

    // Two threads, one factory: each walks the files from a different end, several times over.
    constexpr int kRounds = 3;
    std::vector<std::string> failures[2];
    const auto work = [&](int who) {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < 4; ++i) {
                const int file = who == 0 ? i : 3 - i;
                for (int s = 0; s < 2; ++s) {
                    const Decoded d = Decode(m_factory, Wide(names[file]), kSizes[s]);
                    if (d.bitmapResult != S_OK || d.bgra != alone[file * 2 + s]) failures[who].push_back(names[file]);
                }
            }
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_TRUE(failures[0].empty()) << failures[0].size() << " different decodes, first " << failures[0][0];
    EXPECT_TRUE(failures[1].empty()) << failures[1].size() << " different decodes, first " << failures[1][0];
}

TEST_F(ImagingFiles, ThreadsDecodeTheSameImageAtOnce) {
    const testsupport::Picture picture = testsupport::Pattern(96, 64, 6);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("same.jpg"), picture, {.progressive = true}));
    IImage* image = nullptr;
    ASSERT_EQ(m_factory->CreateImageFromFile(Wide("same.jpg"), &image), S_OK);
    std::vector<std::uint8_t> results[2];
    const auto work = [&](int who) {
        IBitmapImage* bitmap = nullptr;
        if (FAILED(m_factory->CreateBitmapFromImage(image, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap))) {
            return;
        }
        BitmapData data{};
        if (SUCCEEDED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data))) {
            const auto* p = static_cast<const std::uint8_t*>(data.Scan0);
            results[who].assign(p, p + static_cast<std::size_t>(data.Stride) * data.Height);
            bitmap->UnlockBits(&data);
        }
        bitmap->Release();
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    image->Release();
    ASSERT_EQ(results[0].size(), 96u * 64 * 4);
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
