#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/platform/imaging/imaging_fixture.h"

// The largest single C++ allocation since the last reset. The factory's own buffers (the file's
// bytes and the bitmap's pixels) come from new; libjpeg and libpng allocate with malloc and are
// not seen here, so this shows that no bitmap was reserved for a hostile header, not the
// decoders' own working memory.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};

void* Allocate(std::size_t size) {
    std::size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size ? size : 1);
}
}  // namespace

// The replacements pair malloc with free; GCC's optimiser cannot see that through the inlined
// operators and warns of a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace imagingtest;
using testsupport::JpegColour;
using testsupport::JpegOptions;
using testsupport::Picture;
using testsupport::PngKind;
using testsupport::Rgba;

constexpr Rgba kRed{220, 30, 40, 255};
constexpr Rgba kGreen{20, 200, 60, 255};
constexpr Rgba kBlue{30, 50, 210, 255};
constexpr Rgba kSand{230, 200, 120, 255};

// ---- COM -------------------------------------------------------------------------------------

TEST(ImagingFactory, IsUnknownToComUntilRegistered) {
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    platform::imaging::RegisterImagingFactory();
    platform::imaging::RegisterImagingFactory();  // harmless twice
    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory, &object), S_OK);
    ASSERT_NE(object, nullptr);
    static_cast<IImagingFactory*>(object)->Release();
}

TEST(ImagingFactory, AnswersOnlyForItsOwnInterfaces) {
    platform::imaging::RegisterImagingFactory();
    void* object = &object;
    // The class identifier is not an interface identifier.
    EXPECT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, CLSID_ImagingFactory, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
    auto* unknown = static_cast<IUnknown*>(object);
    void* factory = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IImagingFactory, &factory), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IImagingFactory*>(factory)), unknown);
    void* other = &other;
    EXPECT_EQ(unknown->QueryInterface(CLSID_ImagingFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    static_cast<IImagingFactory*>(factory)->Release();
    unknown->Release();
}

TEST(ImagingFactory, CountsReferences) {
    platform::imaging::RegisterImagingFactory();
    IImagingFactory* factory = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);  // gone: the sanitizer build sees a leak or a double free
}

// ---- decoding --------------------------------------------------------------------------------

TEST_F(ImagingFiles, JpegComesOutAtItsOwnSizeInBlueGreenRedAlpha) {
    // Quarters split on block boundaries, no chroma subsampling, quality 100: each 8 x 8 block is
    // flat, so only the colour conversion's rounding remains.
    const Picture picture = testsupport::Quarters(640, 480, 320, 240, kRed, kGreen, kBlue, kSand);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("photo.jpg"), picture, {.quality = 100, .fullChroma = true}));
    const Decoded d = DecodeFile("photo.jpg");
    ASSERT_EQ(d.imageResult, S_OK);
    ASSERT_EQ(d.bitmapResult, S_OK);
    EXPECT_EQ(d.size.cx, 640);
    EXPECT_EQ(d.size.cy, 480);
    constexpr int kTolerance = 2;
    EXPECT_LE(Compare(d, picture).most, kTolerance) << Compare(d, picture);
    // Byte order in memory: blue, green, red, alpha; the top left quarter is the red one.
    ASSERT_EQ(d.bgra.size(), 640u * 480 * 4);
    EXPECT_NEAR(d.bgra[0], kRed.b, kTolerance);
    EXPECT_NEAR(d.bgra[1], kRed.g, kTolerance);
    EXPECT_NEAR(d.bgra[2], kRed.r, kTolerance);
    EXPECT_EQ(d.bgra[3], 255);
}

TEST_F(ImagingFiles, LargePhotoComesOutWhole) {
    // 3072 x 3072 x 4 bytes is past 32 MiB, where the bitmap gets a mapping of its own.
    const Picture picture = testsupport::Quarters(3072, 3072, 1536, 1024, kSand, kBlue, kGreen, kRed);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("large.jpg"), picture, {.quality = 100, .fullChroma = true}));
    const Decoded d = DecodeFile("large.jpg");
    ASSERT_EQ(d.bitmapResult, S_OK);
    constexpr int kTolerance = 2;
    const Difference diff = Compare(d, picture);
    EXPECT_LE(diff.most, kTolerance) << diff;
}

