// The display interface on the headless device: surfaces of each kind, locks, contexts, blits
// checked pixel by pixel on tiny surfaces with sentinel backgrounds, flips, overlays read back
// from the presented frame, and the frame wait on the manual clock.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/ddraw/ddraw.h"
#include "platform/device/device.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/screen.h"

namespace {

// Every test starts on this tiny headless screen, so whole areas can be compared as short letter
// rows. Frame and screen pixels are indexed as y * kScreenW + x.
constexpr int kScreenW = 40;
constexpr int kScreenH = 30;

// Tiny pictures as letters: each letter is one colour, '.' the sentinel.
const std::map<char, std::uint32_t> kColours = {
    {'.', 0x00123456}, {'A', 0x00FF0000}, {'B', 0x0000FF00}, {'C', 0x000000FF}, {'D', 0x00FFFF00},
    {'E', 0x00FF00FF}, {'F', 0x0000FFFF}, {'G', 0x00808080}, {'H', 0x00FFFFFF}, {'K', 0x00000000},
};

// Maps a pixel to its letter through PixelColor, trying each entry of kColours in turn. A value
// that matches no entry gives '?', so any unexpected pixel stands out in a row comparison.
char Letter(std::uint32_t pixel) {
    for (const auto& [letter, colour] : kColours) {
        if (colour == platform::PixelColor(pixel)) return letter;
    }
    return '?';
}

// Each test gets a fresh headless device and one DirectDraw object at the normal cooperative
// level. The helpers build the surfaces and turn surfaces, the live screen and the last presented
// frame into rows of letters.
class DDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // The device is started before DirectDrawCreate, so every surface and the screen are sized
        // kScreenW x kScreenH.
        platform::device::Start(platform::device::Headless(kScreenW, kScreenH));
        ASSERT_EQ(DirectDrawCreate(nullptr, &m_dd, nullptr), DD_OK);
        // The window handle is a dummy non-null value.
        // CooperativeLevelIsNormalOrFullScreenWithAWindow shows that the normal level also accepts
        // no window.
        ASSERT_EQ(m_dd->SetCooperativeLevel(reinterpret_cast<HWND>(1), DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override {
        // m_dd stays null when DirectDrawCreate failed in SetUp, so the release is guarded. The
        // device is shut down only afterwards.
        if (m_dd) m_dd->Release();
        platform::device::Shutdown();
    }

    // Without argb the surface takes the display format. With argb it takes the 32-bit format that
    // has an alpha mask.
    IDirectDrawSurface* Plain(int w, int h, bool argb = false) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        if (argb) {
            d.dwFlags |= DDSD_PIXELFORMAT;
            d.ddpfPixelFormat = ArgbFormat();
        }
        return Create(d);
    }
    // Overlays must name their size; an overlay without one is refused in
    // SurfaceCreationByKindFormatAndSize.
    IDirectDrawSurface* Overlay(int w, int h) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
        return Create(d);
    }
    // With flipping set, exactly one back buffer is asked for, the count that CreateSurface takes.
    // A count of two is refused below.
    IDirectDrawSurface* Primary(bool flipping = false) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | (flipping ? DDSD_BACKBUFFERCOUNT : 0);
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | (flipping ? DDSCAPS_FLIP : 0);
        d.dwBackBufferCount = flipping ? 1 : 0;
        return Create(d);
    }
    // s starts as null. A refused creation is recorded as a failure, and the caller then gets null
    // back.
    IDirectDrawSurface* Create(DDSURFACEDESC& d) {
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(m_dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }

    // The 32-bit format with an alpha mask. Removing the mask and DDPF_ALPHAPIXELS gives the
    // display format, as the creation test does.
    static DDPIXELFORMAT ArgbFormat() {
        DDPIXELFORMAT f{};
        f.dwSize = sizeof f;
        f.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
        f.dwRGBBitCount = 32;
        f.dwRBitMask = 0x00FF0000;
        f.dwGBitMask = 0x0000FF00;
        f.dwBBitMask = 0x000000FF;
        f.dwRGBAlphaBitMask = 0xFF000000;
        return f;
    }

    // Writes rows of letters into the surface through a lock; top bytes as given.
    static void Paint(IDirectDrawSurface* s, const std::vector<std::string>& rows, std::uint32_t top = 0) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
        for (std::size_t y = 0; y < rows.size(); ++y) {
            // Rows start lPitch bytes apart, and top is ORed into every pixel. This lets a test
            // set the byte above the colour, as the alpha test does with 0x80000000.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * static_cast<std::size_t>(d.lPitch));
            for (std::size_t x = 0; x < rows[y].size(); ++x) row[x] = kColours.at(rows[y][x]) | top;
        }
        ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    }
    // The surface's own size comes from GetSurfaceDesc, so the fill covers it whatever its width
    // and height.
    static void FillWith(IDirectDrawSurface* s, char letter) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
        Paint(s, std::vector<std::string>(d.dwHeight, std::string(d.dwWidth, letter)));
    }
    static std::vector<std::string> Read(IDirectDrawSurface* s) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // A read-only lock. The primary's read-only lock leaves the screen unchanged, so reading
        // never forces a new frame.
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
        std::vector<std::string> rows;
        for (DWORD y = 0; y < d.dwHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * static_cast<std::size_t>(d.lPitch));
            std::string line;
            for (DWORD x = 0; x < d.dwWidth; ++x) line += Letter(row[x]);
            rows.push_back(line);
        }
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        return rows;
    }

    // The screen as the device will show it: pixels laid down directly, sentinel everywhere.
    static void FillScreen(char letter) {
        // Writes the screen directly rather than through a surface. This fixes every pixel before
        // a test draws, and it marks the screen changed.
        platform::FillScreenRect(RECT{0, 0, kScreenW, kScreenH}, platform::ColorFromPixel(kColours.at(letter)));
    }
    static std::vector<std::string> ScreenArea(const std::vector<std::uint32_t>& pixels, int left, int top, int w, int h) {
        std::vector<std::string> rows;
        for (int y = top; y < top + h; ++y) {
            std::string line;
            for (int x = left; x < left + w; ++x) line += Letter(pixels[static_cast<std::size_t>(y * kScreenW + x)]);
            rows.push_back(line);
        }
        return rows;
    }
    // Reads the frame last handed to the device, which is the only place overlays appear. A frame
    // of another size gives no rows, so the comparison fails instead of indexing out of range.
    static std::vector<std::string> FrameArea(int left, int top, int w, int h) {
        const platform::device::Frame f = platform::device::LastPresentedFrame();
        EXPECT_EQ(f.width, kScreenW);
        EXPECT_EQ(f.height, kScreenH);
        if (f.width != kScreenW || f.height != kScreenH) return {};
        return ScreenArea(f.pixels, left, top, w, h);
    }
    static std::vector<std::string> LiveScreenArea(int left, int top, int w, int h) {
        platform::DeviceScreen& s = platform::GetDeviceScreen();
        // The screen's pixels are shared with the device, so they are copied out under its mutex.
        std::lock_guard lock(s.mutex);
        return ScreenArea(s.pixels, left, top, w, h);
    }
    // Presents whatever changed and says whether a new frame came out.
    static bool PresentNow() {
        // A count that rises by exactly one shows that a frame came out. When nothing changed,
        // Present leaves the count alone, and several checks below depend on that.
        const unsigned before = platform::device::PresentedFrameCount();
        platform::device::Present();
        return platform::device::PresentedFrameCount() == before + 1;
    }

    IDirectDraw* m_dd = nullptr;
};

