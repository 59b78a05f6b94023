// An overlay on the real window back end, under a private Xvfb server: laid over the screen in
// the frame the host window shows, with its colour key, moved and hidden; the screen itself
// keeps its own pixels under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ddraw/ddraw.h"
#include "platform/device/device.h"
#include "platform/gdi/screen.h"
#include "tests/support/HostWindow.h"
#include "tests/support/XServer.h"

namespace {

// Pixel values with a zero top byte. kRed fills the overlay and kGreen fills the field under it,
// so each pixel read from the window tells which one is on top.
constexpr std::uint32_t kGreen = 0x0000FF00;
constexpr std::uint32_t kRed = 0x00FF0000;

// Sets only the fields named by flags. A refused CreateSurface is recorded as a test failure
// rather than aborting, and the pointer then stays null.
IDirectDrawSurface* Make(IDirectDraw* dd, DWORD flags, DWORD caps, DWORD w, DWORD h) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.ddsCaps.dwCaps = caps;
    d.dwWidth = w;
    d.dwHeight = h;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
}

// Fills the surface with one pixel value, and a hole of another in its middle column.
void Fill(IDirectDrawSurface* s, std::uint32_t pixel, std::uint32_t hole) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        // Rows are lPitch bytes apart, so each row start comes from the pitch and not from the
        // width.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.lpSurface) + y * static_cast<std::size_t>(d.lPitch));
        // For the 21-wide overlay the hole is column 21 / 2 = 10. Placed at x 60, that puts the
        // see-through column at screen x 70.
        for (DWORD x = 0; x < d.dwWidth; ++x) row[x] = x == d.dwWidth / 2 ? hole : pixel;
    }
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

TEST(DDrawOnHost, AnOverlayReachesTheHostWindowOverTheScreen) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed for the window back end test";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    // Unset so that a Wayland display in the test's environment cannot be chosen in place of the X
    // server just started.
    unsetenv("WAYLAND_DISPLAY");
    platform::device::Options window;
    window.backend = "window";
    window.width = 200;
    window.height = 150;
    platform::device::Start(window);
    ASSERT_STREQ(platform::device::BackendName(), "window");
    testsupport::HostWindowReader reader(x.Display());

    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    // The primary takes its size from the screen, 200 x 150, so it is asked for with no width or
    // height.
    IDirectDrawSurface* primary = Make(dd, DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0);
    IDirectDrawSurface* green = Make(dd, DDSD_WIDTH | DDSD_HEIGHT, 0, 1, 1);
    IDirectDrawSurface* overlay = Make(dd, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OVERLAY, 21, 10);
    Fill(green, kGreen, kGreen);
    Fill(overlay, kRed, 0);  // a black column in the middle, see-through with the key
    // The 1 x 1 green source is stretched over (20,40)-(180,120), the field the overlay is laid
    // on.
    RECT field{20, 40, 180, 120};
    ASSERT_EQ(primary->Blt(&field, green, nullptr, 0, nullptr), DD_OK);

    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    RECT at{60, 60, 81, 70};
    // Placed at (60,60)-(81,70), the overlay's own 21 x 10, so nothing is stretched. fx is zeroed,
    // so the override key runs from 0 to 0 and only the black middle column is keyed out.
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &at, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    std::optional<testsupport::Pixels> seen;
    auto showing = [&](auto check) {
        // The window shows a frame only some time after the call that changed it, so the host
        // window is read by its title again and again until it is 200 x 150 and passes check.
        return testsupport::PumpUntil([&] {
            seen = reader.Read("Vamora");
            return seen && seen->width == 200 && seen->height == 150 && check(*seen);
        });
    };
    EXPECT_TRUE(showing([](const testsupport::Pixels& i) {
        // (60,60) and (80,69) are the overlay's corners and (70,65) lies in its keyed column. The
        // other three points lie one pixel outside the left, right and bottom edges.
        return i.At(60, 60) == kRed && i.At(80, 69) == kRed && i.At(70, 65) == kGreen && i.At(59, 60) == kGreen &&
               i.At(81, 60) == kGreen && i.At(60, 70) == kGreen;
    })) << "overlay shown";
    {
        platform::DeviceScreen& s = platform::GetDeviceScreen();
        std::lock_guard lock(s.mutex);
        // Index 60 * 200 + 60 is pixel (60,60) of the 200-wide screen. The window shows the
        // overlay there, but the screen's own pixel must still be the green field.
        EXPECT_EQ(platform::PixelColor(s.pixels[60 * 200 + 60]), kGreen) << "the overlay is not in the screen's pixels";
    }

    // Moving keeps the 21 x 10 size, so the overlay now covers (120,90)-(140,99) with its keyed
    // column at x 130.
    ASSERT_EQ(overlay->SetOverlayPosition(120, 90), DD_OK);
    EXPECT_TRUE(showing([](const testsupport::Pixels& i) {
        return i.At(60, 60) == kGreen && i.At(120, 90) == kRed && i.At(140, 99) == kRed && i.At(130, 95) == kGreen;
    })) << "overlay moved";

    // Hiding needs no destination rectangle and no effects.
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    EXPECT_TRUE(showing([](const testsupport::Pixels& i) { return i.At(120, 90) == kGreen && i.At(140, 99) == kGreen; }))
        << "overlay hidden";

    overlay->Release();
    green->Release();
    primary->Release();
    dd->Release();
    platform::device::Shutdown();
}

}  // namespace