TEST_F(ImagingFiles, EveryKindOfJpegLoads) {
    const Picture quarters = testsupport::Quarters(48, 32, 16, 16, kRed, kGreen, kBlue, kSand);
    Picture greyQuarters = quarters;
    for (Rgba& c : greyQuarters.pixels) c = {testsupport::Luma(c), testsupport::Luma(c), testsupport::Luma(c), 255};
    const Picture oddFlat = testsupport::Flat(33, 17, kSand);
    struct Row {
        const char* name;
        Picture picture;
        JpegOptions options;
        Picture expected;
        int tolerance;  // per channel
    };
    const Row rows[] = {
        {"baseline", quarters, {.quality = 100, .fullChroma = true}, quarters, 2},
        {"baseline 4:2:0, odd size", oddFlat, {.quality = 95}, oddFlat, 2},
        {"progressive", quarters, {.quality = 100, .progressive = true, .fullChroma = true}, quarters, 2},
        {"progressive 4:2:0, odd size", oddFlat, {.quality = 95, .progressive = true}, oddFlat, 2},
        {"progressive, 100 scans", quarters, {.quality = 100, .progressive = true, .scans = 100, .fullChroma = true},
         quarters, 2},
        {"greyscale", quarters, {.colour = JpegColour::Grey, .quality = 100}, greyQuarters, 1},
        {"greyscale progressive", quarters, {.colour = JpegColour::Grey, .quality = 100, .progressive = true},
         greyQuarters, 1},
        // The inks add a rounding of their own.
        {"CMYK", quarters, {.colour = JpegColour::Cmyk, .quality = 100}, quarters, 3},
        {"YCCK", quarters, {.colour = JpegColour::Ycck, .quality = 100, .fullChroma = true}, quarters, 3},
        {"CMYK progressive", quarters, {.colour = JpegColour::Cmyk, .quality = 100, .progressive = true}, quarters, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(testsupport::WriteJpeg(Path("kind.jpg"), row.picture, row.options));
        const Decoded d = DecodeFile("kind.jpg");
        ASSERT_EQ(d.imageResult, S_OK);
        ASSERT_EQ(d.bitmapResult, S_OK);
        EXPECT_EQ(d.size.cx, row.expected.width);
        EXPECT_EQ(d.size.cy, row.expected.height);
        const Difference diff = Compare(d, row.expected);
        EXPECT_LE(diff.most, row.tolerance) << diff;
    }
}

TEST_F(ImagingFiles, PhotoLikePictureSurvivesAtQuality100) {
    const Picture picture = testsupport::Pattern(96, 64);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("pattern.jpg"), picture, {.quality = 100, .fullChroma = true}));
    const Decoded d = DecodeFile("pattern.jpg");
    ASSERT_EQ(d.bitmapResult, S_OK);
    // Quality 100 still quantises the coefficients by 1 and rounds the colour conversion.
    constexpr int kTolerance = 3;
    const Difference diff = Compare(d, picture);
    EXPECT_LE(diff.most, kTolerance) << diff;
}

TEST_F(ImagingFiles, EveryKindOfPngLoadsExactly) {
    // Distinct colours and alphas in every pixel, so a swapped channel or row shows.
    Picture translucent = testsupport::Flat(7, 5, {});
    Picture opaque = translucent;
    Picture grey = translucent;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const auto v = [&](int k) { return static_cast<std::uint8_t>((x * 37 + y * 53 + k) % 256); };
            translucent.at(x, y) = {v(0), v(90), v(180), static_cast<std::uint8_t>(x * 40 + y * 3)};
            opaque.at(x, y) = {v(0), v(90), v(180), 255};
            grey.at(x, y) = {v(7), v(7), v(7), 255};
        }
    }
    struct Row {
        const char* name;
        const Picture& picture;
        PngKind kind;
        bool interlaced;
    };
    const Row rows[] = {
        {"RGB", opaque, PngKind::Rgb, false},
        {"RGBA", translucent, PngKind::Rgba, false},
        {"grey", grey, PngKind::Grey, false},
        {"palette", opaque, PngKind::Palette, false},
        {"palette with transparency", translucent, PngKind::Palette, false},
        {"16-bit RGB", opaque, PngKind::Rgb16, false},
        {"16-bit RGBA", translucent, PngKind::Rgba16, false},
        {"interlaced RGBA", translucent, PngKind::Rgba, true},
        {"interlaced palette", opaque, PngKind::Palette, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(testsupport::WritePng(Path("kind.png"), row.picture, row.kind, row.interlaced));
        const Decoded d = DecodeFile("kind.png");
        ASSERT_EQ(d.imageResult, S_OK);
        ASSERT_EQ(d.bitmapResult, S_OK);
        const Difference diff = Compare(d, row.picture);
        EXPECT_EQ(diff.most, 0) << diff;
    }
}

