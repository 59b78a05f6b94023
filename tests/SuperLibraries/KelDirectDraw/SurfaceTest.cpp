/*
 * Tests CKelSurface and CKelDirectDrawGraphics on a 480 by 640 display. The fixture runs on a
 * manual clock with the platform COM classes registered, and builds a frame and view plus a front
 * display. It owns every surface made through Make, and tears those surfaces down before the
 * display. Tests write raw pixels into surfaces, or pictures into a per-process temporary folder,
 * then load them and read the pixels back. This checks loading, blending, keying, copying and
 * drawing. StartOnDevice rebuilds the windows and display on a headless device, so that overlay
 * tests can read the presented frame.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "SuperLibraries/KelDirectDraw/KelDirectDrawGraphics.h"
#include "platform/com/classes.h"
#include "platform/core/clock.h"
#include "platform/device/device.h"
#include "tests/support/images/image_files.h"
#include "tests/support/DisplayFixture.h"

using testsupport::ReadSurface;

namespace {

// The display over a 480 x 640 screen; every test makes its surfaces after it.
class SurfaceTest : public ::testing::Test {
protected:
    // The windows are made first because the display keeps a pointer to their view.
    void SetUp() override {
        platform::UseManualClock();
        platform::com::RegisterPlatformClasses();
        m_windows = std::make_unique<testsupport::FrameAndView>(CSize(480, 640), CRect(0, 0, 480, 640));
        bool ok = false;
        m_display = std::make_unique<CKelDirectDrawGraphics>(Front, CSize(480, 640), &m_windows->viewWnd, &ok);
        ASSERT_TRUE(ok);
    }
    // Surfaces are released before the display they were made after.
    void TearDown() override {
        m_surfaces.clear();
        m_display.reset();
    }

    // Starts the headless device, which makes a new desktop, and lays the frame and the display
    // out again on it, the back surface dark grey and presented.
    bool StartOnDevice(CRect frame) {
        // Starting the device makes a new desktop, so the old surfaces and display are dropped and
        // rebuilt on it.
        platform::device::Start(platform::device::Headless());
        m_surfaces.clear();
        m_display.reset();
        m_windows = std::make_unique<testsupport::FrameAndView>(CSize(480, 640), frame);
        bool ok = false;
        m_display = std::make_unique<CKelDirectDrawGraphics>(Front, frame.Size(), &m_windows->viewWnd, &ok);
        if (!ok) return false;
        // The back surface is filled dark grey and presented, so any frame pixel outside an
        // overlay reads 0x00202020.
        testsupport::FillSurface(m_display->GetBackSurface()->m_pSurface, 0x00202020);
        m_display->Present();
        return true;
    }

    // The fixture keeps ownership. A failed creation is recorded but does not stop the test, and
    // the pointer is still returned.
    CKelSurface* Make(SurfaceType type, int cx, int cy) {
        bool ok = false;
        m_surfaces.push_back(std::make_unique<CKelSurface>(type, CSize(cx, cy), &ok, nullptr));
        EXPECT_TRUE(ok);
        return m_surfaces.back().get();
    }

    std::unique_ptr<testsupport::FrameAndView> m_windows;
    std::unique_ptr<CKelDirectDrawGraphics> m_display;
    std::vector<std::unique_ptr<CKelSurface>> m_surfaces;
};

void SetPixels(CKelSurface* s, const std::vector<std::uint32_t>& pixels) {
    testsupport::WriteSurface(s->m_pSurface, pixels);
}

// Raw pixel words keep the top byte, which the tests read as alpha.
std::vector<std::uint32_t> RawPixels(CKelSurface* s) { return testsupport::ReadRawSurface(s->m_pSurface); }

namespace fs = std::filesystem;

// A folder of its own for the files a test writes.
fs::path TempFolder() {
    // The process id in the folder name keeps concurrent test processes apart. Each test removes
    // the folder when done.
    fs::path dir = fs::temp_directory_path() / ("kelsurface-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

TEST_F(SurfaceTest, PhotoLoadsIntoAStandardSurfaceOfItsOwnSize) {
    const fs::path dir = TempFolder();
    // Flat quarters on 8-pixel edges survive the JPEG coding almost exactly.
    const testsupport::Picture picture =
        testsupport::Quarters(640, 480, 320, 240, {200, 30, 40}, {20, 210, 60}, {30, 40, 220}, {250, 250, 250});
    testsupport::JpegOptions options;
    options.fullChroma = true;
    options.quality = 100;
    ASSERT_TRUE(testsupport::WriteJpeg((dir / "Photo.jpg").string(), picture, options));

    bool ok = false;
    CKelSurface photo(CString::FromUtf8((dir / "Photo.jpg").string()), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(photo.m_type, Standard);
    EXPECT_EQ(photo.GetSize(), CSize(640, 480));
    const auto pixels = RawPixels(&photo);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    struct Probe {
        int x, y;
        testsupport::Rgba colour;
    };
    for (Probe p : {Probe{10, 10, {200, 30, 40}}, Probe{630, 10, {20, 210, 60}}, Probe{10, 470, {30, 40, 220}},
                    Probe{630, 470, {250, 250, 250}}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const std::uint32_t v = pixels[static_cast<std::size_t>(p.y) * 640 + p.x];
        EXPECT_EQ(v >> 24, 255u);  // a JPEG is opaque
        EXPECT_NEAR(static_cast<int>((v >> 16) & 0xFF), p.colour.r, 2);
        EXPECT_NEAR(static_cast<int>((v >> 8) & 0xFF), p.colour.g, 2);
        EXPECT_NEAR(static_cast<int>(v & 0xFF), p.colour.b, 2);
    }
    fs::remove_all(dir);
}

TEST_F(SurfaceTest, EveryKindOfPictureLoads) {
    const fs::path dir = TempFolder();
    const testsupport::Picture picture = testsupport::Pattern(33, 17);
    struct Row {
        const char* name;
        bool png;
        testsupport::JpegColour colour;
        bool progressive;
    };
    // Progressive colour, grey and CMYK JPEGs plus an RGBA PNG, all 33 by 17.
    const Row rows[] = {{"progressive.jpg", false, testsupport::JpegColour::YCbCr, true},
                        {"grey.jpg", false, testsupport::JpegColour::Grey, false},
                        {"cmyk.jpg", false, testsupport::JpegColour::Cmyk, false},
                        {"picture.png", true, testsupport::JpegColour::YCbCr, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path file = dir / r.name;
        if (r.png) {
            ASSERT_TRUE(testsupport::WritePng(file.string(), picture, testsupport::PngKind::Rgba));
        } else {
            testsupport::JpegOptions options;
            options.colour = r.colour;
            options.progressive = r.progressive;
            ASSERT_TRUE(testsupport::WriteJpeg(file.string(), picture, options));
        }
        bool ok = false;
        CKelSurface s(CString::FromUtf8(file.string()), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(s.GetSize(), CSize(33, 17));
    }
    fs::remove_all(dir);
}

// A pictogram's transparent background is shown white, not in the colour stored under it, and
// what is half transparent is half white; at its own size and sampled for a smaller place alike.
TEST_F(SurfaceTest, TransparentPixelsAreShownOverWhite) {
    const fs::path dir = TempFolder();
    // Starts fully transparent. Column 1 is red at alpha 128, column 2 opaque blue, and column 3
    // green at alpha 0.
    testsupport::Picture picture = testsupport::Flat(4, 2, {0, 0, 0, 0});
    for (int y = 0; y < 2; ++y) {
        picture.at(1, y) = {255, 0, 0, 128};
        picture.at(2, y) = {0, 0, 255, 255};
        picture.at(3, y) = {0, 255, 0, 0};
    }
    const fs::path file = dir / "pictogram.png";
    ASSERT_TRUE(testsupport::WritePng(file.string(), picture, testsupport::PngKind::Rgba));
    // 0x00RRGGBB, opaque.
    const std::vector<std::uint32_t> shown = {0xFFFFFF, 0xFF7F7F, 0x0000FF, 0xFFFFFF};
    // CSize(-1, -1) loads at the picture's own size, while (4, 1) samples it into one row; only
    // the first row is checked in both cases.
    for (const CSize place : {CSize(-1, -1), CSize(4, 1)}) {
        SCOPED_TRACE(place.cx);
        bool ok = false;
        CKelSurface s(CString::FromUtf8(file.string()), place, &ok);
        ASSERT_TRUE(ok);
        const auto pixels = RawPixels(&s);
        for (std::size_t x = 0; x < shown.size(); ++x) EXPECT_EQ(pixels[x], 0xFF000000u | shown[x]) << x;
    }
    fs::remove_all(dir);
}

TEST_F(SurfaceTest, UnloadablePhotosFailQuicklyAndAreDestroyedSafely) {
    const fs::path dir = TempFolder();
    const std::vector<std::uint8_t> jpeg = testsupport::EncodeJpeg(testsupport::Pattern(64, 48));
    std::vector<std::uint8_t> huge = testsupport::EncodePng(testsupport::Flat(4, 4, {1, 2, 3}));
    // The PNG header claims 70000 by 70000 pixels for a 4 by 4 image.
    ASSERT_TRUE(testsupport::SetPngSize(huge, 70000, 70000));
    ASSERT_TRUE(testsupport::WriteBytes((dir / "truncated.jpg").string(),
                                       std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)));
    ASSERT_TRUE(testsupport::WriteBytes((dir / "empty.jpg").string(), std::vector<std::uint8_t>{}));
    ASSERT_TRUE(testsupport::WriteBytes((dir / "huge.png").string(), huge));
    // A folder carrying a picture's name must fail like a missing or broken file.
    fs::create_directories(dir / "folder.jpg");
    for (const char* name : {"missing.jpg", "truncated.jpg", "empty.jpg", "folder.jpg", "huge.png"}) {
        SCOPED_TRACE(name);
        // ok starts true, so the test shows that the constructor itself reports the failure.
        bool ok = true;
        auto s = std::make_unique<CKelSurface>(CString::FromUtf8((dir / name).string()), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(s->m_pSurface, nullptr);
        EXPECT_EQ(s->m_type, Standard);
        s.reset();  // holds no surface: nothing to release
    }
    fs::remove_all(dir);
}

TEST_F(SurfaceTest, CreateSetsNoKeyAndFullOpacity) {
    for (SurfaceType type : {Standard, Overlay}) {
        SCOPED_TRACE(type);
        CKelSurface* s = Make(type, 3, 2);
        EXPECT_EQ(s->m_colorKey, 0xFFFFFFFFu);
        EXPECT_EQ(s->m_alpha, 255);
        EXPECT_EQ(s->GetSize(), CSize(3, 2));
        // Made again after both were changed: Create itself puts them back.
        s->m_colorKey = 0x00102030;
        s->SetAlpha(7);
        LPDIRECTDRAWSURFACE first = s->m_pSurface;
        EXPECT_TRUE(s->Create(type, CSize(5, 4), nullptr));
        // The test releases the first surface itself, since Create leaves it alone.
        first->Release();  // Create makes a new surface and leaves the old one alone
        EXPECT_EQ(s->m_colorKey, 0xFFFFFFFFu);
        EXPECT_EQ(s->m_alpha, 255);
        EXPECT_EQ(s->GetSize(), CSize(5, 4));
    }
}

TEST_F(SurfaceTest, BlendFromArithmetic) {
    struct Row {
        const char* what;
        std::uint32_t source;
        std::uint32_t dest;
        BYTE opacity;
        DWORD key;
        std::uint32_t expected;
    };
    // The rule per channel is ((opacity * (s - d)) >> 8) + d, with alpha cleared. At 255, 255 onto
    // 0 gives 65025 >> 8 = 254. At 128, 200 onto 100 gives 50 + 100 = 150. With 100 onto 201, the
    // difference -101 gives -51, so the result is again 150.
    const Row rows[] = {
        {"opacity 255, 255 onto 0 gives 254", 0xFFFFFFFF, 0xFF000000, 255, 0xFFFFFFFF, 0x00FEFEFE},
        {"opacity 255, 0 onto 255 gives 0", 0xFF000000, 0xFFFFFFFF, 255, 0xFFFFFFFF, 0x00000000},
        {"opacity 0 keeps colours and clears alpha", 0xFF102030, 0xFF405060, 0, 0xFFFFFFFF, 0x00405060},
        {"opacity 128, 200 onto 100 gives 150", 0xFFC8C8C8, 0xFF646464, 128, 0xFFFFFFFF, 0x00969696},
        {"opacity 128, 100 onto 201 rounds toward minus infinity", 0xFF646464, 0xFFC9C9C9, 128, 0xFFFFFFFF,
         0x00969696},
        {"a keyed source pixel leaves the destination, alpha included", 0x77102030, 0xAB405060, 255, 0x00102030,
         0xAB405060},
        {"a pixel of another colour than the key is blended", 0xFFFFFFFF, 0xFF000000, 255, 0x00102030, 0x00FEFEFE},
        {"the same at opacity 128", 0xFF646464, 0xFFC9C9C9, 128, 0x00102030, 0x00969696},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CKelSurface* source = Make(Standard, 1, 1);
        CKelSurface* dest = Make(Standard, 1, 1);
        SetPixels(source, {r.source});
        SetPixels(dest, {r.dest});
        // The key is set on the destination and matched against the source's colour.
        dest->m_colorKey = r.key;
        ASSERT_TRUE(dest->BlendFrom(source, CPoint(0, 0), r.opacity));
        EXPECT_EQ(RawPixels(dest), std::vector<std::uint32_t>{r.expected});
    }
}

TEST_F(SurfaceTest, BlendFromHonoursEachSurfacesPitchAndPosition) {
    // Sub-rectangles of wider surfaces have a pitch larger than their width.
    CKelSurface* source = Make(Standard, 2, 2);
    CKelSurface* dest = Make(Standard, 5, 4);
    SetPixels(source, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    std::vector<std::uint32_t> background(20, 0xFF000000);
    SetPixels(dest, background);
    // The 2 by 2 source lands at (2, 1) in a 5-wide destination, that is at indices y * 5 + x.
    // Each full channel becomes 254 with alpha cleared, and the rest keeps 0xFF000000.
    ASSERT_TRUE(dest->BlendFrom(source, CPoint(2, 1), 255));
    std::vector<std::uint32_t> expected = background;
    expected[1 * 5 + 2] = 0x000000FE;
    expected[1 * 5 + 3] = 0x0000FE00;
    expected[2 * 5 + 2] = 0x00FE0000;
    expected[2 * 5 + 3] = 0x00FEFEFE;
    EXPECT_EQ(RawPixels(dest), expected);
}

TEST_F(SurfaceTest, BlendFromFailsWithTheDestinationUnchangedWhenTheSourceDoesNotFit) {
    CKelSurface* source = Make(Standard, 3, 3);
    CKelSurface* dest = Make(Standard, 4, 4);
    SetPixels(source, std::vector<std::uint32_t>(9, 0xFFFFFFFF));
    SetPixels(dest, std::vector<std::uint32_t>(16, 0xFF123456));
    // A 3 by 3 source overruns the right edge at (2, 0), the bottom at (0, 2), and the left at
    // (-1, 0).
    for (CPoint at : {CPoint(2, 0), CPoint(0, 2), CPoint(-1, 0)}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        EXPECT_FALSE(dest->BlendFrom(source, at, 255));
        EXPECT_EQ(RawPixels(dest), std::vector<std::uint32_t>(16, 0xFF123456));
    }
    // Both locks were given back.
    EXPECT_TRUE(dest->BlendFrom(source, CPoint(1, 1), 255));
}

TEST_F(SurfaceTest, KeyOutDarkPixelsThresholds) {
    struct Row {
        std::uint32_t pixel;  // B, G, R, A in memory
        std::uint32_t expected;
    };
    const Row rows[] = {
        {0xFF636363, 0x00636363},  // 99, 99, 99: dark
        {0x00640000, 0xFF640000},  // red 100
        {0x00000064, 0xFF000064},  // blue 100
        {0x00006400, 0xFF006400},  // green 100
        {0x12000000, 0x00000000},  // black
    };
    CKelSurface* s = Make(Standard, 5, 1);
    std::vector<std::uint32_t> pixels;
    for (const Row& r : rows) pixels.push_back(r.pixel);
    SetPixels(s, pixels);
    s->SetColorKey(0x00000000);
    EXPECT_EQ(s->m_colorKey, 0u);
    const auto after = RawPixels(s);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i], rows[i].expected);
    }
}

TEST_F(SurfaceTest, CopyFromStretchesTheWholePictureOrKeepsItsOwnSize) {
    struct Row {
        CSize size;
        CSize expected;
    };
    // One negative dimension already keeps the picture's own 4 by 2 size, while (8, 6) stretches
    // it.
    const Row rows[] = {{CSize(-1, -1), CSize(4, 2)}, {CSize(-1, 50), CSize(4, 2)}, {CSize(8, 6), CSize(8, 6)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size.cx << "x" << r.size.cy);
        CKelSurface* picture = Make(Standard, 4, 2);
        SetPixels(picture, {1, 2, 3, 4, 5, 6, 7, 8});
        CKelSurface* back = m_display->GetBackSurface();
        testsupport::FillSurface(back->m_pSurface, 0x00ABCDEF);
        back->CopyFrom(picture, CPoint(10, 20), r.size);
        const auto pixels = ReadSurface(back->m_pSurface);
        // Pixels of the 480-wide back surface are indexed by y * 480 + x.
        auto at = [&](int x, int y) { return pixels[y * 480 + x]; };
        EXPECT_EQ(at(10, 20), 1u);
        // The last source value, 8, must reach the far corner of the placed area. The pixels just
        // right, below and left of it keep the fill.
        EXPECT_EQ(at(10 + r.expected.cx - 1, 20 + r.expected.cy - 1), 8u);
        EXPECT_EQ(at(10 + r.expected.cx, 20), 0x00ABCDEFu);
        EXPECT_EQ(at(10, 20 + r.expected.cy), 0x00ABCDEFu);
        EXPECT_EQ(at(9, 20), 0x00ABCDEFu);
    }
}

TEST_F(SurfaceTest, DrawOntoAStandardSurfaceBlendsWithoutTheDrawabilityTests) {
    CKelSurface* picture = Make(Standard, 2, 1);
    SetPixels(picture, {0xFF0000FF, 0xFF00FF00});
    CKelSurface* target = Make(Standard, 4, 2);
    SetPixels(target, std::vector<std::uint32_t>(8, 0xFF000000));
    // Pausing the display makes drawing onto the back surface fail, but a standard target still
    // draws after BeginDraw.
    m_display->OnMoving(0, 0);  // paused: a standard surface does not care
    EXPECT_FALSE(m_display->GetBackSurface()->Draw(picture, CPoint(0, 0), 1.0, 1.0));
    ASSERT_TRUE(target->BeginDraw());
    EXPECT_TRUE(target->Draw(picture, CPoint(1, 1), 1.0, 1.0));
    target->EndDraw();
    const auto pixels = ReadSurface(target->m_pSurface);
    EXPECT_EQ(pixels[1 * 4 + 1], 0x000000FFu);
    EXPECT_EQ(pixels[1 * 4 + 2], 0x0000FF00u);
    EXPECT_EQ(pixels[0], 0u);
    // A null source is refused by Draw, StretchDraw and DrawPart alike.
    EXPECT_FALSE(target->Draw(nullptr, CPoint(0, 0), 1.0, 1.0));
    EXPECT_FALSE(target->StretchDraw(nullptr, CRect(), CRect()));
    EXPECT_FALSE(m_display->DrawPart(nullptr, CRect(), CRect()));
}

TEST_F(SurfaceTest, DrawBlendsWithTheSourcesAlphaTheTargetsOpacityAndTheScale) {
    struct Row {
        const char* what;
        std::uint32_t source;
        BYTE targetAlpha;
        double scale;
        std::uint32_t expectedAt00;
        std::uint32_t expectedAt11;
    };
    // Every source is a single pixel drawn at (0, 0). Only at scale 2 does it reach (1, 1), and
    // (2, 2) always keeps the target colour.
    const Row rows[] = {
        {"a transparent source pixel leaves the target", 0x00000000, 255, 1.0, 0x00123456, 0x00123456},
        {"an opaque one covers it", 0xFF0000FF, 255, 1.0, 0x000000FF, 0x00123456},
        {"the target's opacity halves it", 0xFFFF0000, 128, 1.0, 0, 0x00123456},  // checked below
        {"scale 2 covers two by two", 0xFF00FF00, 255, 2.0, 0x0000FF00, 0x0000FF00},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CKelSurface* picture = Make(Standard, 1, 1);
        SetPixels(picture, {r.source});
        CKelSurface* target = Make(Standard, 3, 3);
        SetPixels(target, std::vector<std::uint32_t>(9, 0xFF123456));
        target->SetAlpha(r.targetAlpha);
        ASSERT_TRUE(target->BeginDraw());
        EXPECT_TRUE(target->Draw(picture, CPoint(0, 0), r.scale, r.scale));
        target->EndDraw();
        const auto pixels = ReadSurface(target->m_pSurface);
        if (r.targetAlpha == 255) {
            EXPECT_EQ(pixels[0], r.expectedAt00);
        } else {
            // Half of the red over half of the old colour, to within the blend's rounding.
            EXPECT_NEAR(static_cast<int>((pixels[0] >> 16) & 0xFF), (255 + 0x12) / 2, 2);
            EXPECT_NEAR(static_cast<int>((pixels[0] >> 8) & 0xFF), 0x34 / 2, 2);
        }
        EXPECT_EQ(pixels[1 * 3 + 1], r.expectedAt11);
        EXPECT_EQ(pixels[2 * 3 + 2], 0x00123456u);
    }
}

TEST_F(SurfaceTest, OverlayShownMovedAndHiddenOverThePresentedFrame) {
    ASSERT_TRUE(StartOnDevice(CRect(0, 0, 480, 640)));

    CKelSurface* overlay = Make(Overlay, 4, 4);
    // Black is transparent with the key override.
    std::vector<std::uint32_t> pixels(16, 0x00FF0000);
    // Pixel 5 is (1, 1) of the 4 by 4 overlay. Black there is keyed out, so the back surface's
    // grey shows through at (101, 201).
    pixels[5] = 0;
    SetPixels(overlay, pixels);
    // Presents first, so the frame read back includes the latest overlay state. The top byte is
    // masked off.
    auto frameAt = [](int x, int y) {
        platform::device::Present();
        const platform::device::Frame f = platform::device::LastPresentedFrame();
        return f.pixels[static_cast<std::size_t>(y) * f.width + x] & 0x00FFFFFF;
    };
    ASSERT_TRUE(overlay->SetOverlayVisible(CRect(100, 200, 104, 204), true));
    EXPECT_EQ(frameAt(100, 200), 0x00FF0000u);
    EXPECT_EQ(frameAt(101, 201), 0x00202020u);  // keyed out
    EXPECT_EQ(frameAt(104, 200), 0x00202020u);
    // The overlay appears only in the presented frame; the primary surface under it keeps its
    // grey.
    EXPECT_EQ(testsupport::ScreenPixel(100, 200), 0x00202020u);  // the primary's own pixels

    ASSERT_TRUE(overlay->MoveOverlay(10, 20));
    EXPECT_EQ(frameAt(10, 20), 0x00FF0000u);
    EXPECT_EQ(frameAt(100, 200), 0x00202020u);

    ASSERT_TRUE(overlay->SetOverlayVisible(CRect(), false));
    EXPECT_EQ(frameAt(10, 20), 0x00202020u);
}

TEST_F(SurfaceTest, ShowOverlaySetsItUpOnceThenOnlyMovesIt) {
    // The view away from the screen's corner: the overlay's place is counted from the view.
    ASSERT_TRUE(StartOnDevice(CRect(10, 20, 410, 620)));
    CKelSurface* overlay = Make(Overlay, 50, 50);
    SetPixels(overlay, std::vector<std::uint32_t>(2500, 0x00FF0000));
    auto frameAt = [](int x, int y) {
        platform::device::Present();
        const platform::device::Frame f = platform::device::LastPresentedFrame();
        return f.pixels[static_cast<std::size_t>(y) * f.width + x] & 0x00FFFFFF;
    };
    EXPECT_TRUE(m_display->ShowOverlay(overlay, 5, 6));
    // The first ShowOverlay sets the overlay up and clears the first-call flag, so the next call
    // only moves it.
    EXPECT_FALSE(CKelDirectDrawGraphics::s_overlayFirstCall);
    EXPECT_EQ(frameAt(15, 26), 0x00FF0000u);
    EXPECT_EQ(frameAt(64, 75), 0x00FF0000u);
    EXPECT_EQ(frameAt(65, 76), 0x00202020u);
    EXPECT_EQ(frameAt(14, 26), 0x00202020u);

    // Moving to (100, 100) puts the overlay at (110, 120) through (159, 169) and uncovers the old
    // place.
    EXPECT_TRUE(m_display->ShowOverlay(overlay, 100, 100));
    EXPECT_EQ(frameAt(15, 26), 0x00202020u);
    EXPECT_EQ(frameAt(110, 120), 0x00FF0000u);
    EXPECT_EQ(frameAt(159, 169), 0x00FF0000u);
}

}  // namespace