using Rows = std::vector<std::string>;

// ---- the object ----

TEST_F(DDraw, CreateTakesOnlyTheDefaultDriverAndCapsReportBackBufferFlipAndOverlay) {
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // dd starts as a dummy non-null pointer, so the test can see a refused create write null into
    // it. A driver GUID other than null is refused.
    IDirectDraw* dd = reinterpret_cast<IDirectDraw*>(0x1);
    EXPECT_EQ(DirectDrawCreate(&other, &dd, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd, nullptr);
    EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);

    DDCAPS driver{};
    driver.dwSize = sizeof driver;
    DDCAPS emulation{};
    emulation.dwSize = sizeof emulation;
    // A non-zero value in the emulation caps shows that GetCaps writes zero there instead of
    // leaving what the caller gave.
    emulation.ddsCaps.dwCaps = 0xDEAD;
    ASSERT_EQ(m_dd->GetCaps(&driver, &emulation), DD_OK);
    EXPECT_EQ(driver.dwSize, sizeof driver);
    // The driver reports back buffer, flip and overlay support, and no overlay is visible on a
    // fresh object.
    EXPECT_EQ(driver.ddsCaps.dwCaps, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_OVERLAY);
    EXPECT_EQ(emulation.ddsCaps.dwCaps, 0u);
    EXPECT_EQ(driver.dwCurrVisibleOverlays, 0u);
    EXPECT_EQ(m_dd->GetCaps(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDraw, CooperativeLevelIsNormalOrFullScreenWithAWindow) {
    const HWND window = reinterpret_cast<HWND>(0x10);
    const struct {
        HWND hwnd;
        DWORD flags;
        HRESULT expected;
    } rows[] = {
        {window, DDSCL_NORMAL, DD_OK},
        {nullptr, DDSCL_NORMAL, DD_OK},
        {window, DDSCL_FULLSCREEN, DD_OK},
        {nullptr, DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
        {window, 0x8, DDERR_INVALIDPARAMS},
    };
    // Normal level takes a window or none, while full screen needs a window. A flags value of 0x8
    // alone is refused.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << r.flags << " window " << r.hwnd);
        EXPECT_EQ(m_dd->SetCooperativeLevel(r.hwnd, r.flags), r.expected);
    }
}

// ---- creation ----

TEST_F(DDraw, SurfaceCreationByKindFormatAndSize) {
    const DDPIXELFORMAT argb = ArgbFormat();
    // display is argb without its alpha mask. rgb565 is a 16-bit format and abgr swaps the red and
    // blue masks; both of those are refused.
    DDPIXELFORMAT display = argb;
    display.dwFlags = DDPF_RGB;
    display.dwRGBAlphaBitMask = 0;
    DDPIXELFORMAT rgb565{};
    rgb565.dwSize = sizeof rgb565;
    rgb565.dwFlags = DDPF_RGB;
    rgb565.dwRGBBitCount = 16;
    rgb565.dwRBitMask = 0xF800;
    rgb565.dwGBitMask = 0x07E0;
    rgb565.dwBBitMask = 0x001F;
    DDPIXELFORMAT abgr = argb;
    abgr.dwRBitMask = 0x000000FF;
    abgr.dwBBitMask = 0x00FF0000;

    // Rows for refused creations leave the want fields at their defaults. Those fields are never
    // read, because a refused row stops after checking that s is null.
    struct Row {
        const char* name;
        DWORD flags;
        DWORD caps;
        DWORD width;
        DWORD height;
        DWORD backBuffers;
        const DDPIXELFORMAT* format;
        HRESULT expected;
        DWORD wantWidth = 0;  // when made
        DWORD wantHeight = 0;
        DWORD wantCaps = 0;
        bool wantAlpha = false;
    };
    const DWORD wh = DDSD_WIDTH | DDSD_HEIGHT;
    // Each side may be 1 to 16384 and the area at most 64 Mi pixels. 16384 x 4097 and 8193 x 8193
    // are just over that. 0xFFFFFFFF x 0xFFFFFFFF taken in 32 bits wraps to 1, so a check on that
    // product alone would let the last row through.
    const Row rows[] = {
        {"primary", DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0, 0, nullptr, DD_OK, kScreenW, kScreenH, DDSCAPS_PRIMARYSURFACE, false},
        {"flipping primary", DDSD_CAPS | DDSD_BACKBUFFERCOUNT, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0, 1, nullptr, DD_OK,
         kScreenW, kScreenH, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, false},
        {"flip without a count", DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0, 0, nullptr, DDERR_INVALIDPARAMS},
        {"count without flip", DDSD_CAPS | DDSD_BACKBUFFERCOUNT, DDSCAPS_PRIMARYSURFACE, 0, 0, 1, nullptr, DDERR_INVALIDPARAMS},
        {"two back buffers", DDSD_CAPS | DDSD_BACKBUFFERCOUNT, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP, 0, 0, 2, nullptr,
         DDERR_INVALIDPARAMS},
        {"primary with a size", DDSD_CAPS | wh, DDSCAPS_PRIMARYSURFACE, 7, 5, 0, nullptr, DDERR_INVALIDPARAMS},
        {"plain", wh, 0, 7, 5, 0, nullptr, DD_OK, 7, 5, DDSCAPS_SYSTEMMEMORY, false},
        {"argb", wh | DDSD_PIXELFORMAT, 0, 7, 5, 0, &argb, DD_OK, 7, 5, DDSCAPS_SYSTEMMEMORY, true},
        {"display format named", wh | DDSD_PIXELFORMAT, 0, 3, 2, 0, &display, DD_OK, 3, 2, DDSCAPS_SYSTEMMEMORY, false},
        {"16-bit", wh | DDSD_PIXELFORMAT, 0, 7, 5, 0, &rgb565, DDERR_INVALIDPARAMS},
        {"red and blue swapped", wh | DDSD_PIXELFORMAT, 0, 7, 5, 0, &abgr, DDERR_INVALIDPARAMS},
        {"overlay", DDSD_CAPS | wh, DDSCAPS_OVERLAY, 8, 6, 0, nullptr, DD_OK, 8, 6, DDSCAPS_OVERLAY, false},
        {"overlay without a size", DDSD_CAPS, DDSCAPS_OVERLAY, 0, 0, 0, nullptr, DDERR_INVALIDPARAMS},
        {"width only", DDSD_WIDTH, 0, 7, 0, 0, nullptr, DDERR_INVALIDPARAMS},
        {"back buffer asked alone", DDSD_CAPS | wh, DDSCAPS_BACKBUFFER, 7, 5, 0, nullptr, DDERR_INVALIDPARAMS},
        {"client memory", wh | DDSD_LPSURFACE, 0, 7, 5, 0, nullptr, DDERR_INVALIDPARAMS},
        {"zero width", wh, 0, 0, 5, 0, nullptr, DDERR_INVALIDPARAMS},
        {"zero height", wh, 0, 5, 0, 0, nullptr, DDERR_INVALIDPARAMS},
        {"widest", wh, 0, 16384, 1, 0, nullptr, DD_OK, 16384, 1, DDSCAPS_SYSTEMMEMORY, false},
        {"tallest overlay", DDSD_CAPS | wh, DDSCAPS_OVERLAY, 1, 16384, 0, nullptr, DD_OK, 1, 16384, DDSCAPS_OVERLAY, false},
        {"too wide", wh, 0, 16385, 1, 0, nullptr, DDERR_INVALIDPARAMS},
        {"too tall", wh, 0, 1, 16385, 0, nullptr, DDERR_INVALIDPARAMS},
        {"over 64 megapixels", wh, 0, 16384, 4097, 0, nullptr, DDERR_INVALIDPARAMS},
        {"over 64 megapixels, square", wh | DDSD_PIXELFORMAT, 0, 8193, 8193, 0, &argb, DDERR_INVALIDPARAMS},
        {"wrapping size", wh, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, nullptr, DDERR_INVALIDPARAMS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = r.flags;
        d.ddsCaps.dwCaps = r.caps;
        d.dwWidth = r.width;
        d.dwHeight = r.height;
        d.dwBackBufferCount = r.backBuffers;
        if (r.format) d.ddpfPixelFormat = *r.format;
        // s starts as a dummy non-null pointer, so each refused row proves CreateSurface writes
        // null.
        IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(0x1);
        ASSERT_EQ(m_dd->CreateSurface(&d, &s, nullptr), r.expected);
        if (r.expected != DD_OK) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        DDSURFACEDESC got{};
        got.dwSize = sizeof got;
        ASSERT_EQ(s->GetSurfaceDesc(&got), DD_OK);
        EXPECT_EQ(got.dwSize, sizeof got);
        EXPECT_EQ(got.dwWidth, r.wantWidth);
        EXPECT_EQ(got.dwHeight, r.wantHeight);
        // Every surface made here, including the 16384-wide one, has a pitch of exactly width * 4
        // with no padding.
        EXPECT_EQ(got.lPitch, static_cast<LONG>(r.wantWidth * 4));
        EXPECT_EQ(got.ddsCaps.dwCaps, r.wantCaps);
        EXPECT_EQ(got.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS),
                  DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS);
        // GetSurfaceDesc hands out no pixel pointer; only Lock does. Every surface comes back
        // 32-bit with red above green above blue, and only the argb row carries alpha.
        EXPECT_EQ(got.lpSurface, nullptr);
        const DDPIXELFORMAT& f = got.ddpfPixelFormat;
        EXPECT_EQ(f.dwRGBBitCount, 32u);
        EXPECT_EQ(f.dwRBitMask, 0x00FF0000u);
        EXPECT_EQ(f.dwGBitMask, 0x0000FF00u);
        EXPECT_EQ(f.dwBBitMask, 0x000000FFu);
        EXPECT_EQ(f.dwRGBAlphaBitMask, r.wantAlpha ? 0xFF000000u : 0u);
        EXPECT_EQ(f.dwFlags, r.wantAlpha ? DDPF_RGB | DDPF_ALPHAPIXELS : DDPF_RGB);
        // GetPixelFormat fills in dwSize itself, since direct is passed with zero there.
        DDPIXELFORMAT direct{};
        ASSERT_EQ(s->GetPixelFormat(&direct), DD_OK);
        EXPECT_EQ(direct.dwSize, sizeof direct);
        EXPECT_EQ(direct.dwFlags, f.dwFlags);
        EXPECT_EQ(direct.dwRGBAlphaBitMask, f.dwRGBAlphaBitMask);
        // A fresh surface holds one reference, so its first Release ends it.
        EXPECT_EQ(s->Release(), 0u);
    }
}

// An off-screen surface over the caller's pixels: drawn on and read through them, pitch width * 4.
TEST_F(DDraw, ClientMemorySurfacesShowTheCallersPixels) {
    // 7 x 5 pixels, so the only pitch accepted is 7 * 4 = 28. A pitch of 32 would pad each row and
    // is refused, as is caller memory for an overlay.
    std::vector<std::uint32_t> pixels(7 * 5, 0x00112233);
    struct Row {
        const char* name;
        DWORD flags;
        DWORD caps;
        void* memory;
        LONG pitch;
        HRESULT expected;
    };
    const DWORD client = DDSD_WIDTH | DDSD_HEIGHT | DDSD_LPSURFACE | DDSD_PITCH;
    const Row rows[] = {
        {"made", client, 0, pixels.data(), 28, DD_OK},
        {"without a pitch", client & ~DDSD_PITCH, 0, pixels.data(), 28, DDERR_INVALIDPARAMS},
        {"a padded pitch", client, 0, pixels.data(), 32, DDERR_INVALIDPARAMS},
        {"no memory", client, 0, nullptr, 28, DDERR_INVALIDPARAMS},
        {"an overlay", client | DDSD_CAPS, DDSCAPS_OVERLAY, pixels.data(), 28, DDERR_INVALIDPARAMS},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = r.flags;
        d.ddsCaps.dwCaps = r.caps;
        d.dwWidth = 7;
        d.dwHeight = 5;
        d.lpSurface = r.memory;
        d.lPitch = r.pitch;
        IDirectDrawSurface* s = nullptr;
        ASSERT_EQ(m_dd->CreateSurface(&d, &s, nullptr), r.expected);
        if (r.expected != DD_OK) continue;
        DDSURFACEDESC locked{};
        locked.dwSize = sizeof locked;
        RECT one{2, 1, 3, 2};
        ASSERT_EQ(s->Lock(&one, &locked, 0, nullptr), DD_OK);
        // RECT (2,1)-(3,2) is pixel (2,1). With 7 pixels per row its address is pixels.data() + 1
        // * 7 + 2, so the lock points into the caller's vector itself.
        EXPECT_EQ(locked.lpSurface, pixels.data() + 7 + 2);
        *static_cast<std::uint32_t*>(locked.lpSurface) = 0x00ABCDEF;
        EXPECT_EQ(s->Unlock(&one), DD_OK);
        EXPECT_EQ(pixels[7 + 2], 0x00ABCDEFu);
        // Unlike NewSurfacesAreBlack, creation over caller memory keeps the pixels the caller put
        // there.
        EXPECT_EQ(pixels[0], 0x00112233u);  // not cleared when made
        EXPECT_EQ(s->Release(), 0u);
    }
}

TEST_F(DDraw, AnAllocationThatFailsGivesOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators stop the process instead of failing the allocation";
#elif defined(VAMORA_TESTS_EMULATED)
    GTEST_SKIP() << "qemu-user keeps an address space limit from the program it runs, which it needs itself";
#else
    // In a child process whose address space has room for far less than 16384 x 4096 x 4 bytes.
    auto allocateTooMuch = [this] {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // The room is the process's current size (statm's first field, in pages) plus 64 MiB. That
        // is far below the 256 MiB that 16384 x 4096 x 4 bytes needs. If statm cannot be read,
        // pages stays 0 and the limit is just 64 MiB.
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
        const rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = 16384;
        d.dwHeight = 4096;
        IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(0x1);
        const HRESULT hr = m_dd->CreateSurface(&d, &s, nullptr);
        // The exit code is 0 only for DDERR_OUTOFMEMORY together with a null surface. _Exit ends
        // the child without running atexit handlers or static destructors.
        std::_Exit(hr == DDERR_OUTOFMEMORY && s == nullptr ? 0 : 1);
    };
    EXPECT_EXIT(allocateTooMuch(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(DDraw, CreateSurfaceRefusesMissingArgumentsAndAnOuterObject) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 2;
    d.dwHeight = 2;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(m_dd->CreateSurface(nullptr, &s, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(m_dd->CreateSurface(&d, nullptr, nullptr), DDERR_INVALIDPARAMS);
    // Passing m_dd as the outer object is refused, and no refused call writes a surface into s.
    EXPECT_EQ(m_dd->CreateSurface(&d, &s, m_dd), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s, nullptr);
}

TEST_F(DDraw, ReferencesCountAndTheLastReleaseEndsTheSurface) {
    IDirectDrawSurface* s = Plain(2, 2);
    ASSERT_NE(s, nullptr);
    // Created with one reference, AddRef makes 2 and QueryInterface makes 3. The Releases then
    // come back down to 2 and 1.
    EXPECT_EQ(s->AddRef(), 2u);
    void* unknown = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // The IUnknown pointer is the surface itself.
    EXPECT_EQ(unknown, static_cast<IUnknown*>(s));
    EXPECT_EQ(s->Release(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    // A released surface is refused as a blit source, not followed.
    IDirectDrawSurface* target = Plain(2, 2);
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(target->Blt(nullptr, s, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    target->Release();
}

TEST_F(DDraw, NewSurfacesAreBlack) {
    for (bool argb : {false, true}) {
        IDirectDrawSurface* s = Plain(3, 2, argb);
        // Both the display and the ARGB format start with every pixel reading as K.
        EXPECT_EQ(Read(s), (Rows{"KKK", "KKK"}));
        s->Release();
    }
}

// ---- locks and contexts ----

TEST_F(DDraw, LockPointsAtTheRectanglesFirstPixel) {
    IDirectDrawSurface* s = Plain(7, 5);
    DDSURFACEDESC whole{};
    whole.dwSize = sizeof whole;
    // A whole-surface lock gives the base address that the rectangle locks below are measured
    // from.
    ASSERT_EQ(s->Lock(nullptr, &whole, 0, nullptr), DD_OK);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    auto* base = static_cast<std::uint8_t*>(whole.lpSurface);
    EXPECT_EQ(whole.dwWidth, 7u);
    EXPECT_EQ(whole.dwHeight, 5u);
    EXPECT_EQ(whole.lPitch, 28);
    EXPECT_TRUE(whole.dwFlags & DDSD_LPSURFACE);

    // Offsets are top * 28 + left * 4, so (2,1) is 28 + 8 = 36 bytes in and (6,4) is 112 + 24 =
    // 136. Rectangles with a negative side or a side past the edge are refused, as are those of
    // zero width or with left past right.
    const struct {
        RECT rect;
        HRESULT expected;
        DWORD w = 0;
        DWORD h = 0;
        std::ptrdiff_t offset = 0;
    } rows[] = {
        {{2, 1, 5, 4}, DD_OK, 3, 3, 1 * 28 + 2 * 4},
        {{0, 0, 7, 5}, DD_OK, 7, 5, 0},
        {{6, 4, 7, 5}, DD_OK, 1, 1, 4 * 28 + 6 * 4},
        {{-1, 0, 3, 3}, DDERR_INVALIDRECT},
        {{0, 0, 8, 5}, DDERR_INVALIDRECT},
        {{0, 0, 7, 6}, DDERR_INVALIDRECT},
        {{3, 3, 3, 4}, DDERR_INVALIDRECT},
        {{4, 1, 2, 3}, DDERR_INVALIDRECT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom);
        RECT rect = r.rect;
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // Each lock is undone before the next one, because a second lock on a locked surface is
        // refused.
        ASSERT_EQ(s->Lock(&rect, &d, DDLOCK_WAITNOTBUSY, nullptr), r.expected);
        if (r.expected != DD_OK) continue;
        EXPECT_EQ(d.dwWidth, r.w);
        EXPECT_EQ(d.dwHeight, r.h);
        EXPECT_EQ(d.lPitch, 28);
        EXPECT_EQ(static_cast<std::uint8_t*>(d.lpSurface) - base, r.offset);
        EXPECT_EQ(s->Unlock(&rect), DD_OK);
    }
    s->Release();
}

TEST_F(DDraw, OneLockOrContextAtATime) {
    IDirectDrawSurface* s = Plain(4, 4);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    RECT part{1, 1, 3, 3};
    ASSERT_EQ(s->Lock(&part, &d, 0, nullptr), DD_OK);
    // While the surface is locked, a second lock or a context is refused with DDERR_SURFACEBUSY,
    // and the refused GetDC writes null into hdc.
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACEBUSY);
    HDC hdc = reinterpret_cast<HDC>(0x1);
    EXPECT_EQ(s->GetDC(&hdc), DDERR_SURFACEBUSY);
    EXPECT_EQ(hdc, nullptr);
    RECT other{0, 0, 2, 2};
    // Unlock with a rectangle must name the locked one. A different rectangle leaves the lock in
    // place, which is why the following Unlock(nullptr) still succeeds.
    EXPECT_EQ(s->Unlock(&other), DDERR_INVALIDRECT);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    // A surface that is not locked refuses Unlock.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    // A context blocks both a second context and a lock, until ReleaseDC hands it back.
    ASSERT_EQ(s->GetDC(&hdc), DD_OK);
    ASSERT_NE(hdc, nullptr);
    HDC second = nullptr;
    EXPECT_EQ(s->GetDC(&second), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->ReleaseDC(hdc), DD_OK);
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    // Lock needs a description to fill, and a flags value of 0x100 is refused.
    EXPECT_EQ(s->Lock(nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(s->Lock(nullptr, &d, 0x100, nullptr), DDERR_INVALIDPARAMS);
    s->Release();
}

TEST_F(DDraw, GetDCHandsOutAContextThatOnlyReleaseDCTakesBack) {
    // A plain surface, an ARGB surface, an overlay and a primary each hand out and take back their
    // contexts the same way.
    IDirectDrawSurface* surfaces[] = {Plain(5, 4), Plain(5, 4, true), Overlay(5, 4), Primary()};
    for (std::size_t i = 0; i < std::size(surfaces); ++i) {
        IDirectDrawSurface* s = surfaces[i];
        SCOPED_TRACE(testing::Message() << "surface " << i);
        HDC hdc = nullptr;
        ASSERT_EQ(s->GetDC(&hdc), DD_OK);
        ASSERT_NE(hdc, nullptr);
        // A context made directly by the GDI layer, not by this surface. ReleaseDC must refuse it,
        // and null as well, while the surface's own context stays out.
        HDC foreign = platform::gdi::CreateCanvasDC(platform::gdi::Canvas{}, POINT{0, 0}, RECT{0, 0, 0, 0}, nullptr);
        EXPECT_EQ(s->ReleaseDC(foreign), DDERR_GENERIC);
        EXPECT_EQ(s->ReleaseDC(nullptr), DDERR_GENERIC);
        EXPECT_TRUE(platform::gdi::DeleteCanvasDC(foreign));
        EXPECT_EQ(s->ReleaseDC(hdc), DD_OK);
        EXPECT_FALSE(platform::gdi::DeleteCanvasDC(hdc)) << "the context was ended by ReleaseDC";
        // After the context has been taken back, handing it in again is refused. GetDC also needs
        // somewhere to write the handle.
        EXPECT_EQ(s->ReleaseDC(hdc), DDERR_GENERIC);
        EXPECT_EQ(s->GetDC(nullptr), DDERR_INVALIDPARAMS);
    }
    // A surface released with its context out ends the context too.
    HDC left = nullptr;
    ASSERT_EQ(surfaces[0]->GetDC(&left), DD_OK);
    for (IDirectDrawSurface* s : surfaces) s->Release();
    EXPECT_FALSE(platform::gdi::DeleteCanvasDC(left));
}

TEST_F(DDraw, PrimaryLockWritesTheScreenAndUnlockMarksItChanged) {
    IDirectDrawSurface* primary = Primary();
    FillScreen('.');
    // Presented once so the screen starts unchanged. Otherwise the changed flag checked next would
    // still be set by FillScreen.
    PresentNow();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    RECT rect{3, 2, 6, 4};
    ASSERT_EQ(primary->Lock(&rect, &d, DDLOCK_READONLY, nullptr), DD_OK);
    // A primary lock has the screen's pitch, 40 * 4 = 160 bytes, not one sized to the 3-wide
    // rectangle.
    EXPECT_EQ(d.lPitch, kScreenW * 4);
    EXPECT_EQ(primary->Unlock(nullptr), DD_OK);
    EXPECT_FALSE(platform::GetDeviceScreen().changed) << "a read-only lock changes nothing";

    ASSERT_EQ(primary->Lock(&rect, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
    {
        // The screen's mutex is free while the primary is locked.
        std::unique_lock lock(platform::GetDeviceScreen().mutex, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock());
    }
    for (int y = 0; y < 2; ++y) {
        // Row 0 becomes A and row 1 becomes B over the 3 x 2 area locked at (3,2).
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * d.lPitch);
        for (int x = 0; x < 3; ++x) row[x] = kColours.at(y ? 'B' : 'A');
    }
    EXPECT_EQ(primary->Unlock(&rect), DD_OK);
    EXPECT_TRUE(platform::GetDeviceScreen().changed);
    // The 5 x 4 area from (2,1) frames the written block (3,2)-(6,4) with sentinel on every side.
    // This shows that nothing outside the block changed, and the same rows come out in the
    // presented frame.
    EXPECT_EQ(LiveScreenArea(2, 1, 5, 4), (Rows{".....", ".AAA.", ".BBB.", "....."}));
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(2, 1, 5, 4), (Rows{".....", ".AAA.", ".BBB.", "....."}));
    primary->Release();
}

// ---- blits ----

TEST_F(DDraw, BltCopiesAndStretchesByNearestPixel) {
    IDirectDrawSurface* source = Plain(4, 2);
    Paint(source, {"ABCD", "EFGH"});
    IDirectDrawSurface* dest = Plain(6, 3);
    // Scale is source size over destination size. For a 2 x 1 destination from 4 x 2, centres 0.5
    // and 1.5 map to x 1 and 3 and y maps to 1, giving F and H. For five from two, centres map to
    // 0.2, 0.6, 1.0, 1.4 and 1.8, giving BBCCC. For tall, 0.33, 1.0 and 1.67 give A, E, E.
    const struct {
        const char* name;
        std::optional<RECT> destRect;
        std::optional<RECT> sourceRect;
        Rows expected;
    } rows[] = {
        {"one to one in a rectangle", RECT{1, 1, 5, 3}, std::nullopt, {"......", ".ABCD.", ".EFGH."}},
        // Destination pixel centres at 0.5, 1.5, ... map to source x = 0.33, 1.0, 1.67, ...: a
        // centre on a border takes the pixel to its right (below).
        {"whole onto whole", std::nullopt, std::nullopt, {"ABBCDD", "EFFGHH", "EFFGHH"}},
        {"part of the source", RECT{0, 0, 2, 1}, RECT{2, 1, 4, 2}, {"GH....", "......", "......"}},
        {"shrunk: pixel centres", RECT{0, 0, 2, 1}, std::nullopt, {"FH....", "......", "......"}},
        {"two stretched over five", RECT{1, 2, 6, 3}, RECT{1, 0, 3, 1}, {"......", "......", ".BBCCC"}},
        {"one pixel over a block", RECT{4, 0, 6, 3}, RECT{3, 1, 4, 2}, {"....HH", "....HH", "....HH"}},
        {"tall", RECT{0, 0, 1, 3}, RECT{0, 0, 1, 2}, {"A.....", "E.....", "E....."}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The destination is refilled with sentinel before each row, so each expectation shows
        // only what that one blit wrote.
        FillWith(dest, '.');
        RECT dr = r.destRect.value_or(RECT{});
        RECT sr = r.sourceRect.value_or(RECT{});
        // A missing rectangle is passed as null and means the whole surface.
        ASSERT_EQ(dest->Blt(r.destRect ? &dr : nullptr, source, r.sourceRect ? &sr : nullptr, DDBLT_WAITNOTBUSY, nullptr), DD_OK);
        EXPECT_EQ(Read(dest), r.expected);
    }
    dest->Release();
    source->Release();
}

TEST_F(DDraw, BltTakesSrcCopyAndRefusesWhatItCannotDo) {
    IDirectDrawSurface* source = Plain(2, 1);
    Paint(source, {"AB"});
    IDirectDrawSurface* dest = Plain(3, 2);
    DDBLTFX copy{};
    copy.dwSize = sizeof copy;
    copy.dwROP = SRCCOPY;
    // invert differs from copy only in dwROP. SRCCOPY is the raster operation that Blt takes.
    DDBLTFX invert = copy;
    invert.dwROP = 0x00550009;
    // Every refused row must leave the destination all sentinel. DDBLT_ROP needs an effects
    // structure, the flags value 0x400 is refused, and an empty destination, a source past the 2 x
    // 1 edge or a reversed source gives DDERR_INVALIDRECT.
    const struct {
        const char* name;
        std::optional<RECT> destRect;
        std::optional<RECT> sourceRect;
        DWORD flags;
        LPDDBLTFX fx;
        bool noSource;
        HRESULT expected;
    } rows[] = {
        {"SRCCOPY", RECT{1, 1, 3, 2}, std::nullopt, DDBLT_ROP | DDBLT_WAITNOTBUSY, &copy, false, DD_OK},
        {"another raster operation", std::nullopt, std::nullopt, DDBLT_ROP, &invert, false, DDERR_INVALIDPARAMS},
        {"ROP without effects", std::nullopt, std::nullopt, DDBLT_ROP, nullptr, false, DDERR_INVALIDPARAMS},
        {"unknown flag", std::nullopt, std::nullopt, 0x400, &copy, false, DDERR_INVALIDPARAMS},
        {"no source", std::nullopt, std::nullopt, 0, nullptr, true, DDERR_INVALIDPARAMS},
        {"empty destination", RECT{1, 1, 1, 2}, std::nullopt, 0, nullptr, false, DDERR_INVALIDRECT},
        {"source past the edge", std::nullopt, RECT{1, 0, 3, 1}, 0, nullptr, false, DDERR_INVALIDRECT},
        {"inverted source", std::nullopt, RECT{2, 0, 0, 1}, 0, nullptr, false, DDERR_INVALIDRECT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FillWith(dest, '.');
        RECT dr = r.destRect.value_or(RECT{});
        RECT sr = r.sourceRect.value_or(RECT{});
        EXPECT_EQ(dest->Blt(r.destRect ? &dr : nullptr, r.noSource ? nullptr : source, r.sourceRect ? &sr : nullptr, r.flags, r.fx),
                  r.expected);
        // The one DD_OK row copies AB into (1,1)-(3,2).
        const Rows expected = r.expected == DD_OK ? Rows{"...", ".AB"} : Rows{"...", "..."};
        EXPECT_EQ(Read(dest), expected);
    }
    dest->Release();
    source->Release();
}

TEST_F(DDraw, BltCutsTheDestinationToItsSurfaceAndTheSourceInProportion) {
    IDirectDrawSurface* source = Plain(4, 1);
    Paint(source, {"ABCD"});
    IDirectDrawSurface* dest = Plain(3, 2);
    // A destination of (1,0)-(5,1) on the 3-wide surface keeps x 1..2, the left half of its
    // 4-pixel span, so A and B are drawn. (-2,1)-(2,2) keeps the right half, C and D. (0,1)-(2,3)
    // keeps one of its two rows, and the 4-to-2 shrink picks B and D. A rectangle wholly outside
    // still returns DD_OK and draws nothing.
    const struct {
        const char* name;
        RECT destRect;
        Rows expected;
    } rows[] = {
        {"past the right edge", {1, 0, 5, 1}, {".AB", "..."}},
        {"past the left edge", {-2, 1, 2, 2}, {"...", "CD."}},
        {"stretched, past the bottom", {0, 1, 2, 3}, {"...", "BD."}},
        {"wholly off the surface", {3, 0, 7, 1}, {"...", "..."}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FillWith(dest, '.');
        RECT dr = r.destRect;
        EXPECT_EQ(dest->Blt(&dr, source, nullptr, 0, nullptr), DD_OK);
        EXPECT_EQ(Read(dest), r.expected);
    }
    dest->Release();
    source->Release();
}

TEST_F(DDraw, BltOntoItselfReadsTheSourceBeforeWriting) {
    IDirectDrawSurface* s = Plain(4, 2);
    // The first row shifts right by one, and reading the source before writing gives AABC. Copied
    // in place from left to right it would give AAAA. The second row shifts left to BCDD. The
    // third stretches BC over the whole 4 x 2 surface, its own source included.
    const struct {
        RECT dest;
        RECT source;
        Rows expected;
    } rows[] = {
        {{1, 0, 4, 1}, {0, 0, 3, 1}, {"AABC", "EFGH"}},
        {{0, 0, 3, 1}, {1, 0, 4, 1}, {"BCDD", "EFGH"}},
        {{0, 0, 4, 2}, {1, 0, 3, 1}, {"BBCC", "BBCC"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "dest left " << r.dest.left << " source left " << r.source.left);
        Paint(s, {"ABCD", "EFGH"});
        RECT dr = r.dest;
        RECT sr = r.source;
        // The surface is both destination and source of the same call.
        ASSERT_EQ(s->Blt(&dr, s, &sr, 0, nullptr), DD_OK);
        EXPECT_EQ(Read(s), r.expected);
    }
    s->Release();
}

TEST_F(DDraw, BltOntoThePrimaryIsPresentedWithTheXByteIgnored) {
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* picture = Plain(2, 2, true);
    Paint(picture, {"AB", "CD"}, 0x80000000);  // half-transparent alpha bytes
    FillScreen('.');
    PresentNow();
    // FillScreen marked the screen changed and PresentNow cleared it, so the flag after the blit
    // comes from the blit alone.
    ASSERT_FALSE(platform::GetDeviceScreen().changed);

    RECT at{5, 6, 7, 8};
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = SRCCOPY;
    ASSERT_EQ(primary->Blt(&at, picture, nullptr, DDBLT_ROP | DDBLT_WAITNOTBUSY, &fx), DD_OK);
    EXPECT_TRUE(platform::GetDeviceScreen().changed);
    ASSERT_TRUE(PresentNow());
    // The picture was blitted at (5,6)-(7,8). The 4 x 4 area from (4,5) shows it framed by
    // sentinel, with the letters exact although each pixel carried 0x80 on top.
    EXPECT_EQ(FrameArea(4, 5, 4, 4), (Rows{"....", ".AB.", ".CD.", "...."}));
    const platform::device::Frame frame = platform::device::LastPresentedFrame();
    for (std::uint32_t p : frame.pixels) ASSERT_EQ(p >> 24, 0u) << "frames carry no X byte";

    // From the screen back into a surface: the primary is a source as well.
    IDirectDrawSurface* copy = Plain(2, 1);
    RECT from{5, 7, 7, 8};
    // Source (5,7)-(7,8) is the picture's second row on the screen, so the copy reads CD.
    ASSERT_EQ(copy->Blt(nullptr, primary, &from, 0, nullptr), DD_OK);
    EXPECT_EQ(Read(copy), (Rows{"CD"}));
    copy->Release();
    picture->Release();
    primary->Release();
}

TEST_F(DDraw, WholePrimaryBltStretchesOverTheScreen) {
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* picture = Plain(2, 1);
    Paint(picture, {"AB"});
    // With no rectangles, the 2 x 1 picture is stretched over 40 x 30. Centres 19.5 and 20.5 map
    // to 0.975 and 1.025, so A ends at x 19 and B starts at x 20, and every row repeats the top
    // one.
    ASSERT_EQ(primary->Blt(nullptr, picture, nullptr, 0, nullptr), DD_OK);
    EXPECT_EQ(LiveScreenArea(kScreenW / 2 - 1, 0, 2, 1), (Rows{"AB"}));
    EXPECT_EQ(LiveScreenArea(0, kScreenH - 1, 1, 1), (Rows{"A"}));
    EXPECT_EQ(LiveScreenArea(kScreenW - 1, kScreenH - 1, 1, 1), (Rows{"B"}));
    picture->Release();
    primary->Release();
}

// ---- full screen: the back buffer and the flip ----

struct Enumerated {
    // Filled by Collect with each attached surface and a copy of its description, in the order the
    // enumeration gives them.
    std::vector<IDirectDrawSurface*> surfaces;
    std::vector<DDSURFACEDESC> descs;
};

// context is the Enumerated to fill, and returning DDENUMRET_OK lets the enumeration go on.
HRESULT Collect(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc, LPVOID context) {
    auto* e = static_cast<Enumerated*>(context);
    e->surfaces.push_back(surface);
    e->descs.push_back(*desc);
    return DDENUMRET_OK;
}

TEST_F(DDraw, FullScreenPrimaryHasOneBackBufferThatFlipShows) {
    // The level is raised to full screen, which needs a window handle, before the flipping primary
    // is made.
    ASSERT_EQ(m_dd->SetCooperativeLevel(reinterpret_cast<HWND>(1), DDSCL_FULLSCREEN), DD_OK);
    IDirectDrawSurface* primary = Primary(true);
    ASSERT_NE(primary, nullptr);
    Enumerated found;
    ASSERT_EQ(primary->EnumAttachedSurfaces(&found, &Collect), DD_OK);
    ASSERT_EQ(found.surfaces.size(), 1u);
    // The one attached surface is the back buffer. It comes with a reference that is given back at
    // the end.
    IDirectDrawSurface* back = found.surfaces[0];
    EXPECT_EQ(found.descs[0].dwWidth, static_cast<DWORD>(kScreenW));
    EXPECT_EQ(found.descs[0].dwHeight, static_cast<DWORD>(kScreenH));
    // The back buffer has the screen's size and reports back buffer and flip caps, not primary
    // caps.
    EXPECT_EQ(found.descs[0].ddsCaps.dwCaps, DDSCAPS_BACKBUFFER | DDSCAPS_FLIP);
    EXPECT_EQ(primary->EnumAttachedSurfaces(nullptr, nullptr), DDERR_INVALIDPARAMS);

    FillScreen('.');
    PresentNow();
    FillWith(back, 'C');
    RECT spot{1, 1, 3, 2};
    IDirectDrawSurface* picture = Plain(2, 1);
    Paint(picture, {"AB"});
    // Drawing goes into the back buffer only, so the screen keeps its sentinel until the flip.
    ASSERT_EQ(back->Blt(&spot, picture, nullptr, 0, nullptr), DD_OK);
    EXPECT_FALSE(platform::GetDeviceScreen().changed) << "the back buffer is not on the screen";
    EXPECT_EQ(LiveScreenArea(0, 0, 4, 3), (Rows{"....", "....", "...."}));

    // After Flip the live screen already holds the back buffer's pixels, before any Present: C
    // everywhere with AB at (1,1).
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAITNOTBUSY), DD_OK);
    EXPECT_EQ(LiveScreenArea(0, 0, 4, 3), (Rows{"CCCC", "CABC", "CCCC"}));
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 4, 3), (Rows{"CCCC", "CABC", "CCCC"}));
    EXPECT_EQ(Read(back)[1].substr(0, 4), "CABC") << "the back buffer keeps its frame";
    // Naming its own back buffer as the target is accepted like null.
    EXPECT_EQ(primary->Flip(back, 0), DD_OK);

    // Flipping needs a flipping primary and its own back buffer.
    IDirectDrawSurface* plainPrimary = Primary();
    // Only a flipping primary flips. A target other than its own back buffer is refused, as is a
    // flags value of 0x100.
    const struct {
        const char* name;
        IDirectDrawSurface* surface;
        IDirectDrawSurface* target;
        DWORD flags;
        HRESULT expected;
    } rows[] = {
        {"plain surface", picture, nullptr, 0, DDERR_NOTFLIPPABLE},
        {"normal primary", plainPrimary, nullptr, 0, DDERR_NOTFLIPPABLE},
        {"the back buffer itself", back, nullptr, 0, DDERR_NOTFLIPPABLE},
        {"a foreign target", primary, picture, 0, DDERR_INVALIDPARAMS},
        {"unknown flag", primary, nullptr, 0x100, DDERR_INVALIDPARAMS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.surface->Flip(r.target, r.flags), r.expected);
    }
    HDC hdc = nullptr;
    ASSERT_EQ(back->GetDC(&hdc), DD_OK);
    // A flip is refused while the back buffer has a context out.
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_SURFACEBUSY);
    back->ReleaseDC(hdc);

    plainPrimary->Release();
    picture->Release();
    // The enumeration handed over a reference: the primary keeps its own until it goes.
    EXPECT_EQ(back->Release(), 1u);
    // The primary's Release returns 0 and ends it together with the back buffer it holds.
    EXPECT_EQ(primary->Release(), 0u);
}

TEST_F(DDraw, OtherSurfacesHaveNothingAttached) {
    IDirectDrawSurface* surfaces[] = {Primary(), Plain(2, 2), Overlay(2, 2)};
    for (IDirectDrawSurface* s : surfaces) {
        Enumerated found;
        // Surfaces with nothing attached still return DD_OK and never call Collect.
        EXPECT_EQ(s->EnumAttachedSurfaces(&found, &Collect), DD_OK);
        EXPECT_TRUE(found.surfaces.empty());
        s->Release();
    }
}

// ---- overlays ----

TEST_F(DDraw, OverlayIsShownMovedAndHiddenInTheFrameOnly) {
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* overlay = Overlay(3, 2);
    Paint(overlay, {"ABC", "DEF"});
    FillScreen('.');
    // Presented once, so the frame starts as all sentinel and the overlay's own frame must be a
    // new one.
    PresentNow();

    // Shown at (2,1)-(5,3), the overlay's own 3 x 2 size, so no stretch.
    RECT at{2, 1, 5, 3};
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &at, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 7, 4), (Rows{".......", "..ABC..", "..DEF..", "......."}));
    EXPECT_EQ(LiveScreenArea(0, 0, 7, 4), (Rows{".......", ".......", ".......", "......."})) << "the screen itself is untouched";
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    m_dd->GetCaps(&caps, nullptr);
    // The shown overlay counts as visible in the caps.
    EXPECT_EQ(caps.dwCurrVisibleOverlays, 1u);

    // Moving sets the top-left corner and keeps the size, so the overlay now covers (3,2)-(6,4).
    ASSERT_EQ(overlay->SetOverlayPosition(3, 2), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 7, 5), (Rows{".......", ".......", "...ABC.", "...DEF.", "......."}));

    // New pixels in a visible overlay make a new frame.
    RECT one{0, 0, 1, 1};
    IDirectDrawSurface* green = Plain(1, 1);
    Paint(green, {"B"});
    // B goes to the overlay's pixel (0,0), which the frame shows at screen (3,2).
    ASSERT_EQ(overlay->Blt(&one, green, nullptr, 0, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(3, 2, 3, 2), (Rows{"BBC", "DEF"}));

    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 7, 5), (Rows{".......", ".......", ".......", ".......", "......."}));
    // A hidden overlay cannot be moved.
    EXPECT_EQ(overlay->SetOverlayPosition(0, 0), DDERR_OVERLAYNOTVISIBLE);
    EXPECT_FALSE(PresentNow()) << "a hidden overlay changes nothing on the screen";

    // Shown again at a stretched size, with part of it as source.
    RECT part{1, 0, 3, 2};
    RECT big{0, 0, 4, 2};
    // Source columns 1..2 (B C over E F) are stretched from 2 to 4 wide into (0,0)-(4,2), giving
    // BBCC and EEFF. The height of 2 stays 2.
    ASSERT_EQ(overlay->UpdateOverlay(&part, primary, &big, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 5, 3), (Rows{"BBCC.", "EEFF.", "....."}));

    // Releasing a visible overlay takes it off the screen.
    EXPECT_EQ(overlay->Release(), 0u);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 5, 3), (Rows{".....", ".....", "....."}));
    green->Release();
    primary->Release();
}

TEST_F(DDraw, LaterOverlaysLieOnTopAndAHiddenOneKeepsItsPosition) {
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* first = Overlay(2, 2);
    IDirectDrawSurface* second = Overlay(2, 2);
    FillWith(first, 'A');
    FillWith(second, 'B');
    FillScreen('.');
    RECT a{0, 0, 2, 2};
    RECT b{1, 1, 3, 3};
    // second is shown first and first after it. At (1,1), where they overlap, the frame shows A,
    // so the one shown later lies on top.
    ASSERT_EQ(second->UpdateOverlay(nullptr, primary, &b, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_EQ(first->UpdateOverlay(nullptr, primary, &a, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 4, 4), (Rows{"AA..", "ABB.", ".BB.", "...."}));

    // Hidden and moved: shown again without a destination rectangle, it appears where it was
    // moved to.
    ASSERT_EQ(second->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    EXPECT_EQ(second->SetOverlayPosition(2, 0), DDERR_OVERLAYNOTVISIBLE);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 4, 4), (Rows{"AA..", "AA..", "....", "...."}));
    ASSERT_EQ(second->UpdateOverlay(nullptr, primary, nullptr, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 4, 4), (Rows{"AABB", "AABB", "....", "...."}));

    // Never placed: a show without a destination covers the whole screen.
    IDirectDrawSurface* third = Overlay(1, 1);
    FillWith(third, 'C');
    ASSERT_EQ(third->UpdateOverlay(nullptr, primary, nullptr, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    // A 1 x 1 overlay over the whole 40 x 30 screen, so even the bottom-right corner area is all
    // C.
    EXPECT_EQ(FrameArea(kScreenW - 3, kScreenH - 2, 3, 2), (Rows{"CCC", "CCC"}));
    third->Release();

    second->Release();
    first->Release();
    primary->Release();
}

TEST_F(DDraw, SourceColourKeyOverrideMakesARangeTransparent) {
    IDirectDrawSurface* primary = Primary();
    const struct {
        const char* name;
        std::uint32_t pixel;
        bool transparent;
    } rows[] = {
        {"black", 0x00000000, true},
        {"black with a top byte", 0xFF000000, true},
        {"inside on every channel", 0x00050A10, true},
        {"the high value", 0x00101010, true},
        {"blue over the range", 0x00000020, false},
        {"red over the range", 0x00110000, false},
        {"white", 0x00FFFFFF, false},
    };
    // One overlay pixel per row of the table, written in through a lock in table order.
    IDirectDrawSurface* overlay = Overlay(static_cast<int>(std::size(rows)), 1);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(overlay->Lock(nullptr, &d, 0, nullptr), DD_OK);
    for (std::size_t i = 0; i < std::size(rows); ++i) static_cast<std::uint32_t*>(d.lpSurface)[i] = rows[i].pixel;
    ASSERT_EQ(overlay->Unlock(nullptr), DD_OK);
    FillScreen('G');

    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    fx.dckSrcColorkey.dwColorSpaceLowValue = 0xAA000000;  // the top byte is no colour
    fx.dckSrcColorkey.dwColorSpaceHighValue = 0x00101010;
    // The row runs at y 3 from x 0 over a grey screen. A keyed pixel shows G and any other its own
    // colour. The range is 0 to 0x10 on every channel, so 0x20 blue and 0x11 red fall outside it.
    RECT at{0, 3, static_cast<LONG>(std::size(rows)), 4};
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &at, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    ASSERT_TRUE(PresentNow());
    const platform::device::Frame frame = platform::device::LastPresentedFrame();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(frame.pixels[3 * kScreenW + i], rows[i].transparent ? kColours.at('G') : platform::PixelColor(rows[i].pixel));
    }
    // Shown again without the override: every pixel counts.
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &at, DDOVER_SHOW, nullptr), DD_OK);
    ASSERT_TRUE(PresentNow());
    // Without the override the black pixel at (0,3) is drawn, so the frame holds 0 there instead
    // of G.
    EXPECT_EQ(platform::device::LastPresentedFrame().pixels[3 * kScreenW], 0u);
    overlay->Release();
    primary->Release();
}

TEST_F(DDraw, OverlayCallsRefuseWrongSurfacesAndRectangles) {
    IDirectDrawSurface* primary = Primary();
    IDirectDrawSurface* plain = Plain(3, 3);
    IDirectDrawSurface* overlay = Overlay(3, 3);
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    // inside covers (1,1)-(4,4). offScreen runs one pixel past the 40-wide screen, and pastOverlay
    // is 4 wide on a 3-wide overlay.
    RECT inside{1, 1, 4, 4};
    RECT offScreen{kScreenW - 2, 0, kScreenW + 1, 3};
    RECT pastOverlay{0, 0, 4, 3};
    const struct {
        const char* name;
        IDirectDrawSurface* surface;
        RECT* source;
        IDirectDrawSurface* dest;
        RECT* destRect;
        DWORD flags;
        LPDDOVERLAYFX fx;
        HRESULT expected;
    } rows[] = {
        {"not an overlay", plain, nullptr, primary, &inside, DDOVER_SHOW, nullptr, DDERR_NOTAOVERLAYSURFACE},
        {"onto a plain surface", overlay, nullptr, plain, &inside, DDOVER_SHOW, nullptr, DDERR_NOOVERLAYDEST},
        {"onto nothing", overlay, nullptr, nullptr, &inside, DDOVER_SHOW, nullptr, DDERR_NOOVERLAYDEST},
        {"show and hide", overlay, nullptr, primary, &inside, DDOVER_SHOW | DDOVER_HIDE, nullptr, DDERR_INVALIDPARAMS},
        {"key override without effects", overlay, nullptr, primary, &inside, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, nullptr,
         DDERR_INVALIDPARAMS},
        {"unknown flag", overlay, nullptr, primary, &inside, DDOVER_SHOW | 0x1, &fx, DDERR_INVALIDPARAMS},
        {"off the screen", overlay, nullptr, primary, &offScreen, DDOVER_SHOW, nullptr, DDERR_INVALIDRECT},
        {"source past the overlay", overlay, &pastOverlay, primary, &inside, DDOVER_SHOW, nullptr, DDERR_INVALIDRECT},
    };
    // The flags value DDOVER_SHOW | 0x1 is refused even with fx given. A plain surface, a plain
    // destination and a missing destination each have their own error.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.surface->UpdateOverlay(r.source, r.dest, r.destRect, r.flags, r.fx), r.expected);
    }
    EXPECT_EQ(plain->SetOverlayPosition(0, 0), DDERR_NOTAOVERLAYSURFACE);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    m_dd->GetCaps(&caps, nullptr);
    EXPECT_EQ(caps.dwCurrVisibleOverlays, 0u) << "no refused call showed the overlay";

    // A visible overlay is not moved off the screen; it stays where it was.
    FillWith(overlay, 'A');
    FillScreen('.');
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &inside, DDOVER_SHOW, nullptr), DD_OK);
    // (38,0) would put the 3-wide overlay out to x 41 and -1 puts it past the left edge. Both
    // moves are refused, and the overlay stays at (1,1)-(4,4), as the frame shows.
    EXPECT_EQ(overlay->SetOverlayPosition(kScreenW - 2, 0), DDERR_INVALIDPOSITION);
    EXPECT_EQ(overlay->SetOverlayPosition(-1, 0), DDERR_INVALIDPOSITION);
    ASSERT_TRUE(PresentNow());
    EXPECT_EQ(FrameArea(0, 0, 5, 5), (Rows{".....", ".AAA.", ".AAA.", ".AAA.", "....."}));
    overlay->Release();
    plain->Release();
    primary->Release();
}

// ---- the frame wait ----

TEST_F(DDraw, WaitForVerticalBlankWaitsForTheNext60HzTickOfTheClock) {
    platform::ManualClock& clock = platform::UseManualClock();  // starts at 1,000,000 ms
    const std::uint64_t start = clock.NowMs();
    ASSERT_EQ(start % 50, 0u) << "a tick falls on the start: 1,000,000 ms is frame 60,000";
    // Frame k begins at k * 1000 / 60 ms; each wait ends at the first frame after now.
    const std::uint64_t expected[] = {start + 17, start + 34, start + 50, start + 67};
    for (std::uint64_t e : expected) {
        // With the manual clock the wait moves time forward to the tick itself, so NowMs reads the
        // tick right after.
        ASSERT_EQ(m_dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
        EXPECT_EQ(clock.NowMs(), e);
    }
    clock.Advance(5);  // between two frames: 1,000,072 waits for 1,000,084
    ASSERT_EQ(m_dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    EXPECT_EQ(clock.NowMs(), start + 84);
    // A flags value of 0x4 is refused without waiting, so the clock stays at +84.
    EXPECT_EQ(m_dd->WaitForVerticalBlank(0x4, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(clock.NowMs(), start + 84);
}

}  // namespace