TEST_F(ImagingFiles, FindsTheFileWhateverTheLetterCase) {
    std::filesystem::create_directories(m_root / "UserData");
    const Picture picture = testsupport::Flat(16, 8, kBlue);
    ASSERT_TRUE(testsupport::WriteJpeg(Path("UserData/TitlePhoto.jpg"), picture));
    for (const char* asked : {"UserData/TitlePhoto.jpg", "UserData/TitlePhoto.Jpg", "userdata/TITLEPHOTO.JPG"}) {
        SCOPED_TRACE(asked);
        const Decoded d = DecodeFile(asked);
        ASSERT_EQ(d.bitmapResult, S_OK);
        EXPECT_EQ(d.size.cx, 16);
        EXPECT_EQ(d.size.cy, 8);
    }
}

// ---- files that must not load ----------------------------------------------------------------

enum class FailsAt { Image, Bitmap };

TEST_F(ImagingFiles, DamagedAndHostileFilesFailWithoutALargeAllocation) {
    // Grainy, so that the coded data and not the tables make up most of each file.
    const Picture small = testsupport::Pattern(160, 120, 8);
    const std::vector<std::uint8_t> jpeg = testsupport::EncodeJpeg(small);
    const std::vector<std::uint8_t> progressive = testsupport::EncodeJpeg(small, {.progressive = true});
    const std::vector<std::uint8_t> png = testsupport::EncodePng(small, PngKind::Rgb);
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    const auto cut = [](std::vector<std::uint8_t> bytes, std::size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    const auto jpegSized = [&](std::uint16_t w, std::uint16_t h) {
        std::vector<std::uint8_t> bytes = jpeg;
        EXPECT_TRUE(testsupport::SetJpegSize(bytes, w, h));
        return bytes;
    };
    const auto progressiveSized = [&](std::uint16_t w, std::uint16_t h) {
        std::vector<std::uint8_t> bytes = testsupport::EncodeJpeg(small, {.progressive = true, .fullChroma = true});
        EXPECT_TRUE(testsupport::SetJpegSize(bytes, w, h));
        return bytes;
    };
    const auto pngSized = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> bytes = png;
        EXPECT_TRUE(testsupport::SetPngSize(bytes, w, h));
        return bytes;
    };
    const auto manyScans = [&](int scans) {
        std::vector<std::uint8_t> bytes = testsupport::EncodeJpeg(small, {.progressive = true, .scans = scans});
        EXPECT_EQ(testsupport::CountJpegScans(bytes), scans);
        return bytes;
    };
    std::vector<std::uint8_t> damagedPng = png;
    damagedPng[damagedPng.size() - 20] ^= 0x55;  // inside the last IDAT: its CRC no longer matches
    // The frame header's sample precision made 12.
    std::vector<std::uint8_t> twelveBit = jpeg;
    for (std::size_t i = 0; i + 4 < twelveBit.size(); ++i) {
        if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0) {
            twelveBit[i + 4] = 12;
            break;
        }
    }
    std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0xFF};
    for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<std::uint8_t>(i * 7));

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FailsAt failsAt;
        const char* why;  // what a person is told, in part
    };
    const Row rows[] = {
        {"zero bytes", {}, FailsAt::Image, "the file is empty"},
        {"text, not a picture", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, FailsAt::Image, "it is not a JPEG or PNG photo"},
        {"JPEG start, then garbage", garbage, FailsAt::Image, "the photo's data is damaged"},
        {"JPEG cut in half", cut(jpeg, jpeg.size() / 2), FailsAt::Bitmap, "the file ends too early"},
        {"JPEG without its last two bytes (no end marker)", cut(jpeg, jpeg.size() - 2), FailsAt::Bitmap, "the file ends too early"},
        {"progressive JPEG cut in half", cut(progressive, progressive.size() / 2), FailsAt::Bitmap, "the file ends too early"},
        // An eighth of it is within the limits, so what refuses it is the data it does not hold.
        {"JPEG claiming 65000 x 65000", jpegSized(65000, 65000), FailsAt::Image, "the file ends too early"},
        // Within reach of a reduced scale, and small: only the missing data refuses it.
        {"JPEG claiming 16385 x 8 (side)", jpegSized(16385, 8), FailsAt::Bitmap, "the photo's data is damaged"},
        // Within reach of a reduced scale, but it holds no data for its size.
        {"JPEG claiming 8193 x 8192 (just over 64 MP)", jpegSized(8193, 8192), FailsAt::Image, "the file ends too early"},
        {"JPEG claiming 0 x 64", jpegSized(0, 64), FailsAt::Image, "the photo's data is damaged"},
        // A height of 0 says it comes after the data (DNL): a kind not shown, not damage.
        {"JPEG claiming 64 x 0", jpegSized(64, 0), FailsAt::Image, "height comes after its picture data (a DNL marker)"},
        {"JPEG of 101 scans", manyScans(101), FailsAt::Bitmap, "more scans than can be shown"},
        {"JPEG of 190 scans", manyScans(190), FailsAt::Bitmap, "more scans than can be shown"},
        {"PNG cut in half", cut(png, png.size() / 2), FailsAt::Bitmap, "the file ends too early"},
        {"PNG without its end chunk", cut(png, png.size() - 12), FailsAt::Bitmap, "the file ends too early"},
        {"PNG with a damaged data chunk", damagedPng, FailsAt::Bitmap, "the photo's data is damaged"},
        {"PNG claiming 70000 x 70000", pngSized(70000, 70000), FailsAt::Image, "larger than can be shown"},
        {"PNG claiming 16385 x 1 (side)", pngSized(16385, 1), FailsAt::Image, "larger than can be shown"},
        {"12-bit JPEG", twelveBit, FailsAt::Image, "it is a 12-bit JPEG"},
        {"PNG claiming 10000 x 10000 (100 MP)", pngSized(10000, 10000), FailsAt::Image, "the photo is 10000 x 10000 pixels"},
        // Within the size limits, but its coefficients alone (4:4:4) would take 384 MB.
        {"progressive JPEG claiming 8192 x 8192", progressiveSized(8192, 8192), FailsAt::Image,
         "it is a progressive JPEG of 8192 x 8192 pixels, whose decoding needs 384 MB of working memory, more than "
         "the 256 MB the decoder allows"},
    };
    // Far below the smallest bitmap a hostile header asks for (8193 x 8192 x 4 bytes).
    constexpr std::size_t kSmall = 1 << 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(testsupport::WriteBytes(Path("photo.jpg"), row.bytes));
        g_largestAllocation = 0;
        const Decoded d = DecodeFile("photo.jpg");
        const std::size_t largest = g_largestAllocation.load();
        if (row.failsAt == FailsAt::Image) {
            EXPECT_TRUE(FAILED(d.imageResult));
            EXPECT_FALSE(d.imageMade);
        } else {
            EXPECT_EQ(d.imageResult, S_OK);
            EXPECT_TRUE(FAILED(d.bitmapResult));
            EXPECT_FALSE(d.bitmapMade);
        }
        EXPECT_LT(largest, kSmall);
        EXPECT_NE(platform::imaging::LastLoadFailure().find(row.why), std::string::npos)
            << platform::imaging::LastLoadFailure();
        if (row.failsAt == FailsAt::Bitmap) {
            // Asked for at another size a JPEG is sampled as its rows come out; a failure part way
            // still hands out nothing and says the same.
            const Decoded sized = DecodeFile("photo.jpg", {40, 30});
            EXPECT_EQ(sized.imageResult, S_OK);
            EXPECT_TRUE(FAILED(sized.bitmapResult));
            EXPECT_FALSE(sized.bitmapMade);
            EXPECT_NE(platform::imaging::LastLoadFailure().find(row.why), std::string::npos)
                << platform::imaging::LastLoadFailure();
        }
    }
}

TEST_F(ImagingFiles, MissingFileOrFolderUnderThePhotosNameFails) {
    std::filesystem::create_directories(m_root / "B00002.jpg");
    for (const char* name : {"B00001.jpg", "B00002.jpg", "NoFolder/B00001.jpg"}) {
        SCOPED_TRACE(name);
        const Decoded d = DecodeFile(name);
        EXPECT_TRUE(FAILED(d.imageResult));
        EXPECT_FALSE(d.imageMade);
        // A missing file needs no words; a folder in a photo's place does.
        EXPECT_EQ(platform::imaging::LastLoadFailure(),
                  std::string(name) == "B00002.jpg" ? "it is a folder, not a photo" : "");
    }
}

// A file's bytes are held only while its picture is read: files of every size, read one after
// another, leave no more memory in use than a few of them.
TEST_F(ImagingFiles, FilesOfEverySizeLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep freed memory in quarantine";
#else
    constexpr int kFiles = 24;
    constexpr std::size_t kBytes = 1u << 20;
    for (int i = 0; i < kFiles; ++i) {
        // Not a picture: only the reading of the whole file matters here. Each a few pages longer.
        std::ofstream(Path("f" + std::to_string(i) + ".jpg"), std::ios::binary)
            << std::string(kBytes + static_cast<std::size_t>(i) * 3 * 4096 + 17, '\x5A');
    }
    auto resident = [] {
        long pages[2] = {0, 0};
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages[0], &pages[1]) != 2) pages[1] = 0;
            std::fclose(f);
        }
        return static_cast<std::size_t>(pages[1]) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    };
    EXPECT_TRUE(FAILED(DecodeFile("f0.jpg").imageResult));
    const std::size_t before = resident();
    for (int i = 1; i < kFiles; ++i) EXPECT_TRUE(FAILED(DecodeFile("f" + std::to_string(i) + ".jpg").imageResult));
    const std::size_t after = resident();
    EXPECT_LT(after > before ? after - before : 0, kFiles * kBytes / 4);
#endif
}

// Over the size limits a JPEG is decoded at the largest reduced scale that fits them; at the
// limits it is decoded whole.
TEST_F(ImagingFiles, AJpegOverTheLimitsIsDecodedAtAReducedScale) {
    struct Row {
        const char* name;
        int width;
        int height;
        SIZE decoded;
    };
    const Row rows[] = {{"a side at the limit", 16384, 16, {16384, 16}},
                        {"a side over it: seven eighths", 16400, 16, {14350, 14}},
                        {"twice the side: a half", 32768, 8, {16384, 4}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Picture flat = testsupport::Pattern(row.width, row.height);
        for (auto& p : flat.pixels) p = testsupport::Rgba{0xC0, 0x80, 0x40, 255};
        ASSERT_TRUE(testsupport::WriteJpeg(Path("wide.jpg"), flat));
        const Decoded d = DecodeFile("wide.jpg");
        ASSERT_EQ(d.bitmapResult, S_OK);
        EXPECT_EQ(d.size.cx, row.decoded.cx);
        EXPECT_EQ(d.size.cy, row.decoded.cy);
        ASSERT_GE(d.bgra.size(), 4u);
        for (std::size_t at : {std::size_t{0}, d.bgra.size() - 4}) {
            EXPECT_NEAR(d.bgra[at + 2], 0xC0, 3);  // bytes blue, green, red, alpha
            EXPECT_NEAR(d.bgra[at + 1], 0x80, 3);
            EXPECT_NEAR(d.bgra[at], 0x40, 3);
        }
    }
}

TEST_F(ImagingFiles, HeadersAtTheLimitsAreAccepted) {
    // Only the header is read, so these cost nothing until a bitmap is asked for.
    const Picture small = testsupport::Pattern(16, 16);
    std::vector<std::uint8_t> jpeg = testsupport::EncodeJpeg(small);
    ASSERT_TRUE(testsupport::SetJpegSize(jpeg, 8192, 8192));
    std::vector<std::uint8_t> png = testsupport::EncodePng(small);
    ASSERT_TRUE(testsupport::SetPngSize(png, 16384, 4096));
    struct Row {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        SIZE size;
    };
    for (const Row& row : {Row{"JPEG 8192 x 8192", jpeg, {8192, 8192}}, Row{"PNG 16384 x 4096", png, {16384, 4096}}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(testsupport::WriteBytes(Path("big"), row.bytes));
        IImage* image = nullptr;
        ASSERT_EQ(m_factory->CreateImageFromFile(Wide("big"), &image), S_OK);
        SIZE size{};
        EXPECT_EQ(image->GetImageSize(&size), S_OK);
        EXPECT_EQ(size.cx, row.size.cx);
        EXPECT_EQ(size.cy, row.size.cy);
        image->Release();
    }
}

// ---- the bitmap ------------------------------------------------------------------------------

class Bitmaps : public ImagingFiles {
protected:
    void SetUp() override {
        ImagingFiles::SetUp();
        ASSERT_TRUE(testsupport::WritePng(Path("p.png"), m_picture, PngKind::Rgba));
        ASSERT_EQ(m_factory->CreateImageFromFile(Wide("p.png"), &m_image), S_OK);
    }
    void TearDown() override {
        if (m_image) m_image->Release();
        ImagingFiles::TearDown();
    }
    IBitmapImage* MakeBitmap() {
        IBitmapImage* bitmap = nullptr;
        EXPECT_EQ(m_factory->CreateBitmapFromImage(m_image, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap),
                  S_OK);
        return bitmap;
    }

    const Picture m_picture = testsupport::Pattern(10, 6);
    IImage* m_image = nullptr;
};

TEST_F(Bitmaps, Only32BitArgbIsMadeAndASizeNeedsBothSides) {
    struct Row {
        const char* name;
        UINT width;
        UINT height;
        PixelFormatID format;
    };
    const Row rows[] = {
        {"width only", 10, 0, PixelFormat32bppARGB},
        {"height only", 0, 6, PixelFormat32bppARGB},
        {"another format", 0, 0, 0x00021808},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IBitmapImage* bitmap = reinterpret_cast<IBitmapImage*>(std::uintptr_t{0x1});
        const HRESULT hr = m_factory->CreateBitmapFromImage(m_image, row.width, row.height, row.format,
                                                            InterpolationHintDefault, &bitmap);
        EXPECT_TRUE(hr == E_NOTIMPL || hr == E_INVALIDARG) << hr;
        EXPECT_EQ(bitmap, nullptr);
    }
    IBitmapImage* bitmap = nullptr;
    EXPECT_EQ(m_factory->CreateBitmapFromImage(nullptr, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault, &bitmap),
              E_INVALIDARG);
    EXPECT_EQ(bitmap, nullptr);
    IBitmapImage* made = MakeBitmap();
    ASSERT_NE(made, nullptr);
    PixelFormatID format = 0;
    EXPECT_EQ(made->GetPixelFormatID(&format), S_OK);
    EXPECT_EQ(format, PixelFormat32bppARGB);
    made->Release();
}

// Another size than the image's: each pixel is the one a stretching copy of the native bitmap
// takes, the centre of the destination pixel mapped onto the source. A JPEG is sampled band by
// band as it is decoded, so its pictures are taller than a band, and one is odd in width; one is
// over the limits, decoded at a reduced scale.
TEST_F(Bitmaps, AnotherSizeIsSampledByNearestPixel) {
    ASSERT_TRUE(testsupport::WriteJpeg(Path("tall.jpg"), testsupport::Pattern(37, 50)));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("cmyk.jpg"), testsupport::Pattern(40, 35),
                                      {.colour = testsupport::JpegColour::Cmyk}));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("ycck.jpg"), testsupport::Pattern(33, 40),
                                      {.colour = testsupport::JpegColour::Ycck, .progressive = true}));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("grey.jpg"), testsupport::Pattern(24, 70),
                                      {.colour = testsupport::JpegColour::Grey, .progressive = true}));
    ASSERT_TRUE(testsupport::WriteJpeg(Path("over.jpg"), testsupport::Pattern(16400, 40)));
    // Several scans: rows of blocks that no sampled row lies in are left out.
    ASSERT_TRUE(testsupport::WriteJpeg(Path("progressive.jpg"), testsupport::Pattern(45, 300), {.progressive = true}));
    // PNGs come a row at a time, and interlaced ones a pass at a time, smaller ones with passes
    // that hold no pixel.
    Picture seeThrough = testsupport::Pattern(37, 50);
    for (std::size_t i = 0; i < seeThrough.pixels.size(); ++i) seeThrough.pixels[i].a = static_cast<std::uint8_t>(i * 37);
    ASSERT_TRUE(testsupport::WritePng(Path("rows.png"), seeThrough, PngKind::Rgba));
    ASSERT_TRUE(testsupport::WritePng(Path("interlaced.png"), seeThrough, PngKind::Rgba, true));
    ASSERT_TRUE(testsupport::WritePng(Path("interlaced16.png"), testsupport::Pattern(20, 13), PngKind::Rgb16, true));
    ASSERT_TRUE(testsupport::WritePng(Path("interlaced-palette.png"),
                                      testsupport::Quarters(3, 6, 1, 3, {255, 0, 0, 255}, {0, 255, 0, 128},
                                                            {0, 0, 255, 0}, {9, 9, 9, 255}),
                                      PngKind::Palette, true));
    for (const char* file : {"p.png", "rows.png", "interlaced.png", "interlaced16.png", "interlaced-palette.png",
                             "tall.jpg", "cmyk.jpg", "ycck.jpg", "grey.jpg", "over.jpg", "progressive.jpg"}) {
        SCOPED_TRACE(file);
        IImage* image = nullptr;
        ASSERT_EQ(m_factory->CreateImageFromFile(Wide(file), &image), S_OK);
        IBitmapImage* native = nullptr;
        ASSERT_EQ(m_factory->CreateBitmapFromImage(image, 0, 0, PixelFormat32bppARGB, InterpolationHintDefault, &native),
                  S_OK);
        SIZE own{};
        native->GetSize(&own);
        if (std::string(file) == "over.jpg") {
            EXPECT_EQ(own.cx, 14350);  // seven eighths
        }
        BitmapData whole{};
        ASSERT_EQ(native->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &whole), S_OK);
        const auto* source = static_cast<const std::uint32_t*>(whole.Scan0);
        // Twice as wide, but never wider than a picture may be.
        const LONG wider = std::min<LONG>(own.cx * 2, 16384);
        const SIZE sizes[] = {{own.cx / 2, own.cy / 3}, {3, own.cy * 2}, {wider, own.cy + 1}, {1, 1}, own, {7, 5}};
        for (const SIZE size : sizes) {
            SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy);
            IBitmapImage* bitmap = nullptr;
            ASSERT_EQ(m_factory->CreateBitmapFromImage(image, static_cast<UINT>(size.cx), static_cast<UINT>(size.cy),
                                                       PixelFormat32bppARGB, InterpolationHintDefault, &bitmap),
                      S_OK);
            SIZE got{};
            bitmap->GetSize(&got);
            EXPECT_EQ(got.cx, size.cx);
            EXPECT_EQ(got.cy, size.cy);
            BitmapData data{};
            ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK);
            const auto* pixels = static_cast<const std::uint32_t*>(data.Scan0);
            for (int y = 0; y < size.cy; ++y) {
                for (int x = 0; x < size.cx; ++x) {
                    const int sx = static_cast<int>((2 * x + 1) * own.cx / (2 * size.cx));
                    const int sy = static_cast<int>((2 * y + 1) * own.cy / (2 * size.cy));
                    ASSERT_EQ(pixels[y * size.cx + x], source[sy * own.cx + sx]) << x << "," << y;
                }
            }
            bitmap->UnlockBits(&data);
            bitmap->Release();
        }
        native->UnlockBits(&whole);
        native->Release();
        image->Release();
    }
}

// A PNG shown smaller than itself costs a row, not its picture: 256 MB of black in a 65 KB file,
// plain or interlaced, raises the process's peak by far less than its size.
TEST_F(ImagingFiles, ALargePngAskedForSmallIsNeverWholeInMemory) {
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        ASSERT_TRUE(testsupport::WriteBytes(
            Path("black.png"), testsupport::EncodePngRows(8192, 8192, interlaced, [](int, std::vector<Rgba>& row) {
                std::fill(row.begin(), row.end(), Rgba{0, 0, 0, 255});
            })));
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const Decoded d = DecodeFile("black.png", {480, 360});
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        ASSERT_EQ(d.bitmapResult, S_OK);
        EXPECT_EQ(d.bgra[4 * (100 * 480 + 100)], 0);
        EXPECT_EQ(d.bgra[4 * (100 * 480 + 100) + 3], 255);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KB";
    }
}

TEST_F(Bitmaps, LockBitsLendsTheBitmapsOwnRows) {
    IBitmapImage* bitmap = MakeBitmap();
    ASSERT_NE(bitmap, nullptr);
    BitmapData whole{};
    ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &whole), S_OK);
    EXPECT_EQ(whole.Width, 10u);
    EXPECT_EQ(whole.Height, 6u);
    EXPECT_EQ(whole.Stride, 40);
    EXPECT_EQ(whole.PixelFormat, PixelFormat32bppARGB);
    ASSERT_NE(whole.Scan0, nullptr);
    auto* base = static_cast<std::uint8_t*>(whole.Scan0);
    const testsupport::Rgba last = m_picture.at(9, 5);
    EXPECT_EQ(base[5 * 40 + 9 * 4 + 0], last.b);
    EXPECT_EQ(base[5 * 40 + 9 * 4 + 2], last.r);
    BitmapData again{};
    EXPECT_TRUE(FAILED(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &again)))
        << "a second lock while the first is held";
    EXPECT_EQ(bitmap->UnlockBits(&whole), S_OK);
    EXPECT_TRUE(FAILED(bitmap->UnlockBits(&whole))) << "unlocking what is not locked";

    // A rectangle: the same rows, starting at its top left corner, with the bitmap's stride.
    const RECT part{2, 3, 6, 5};
    BitmapData data{};
    ASSERT_EQ(bitmap->LockBits(&part, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK);
    EXPECT_EQ(data.Width, 4u);
    EXPECT_EQ(data.Height, 2u);
    EXPECT_EQ(data.Stride, 40);
    EXPECT_EQ(data.Scan0, base + 3 * 40 + 2 * 4);
    EXPECT_EQ(bitmap->UnlockBits(&data), S_OK);

    struct Row {
        const char* name;
        RECT rect;
        UINT flags;
        PixelFormatID format;
    };
    const Row refused[] = {
        {"past the right edge", {5, 0, 11, 6}, ImageLockModeRead, PixelFormat32bppARGB},
        {"above the top", {0, -1, 10, 6}, ImageLockModeRead, PixelFormat32bppARGB},
        {"empty", {3, 3, 3, 5}, ImageLockModeRead, PixelFormat32bppARGB},
        {"upside down", {0, 5, 10, 2}, ImageLockModeRead, PixelFormat32bppARGB},
        {"no mode", {0, 0, 10, 6}, 0, PixelFormat32bppARGB},
        {"another format", {0, 0, 10, 6}, ImageLockModeRead, 0x00021808},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        BitmapData none{};
        EXPECT_TRUE(FAILED(bitmap->LockBits(&row.rect, row.flags, row.format, &none)));
        EXPECT_EQ(none.Scan0, nullptr);
    }
    // A refused lock holds nothing.
    ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), S_OK);
    EXPECT_EQ(bitmap->UnlockBits(&data), S_OK);
    bitmap->Release();
}

TEST_F(Bitmaps, OutliveTheirImageAndFactory) {
    IBitmapImage* first = MakeBitmap();
    IBitmapImage* second = MakeBitmap();  // the image decodes again from the bytes it keeps
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_image->Release();
    m_image = nullptr;
    m_factory->Release();
    m_factory = nullptr;
    BitmapData a{};
    BitmapData b{};
    ASSERT_EQ(first->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &a), S_OK);
    ASSERT_EQ(second->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &b), S_OK);
    EXPECT_NE(a.Scan0, b.Scan0);
    EXPECT_EQ(std::memcmp(a.Scan0, b.Scan0, 10 * 6 * 4), 0);
    first->UnlockBits(&a);
    second->UnlockBits(&b);
    first->Release();
    second->Release();
}

}  // namespace
