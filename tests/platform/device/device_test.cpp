/*
 * Tests the device layer from outside: the headless back end and the frames and PNG files it
 * writes, how overlays are composed, falling back to headless when there is no display, the host
 * key table, and the window back end running on a virtual X server. The window back end is driven
 * by xdotool and by SDL events pushed straight into its queue. Environment variables set through
 * SetEnv choose the back end, screen size, kiosk mode, rotation and frame folder, so they must be
 * set before Start. Each test ends with Shutdown. Windows built on Record write the messages they
 * receive to g_log, and the tests read it back through Logged or under g_mutex.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"
#include "tests/support/Golden.h"
#include "tests/support/HostWindow.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;

// Taken by every reader and writer of g_log: Record, Logged, and the tests that read entries
// directly.
std::mutex g_mutex;
// Holds only the four kinds of message Record keeps, in arrival order. Tests clear it before any
// check that reads g_log[0].
std::vector<MSG> g_log;

// Window procedure for every test window here. It records presses, releases, key downs and close
// requests, then lets the default handling take the rest.
LRESULT Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_KEYDOWN || m == WM_CLOSE) {
        std::lock_guard lock(g_mutex);
        // Only hwnd, message, wParam and lParam are ever checked, so the time and point are left
        // at zero.
        g_log.push_back(MSG{h, m, w, l, 0, {0, 0}});
    }
    // A close request is recorded but never passed on, so the window is still there for the rest
    // of the test.
    if (m == WM_CLOSE) return 0;
    return DefWindowProcW(h, m, w, l);
}

// Every window made here uses Record, so anything it receives is logged.
HWND MakeWindow(int x, int y, int w, int h, COLORREF background) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Record;
    wc.background = background;
    wc.lpszClassName = u"DeviceTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"DeviceTest", u"Test", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// A null value unsets the variable, which lets a test clear a setting an earlier test left behind.
void SetEnv(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(Device, HeadlessWritesEveryPresentedFrameAsPng) {
    // The process id in the folder name keeps separate test processes from writing frames into the
    // same folder.
    const fs::path dir = fs::path(::testing::TempDir()) / ("frames-" + std::to_string(getpid()));
    // Emptying the folder first means an old frame-000001.png cannot make the later read pass.
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetEnv("VAMORA_BACKEND", "headless");
    SetEnv("VAMORA_SCREEN", "64x48");
    SetEnv("VAMORA_FRAME_DIR", dir.c_str());
    platform::device::Start();
    EXPECT_TRUE(platform::device::IsHeadless());
    EXPECT_STREQ(platform::device::BackendName(), "headless");
    // The device's screen metrics follow VAMORA_SCREEN rather than the host.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 64);

    HWND bar = platform::shell::TaskBarWindow();
    HWND sip = platform::shell::InputPanelButton();
    WCHAR title[32];
    GetWindowTextW(bar, title, 32);
    EXPECT_EQ(std::u16string(title), u"Task Bar");
    CRect r;
    GetWindowRect(bar, &r);
    // The task bar spans the full width along the top, kTaskBarHeight tall.
    EXPECT_EQ(r, CRect(0, 0, 64, platform::shell::kTaskBarHeight));
    GetWindowRect(sip, &r);
    // The input-panel button sits in the bottom-right corner of the 64 x 48 screen.
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    EXPECT_TRUE(IsWindowVisible(bar) && IsWindowVisible(sip));

    // The window covers x 0..10 and y 30..40, so the probe at (5, 35) falls on it.
    MakeWindow(0, 30, 10, 10, RGB(255, 0, 0));
    platform::PumpMessages();
    ASSERT_GE(platform::device::PresentedFrameCount(), 1u);
    const testsupport::Pixels frame = testsupport::PresentedFrame();
    ASSERT_EQ(frame.width, 64);
    EXPECT_EQ(testsupport::ColorAt(frame, 5, 35), RGB(255, 0, 0));
    // The screen is unchanged, so this pump presents nothing. That is also why the first and only
    // file is frame-000001.png.
    platform::PumpMessages();  // nothing changed: no new frame
    EXPECT_EQ(platform::device::PresentedFrameCount(), 1u);

    testsupport::Pixels png;
    // Frame files are numbered from 1 in six digits.
    ASSERT_TRUE(testsupport::ReadPng(dir / "frame-000001.png", png));
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 48);
    EXPECT_EQ(testsupport::ColorAt(png, 5, 35), RGB(255, 0, 0));
    EXPECT_EQ(GetBValue(testsupport::ColorAt(png, 5, 5)), 0x80);  // the task bar's navy
    platform::device::Shutdown();
    fs::remove_all(dir);
}

TEST(Device, ScreenPixelsReachFramesAndPngWithoutTheirXByte) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("xframes-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Here the frame folder is set through Options instead of the environment.
    platform::device::Options options = platform::device::Headless(8, 4);
    options.frameDir = dir.string();
    platform::device::Start(options);
    platform::DeviceScreen& screen = platform::device::Screen();
    {
        std::lock_guard lock(screen.mutex);
        // Surfaces with an alpha byte are copied onto the screen as they are.
        for (std::uint32_t& p : screen.pixels) p = 0xAB102030;
        screen.changed = true;
    }
    platform::device::Present();
    const platform::device::Frame frame = platform::device::LastPresentedFrame();
    ASSERT_EQ(frame.pixels.size(), 32u);
    // Only the low 24 bits reach the frame: 0xAB102030 becomes 0x00102030.
    for (std::uint32_t p : frame.pixels) ASSERT_EQ(p, 0x00102030u);
    // The colour conversions also ignore the top byte.
    EXPECT_EQ(platform::ColorFromPixel(0xAB102030), RGB(0x10, 0x20, 0x30));
    EXPECT_TRUE(platform::PixelColor(0xAB102030) == platform::PixelFromColor(RGB(0x10, 0x20, 0x30)));

    testsupport::Pixels png;
    ASSERT_TRUE(testsupport::ReadPng(dir / "frame-000001.png", png));
    // The written PNG carries the same value with the top byte cleared.
    EXPECT_EQ(png.At(0, 0), 0x00102030u);
    platform::device::Shutdown();
    fs::remove_all(dir);
}

// The compositing step on a screen of its own: 6 x 4 pixels of colour 1 with an X byte set.
TEST(Device, ComposeLaysVisibleOverlaysInListOrderCutByTheScreensEdges) {
    // A screen of the test's own, not the device's, so nothing has to be started.
    platform::DeviceScreen screen;
    screen.width = 6;
    screen.height = 4;
    // The stride is in bytes: 6 pixels of 4 bytes.
    screen.stride = 24;
    // The expected output has 0x01 here, so the screen's own pixels also lose their top byte when
    // composed.
    screen.pixels.assign(24, 0xAB000001);
    // The last value, 0xFF000014, reaches the output as 0x14.
    const std::vector<std::uint32_t> corner = {0x11, 0x12, 0x13, 0xFF000014};  // 2 x 2
    const std::vector<std::uint32_t> hidden = {0x99};
    const std::vector<std::uint32_t> dot = {0x33};
    // With the key range set to 0..5, the first two values are see-through and only 0x44 is drawn.
    const std::vector<std::uint32_t> keyed = {0x000000, 0x000005, 0x44};  // 3 x 1
    const std::vector<std::uint32_t> top = {0x55};
    // Every overlay made here is visible, uses its whole source, and is packed with a stride of 4
    // bytes per pixel.
    auto overlay = [](const std::vector<std::uint32_t>& px, int w, int h, RECT dest) {
        platform::ScreenOverlay o;
        o.owner = px.data();
        o.pixels = px.data();
        o.width = w;
        o.height = h;
        o.stride = w * 4;
        o.visible = true;
        o.source = RECT{0, 0, w, h};
        o.dest = dest;
        return o;
    };
    // Source pixel (1, 1) maps to screen (0, 0), and the other three pixels fall off the screen.
    screen.overlays.push_back(overlay(corner, 2, 2, RECT{-1, -1, 1, 1}));  // only its last pixel is on the screen
    // The overlay covers the whole screen but is hidden, so 0x99 appears nowhere in the output.
    screen.overlays.push_back(overlay(hidden, 1, 1, RECT{0, 0, 6, 4}));
    screen.overlays.back().visible = false;
    // One pixel stretched to 3 x 3 from (4, 2). Clipping leaves x 4..5 and y 2..3 of 0x33, and top
    // then covers (5, 3).
    screen.overlays.push_back(overlay(dot, 1, 1, RECT{4, 2, 7, 5}));  // stretched past the corner
    // Lands on row 0 at x 1..3. Keys 0 and 5 leave x 1 and x 2 showing the screen, and 0x44 lands
    // at x 3.
    screen.overlays.push_back(overlay(keyed, 3, 1, RECT{1, 0, 4, 1}));
    screen.overlays.back().keyed = true;
    screen.overlays.back().keyLow = 0;
    screen.overlays.back().keyHigh = 0x000005;
    screen.overlays.push_back(overlay(top, 1, 1, RECT{5, 3, 6, 4}));  // later, so on top of dot
    std::vector<std::uint32_t> out;
    platform::ComposeScreenLocked(screen, out);
    const std::vector<std::uint32_t> expected = {
        0x14, 0x01, 0x01, 0x44, 0x01, 0x01,  //
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01,  //
        0x01, 0x01, 0x01, 0x01, 0x33, 0x33,  //
        0x01, 0x01, 0x01, 0x01, 0x33, 0x55,  //
    };
    EXPECT_EQ(out, expected);
    // Composing writes only into out.
    EXPECT_EQ(screen.pixels, std::vector<std::uint32_t>(24, 0xAB000001)) << "the screen itself is untouched";
}

TEST(Device, WithoutADisplayItRunsHeadlessAndSaysSoOnce) {
    // No back end is asked for and no display is offered, so the choice falls to headless.
    SetEnv("VAMORA_BACKEND", nullptr);
    SetEnv("DISPLAY", nullptr);
    SetEnv("WAYLAND_DISPLAY", nullptr);
    // Unset so the default size, checked below as 480 x 640, applies.
    SetEnv("VAMORA_SCREEN", nullptr);
    testing::internal::CaptureStderr();
    platform::device::Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(platform::device::IsHeadless());
    // Exactly one line on stderr, and it names headless.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("headless"), std::string::npos);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
    platform::device::Shutdown();
}

TEST(Device, HostKeysMapToTheDevicesVirtualKeys) {
    // Letters and digits keep their character codes. F9 and F10 map to 0xEA and 0xED instead of
    // following F8's 119, and left shift maps to 0.
    const std::pair<int, DWORD> rows[] = {{SDLK_a, 'A'},      {SDLK_z, 'Z'},      {SDLK_0, '0'},     {SDLK_9, '9'},
                                          {SDLK_RETURN, 13},  {SDLK_ESCAPE, 27},  {SDLK_LEFT, 37},   {SDLK_UP, 38},
                                          {SDLK_RIGHT, 39},   {SDLK_DOWN, 40},    {SDLK_SPACE, 32},  {SDLK_BACKSPACE, 8},
                                          {SDLK_TAB, 9},      {SDLK_F1, 112},     {SDLK_F8, 119},    {SDLK_F9, 0xEA},
                                          {SDLK_F10, 0xED},   {SDLK_F11, 122},    {SDLK_F12, 123},   {SDLK_LSHIFT, 0}};
    for (const auto& [host, vk] : rows) {
        // Names the failing row in the failure message.
        SCOPED_TRACE(testing::Message() << "host key " << host);
        EXPECT_EQ(platform::device::VirtualKeyFromHostKey(host), vk);
    }
}

// ---- the window back end for real, on a virtual X server ----

std::size_t Logged(UINT message) {
    // Uses the same lock as Record so the count never reads the log while it is being written.
    std::lock_guard lock(g_mutex);
    return static_cast<std::size_t>(std::count_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.message == message; }));
}

TEST(DeviceOnHost, WindowBackendTurnsAHostClickIntoATap) {
    // Skips rather than fails when the tools are missing.
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed for the window back end test";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    // Cleared so only the X display is on offer to the window back end.
    SetEnv("WAYLAND_DISPLAY", nullptr);
    SetEnv("VAMORA_BACKEND", "window");
    SetEnv("VAMORA_SCREEN", "200x150");
    platform::device::Start();
    ASSERT_STREQ(platform::device::BackendName(), "window");
    HWND w = MakeWindow(20, 40, 100, 80, RGB(0, 255, 0));
    SetFocus(w);
    SetForegroundWindow(w);
    // Waiting for a first present means the host window exists before xdotool searches for it.
    ASSERT_TRUE(testsupport::PumpUntil([] { return platform::device::PresentedFrameCount() > 0; }));

    const std::string xdo = "DISPLAY=" + x.Display() + " xdotool";
    // search --sync waits for a window titled exactly Vamora. The move is relative to that window,
    // and at 200 x 150 with no scaling, host (30, 60) is device (30, 60).
    const std::string click = xdo + " search --sync --name '^Vamora$' mousemove --window %1 30 60 click 1 >/dev/null 2>&1";
    // A zero status means xdotool found the window and clicked.
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(testsupport::PumpUntil([] { return Logged(WM_LBUTTONUP) > 0; }));
    {
        std::lock_guard lock(g_mutex);
        ASSERT_GE(g_log.size(), 2u);
        EXPECT_EQ(g_log[0].hwnd, w);
        EXPECT_EQ(g_log[0].message, WM_LBUTTONDOWN);
        EXPECT_EQ(g_log[0].wParam, MK_LBUTTON);
        EXPECT_EQ(g_log[0].lParam, MAKELPARAM(10, 20));  // device (30, 60) in the window at (20, 40)
        EXPECT_EQ(g_log[1].message, WM_LBUTTONUP);
    }

    // Closing the host window asks the program's foreground window to close.
    SDL_Event quit{};
    // A pushed SDL_QUIT stands for the host window being closed. The back end turns it into
    // WM_CLOSE for the foreground window w.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(testsupport::PumpUntil([] { return Logged(WM_CLOSE) > 0; }));
    platform::device::Shutdown();
}

// Set by the hook and read in the pump's predicate.
std::atomic<bool> g_hookSawKey{false};

LRESULT TakeKey(int, WPARAM, LPARAM) {
    g_hookSawKey = true;
    // Returning nonzero takes the key, so with the hook in no WM_KEYDOWN reaches the window.
    return 1;
}

// A close request from the host (window manager, Alt+F4) is refused in kiosk mode while the
// keyboard hook is in, as every key is; outside kiosk mode, or with the hook out, it closes.
TEST(DeviceOnHost, AHostCloseRequestIsRefusedInKioskModeWhileTheHookIsIn) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed for the window back end test";
    struct Row {
        const char* kiosk;
        bool hook;
        bool closes;
    };
    // Kiosk off with the hook in closes. Kiosk on with the hook in refuses. Kiosk on with the hook
    // out closes.
    const Row rows[] = {{"0", true, true}, {"1", true, false}, {"1", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kiosk " << row.kiosk << ", hook " << row.hook);
        // A fresh X server for each row, so rows do not share a host window.
        testsupport::XServer x;
        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        SetEnv("WAYLAND_DISPLAY", nullptr);
        SetEnv("VAMORA_BACKEND", "window");
        SetEnv("VAMORA_SCREEN", "200x150");
        SetEnv("VAMORA_KIOSK", row.kiosk);
        platform::device::Start();
        ASSERT_STREQ(platform::device::BackendName(), "window");
        HWND w = MakeWindow(0, 0, 200, 150, RGB(0, 255, 0));
        SetFocus(w);
        SetForegroundWindow(w);
        // The low-level keyboard hook is installed only in rows that ask for it.
        HHOOK hook = row.hook ? SetWindowsHookExW(WH_KEYBOARD_LL, TakeKey, nullptr, 0) : nullptr;
        {
            std::lock_guard lock(g_mutex);
            // Cleared so a close logged in an earlier row cannot count here.
            g_log.clear();
        }
        g_hookSawKey = false;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        // A key pushed after it marks when the close request has surely been handled.
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_a;
        // The key goes in after the quit. Once the key is seen, as the hook's flag or as
        // WM_KEYDOWN, the quit has been handled.
        SDL_PushEvent(&key);
        EXPECT_TRUE(testsupport::PumpUntil([] { return g_hookSawKey.load() || Logged(WM_KEYDOWN) > 0; }));
        // One more pump delivers anything still queued before the close is counted.
        platform::PumpMessages();
        EXPECT_EQ(Logged(WM_CLOSE) > 0, row.closes);
        if (hook) UnhookWindowsHookEx(hook);
        DestroyWindow(w);
        platform::device::Shutdown();
        // Cleared so the next row, or the next test, starts without kiosk mode.
        SetEnv("VAMORA_KIOSK", nullptr);
    }
}

}  // namespace

namespace {

// Headless by the setting, even where a window could open: the host is not touched at all.
TEST(DeviceOnHost, HeadlessAskedForStartsNoSdlWhereAWindowCouldOpen) {
    // A working display rules out the fallback as the reason for running headless.
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed for a display that would answer";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    SetEnv("WAYLAND_DISPLAY", nullptr);
    SetEnv("VAMORA_BACKEND", "headless");
    SetEnv("VAMORA_SCREEN", "200x150");
    // No frame folder, so nothing is written.
    SetEnv("VAMORA_FRAME_DIR", nullptr);
    testing::internal::CaptureStderr();
    platform::device::Start();
    // Asking for headless prints nothing, unlike the fallback, which prints one line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(platform::device::BackendName(), "headless");
    // SDL_WasInit(0) returns the set of started subsystems, so zero means SDL was never started.
    EXPECT_EQ(SDL_WasInit(0), 0u);
    // Filling changes the screen, so the next pump presents a frame.
    platform::FillScreenRect(RECT{0, 0, 200, 150}, RGB(0, 255, 0));
    platform::PumpMessages();
    EXPECT_GE(platform::device::PresentedFrameCount(), 1u);
    EXPECT_EQ(SDL_WasInit(0), 0u);
    platform::device::Shutdown();
}

TEST(DeviceOnHost, AScreenOfAnotherSizeIsScaledIntoTheHostWindow) {
    if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed for the window back end test";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    SetEnv("WAYLAND_DISPLAY", nullptr);
    SetEnv("VAMORA_BACKEND", "window");
    SetEnv("VAMORA_SCREEN", "200x150");
    platform::device::Start();
    ASSERT_STREQ(platform::device::BackendName(), "window");
    // Reads the host window's pixels from the virtual X display.
    testsupport::HostWindowReader reader(x.Display());

    // The screen the window was opened for reaches it pixel for pixel (away from the shell's
    // task bar and input-panel button, which paint themselves over it).
    platform::FillScreenRect(RECT{0, 0, 200, 150}, RGB(0, 255, 0));
    std::optional<testsupport::Pixels> seen;
    // Pumps until the host window is 200 x 150 and check passes. seen keeps the last read for the
    // failure messages.
    auto showing = [&](auto check) {
        return testsupport::PumpUntil([&] {
            seen = reader.Read("Vamora");
            return seen && seen->width == 200 && seen->height == 150 && check(*seen);
        });
    };
    // Both probes lie away from the task bar and the input-panel button.
    ASSERT_TRUE(showing([](const testsupport::Pixels& i) { return i.At(0, 40) == 0x00FF00 && i.At(199, 100) == 0x00FF00; }))
        << (seen ? "host pixel (0, 40) is " + std::to_string(seen->At(0, 40)) : std::string("no host window"));

    // Another size later: the frame is scaled into the window (2x here, letterboxed top and
    // bottom), not dropped.
    platform::ResetDesktop(100, 60);
    platform::FillScreenRect(RECT{0, 0, 50, 60}, RGB(255, 0, 0));
    platform::FillScreenRect(RECT{50, 0, 100, 60}, RGB(0, 0, 255));
    const bool scaled = showing([](const testsupport::Pixels& i) {
        return i.At(2, 17) == 0xFF0000 && i.At(97, 75) == 0xFF0000 && i.At(102, 75) == 0x0000FF && i.At(197, 132) == 0x0000FF;
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(scaled) << "host pixel (97, 75) is " << std::hex << seen->At(97, 75) << ", (102, 75) is " << seen->At(102, 75);
    // Row 5 lies inside the top band.
    EXPECT_EQ(seen->At(100, 5), 0u) << "above the scaled screen";
    // Row 144 lies below 135, inside the bottom band.
    EXPECT_EQ(seen->At(100, 144), 0u) << "below the scaled screen";
    platform::device::Shutdown();
}

}  // namespace

namespace {

// A half of the device screen in its own colour (a class of its own, since a class keeps the first
// background it is registered with) that records where its taps land.
HWND HalfWindow(int x, COLORREF color, const char16_t* className) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Record;
    wc.background = color;
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    // Each half is 240 x 640, one side of the 480 x 640 device screen.
    return CreateWindowExW(0, className, u"Half", WS_POPUP | WS_VISIBLE, x, 0, 240, 640, nullptr, nullptr, nullptr, nullptr);
}

// Where the middle of a device pixel shows on the output, worked forwards from the picture's
// rectangle: the turned picture has the device's corner (0, 0) at its top-left (0), top-right
// (90), bottom-right (180) or bottom-left (270).
POINT OutputPointOf(int rotation, const RECT& dest, int x, int y) {
    // a and b are the pixel's centre as fractions of the 480 x 640 screen. For example, turned 90
    // into {0, 340, 800, 940}, device (60, 320) gives a = 0.126 and b = 0.5008. Then u = 0.4992
    // and v = 0.126, which land at output (399, 415) after truncation.
    const double a = (x + 0.5) / 480;
    const double b = (y + 0.5) / 640;
    double u = a;
    double v = b;
    if (rotation == 90) u = 1 - b, v = a;
    if (rotation == 180) u = 1 - a, v = 1 - b;
    if (rotation == 270) u = b, v = 1 - a;
    return POINT{static_cast<LONG>(dest.left + u * (dest.right - dest.left)),
                 static_cast<LONG>(dest.top + v * (dest.bottom - dest.top))};
}

// The kiosk's window on outputs of every shape: the 480 x 640 screen, turned, at the largest
// scale that fits, centred on black; taps reach the device pixel under them, none in a margin.
TEST(DeviceOnHost, TheScreenIsPlacedWholeOnEveryOutputAndTapsFollowIt) {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed for the window back end test";
    struct Row {
        int width, height, rotation;
        RECT dest;  // the picture on the output
        bool whole;
        POINT margin;  // an output point off the picture
    };
    // Scale is the smaller fit. 1280 x 800 unturned gives 1.25: 600 x 800 at x 340. 1000 x 1280
    // gives exactly 2: 960 x 1280 at x 20. Turned, the picture is 640 x 480, so 800 x 1280 gives
    // 1.25 at y 340 and 1920 x 1080 gives 2.25 at x 240. Each margin point is one pixel outside
    // dest.
    const Row rows[] = {
        {1280, 800, 0, {340, 0, 940, 800}, false, {339, 400}},
        {1000, 1280, 0, {20, 0, 980, 1280}, true, {980, 640}},
        {800, 1280, 90, {0, 340, 800, 940}, false, {400, 339}},
        {1280, 800, 180, {340, 0, 940, 800}, false, {940, 400}},
        {1920, 1080, 270, {240, 0, 1680, 1080}, false, {239, 540}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " turned " << row.rotation);
        // The virtual output takes the row's size.
        testsupport::XServer x(row.width, row.height);
        ASSERT_TRUE(x.Start()) << "Xvfb did not start";
        SetEnv("WAYLAND_DISPLAY", nullptr);
        SetEnv("VAMORA_BACKEND", "window");
        SetEnv("VAMORA_KIOSK", "1");
        // Unset, so the device screen keeps its default 480 x 640 whatever the output's size.
        SetEnv("VAMORA_SCREEN", nullptr);
        const fs::path frames = fs::path(::testing::TempDir()) / ("placed-" + std::to_string(getpid()));
        fs::remove_all(frames);
        fs::create_directories(frames);
        SetEnv("VAMORA_FRAME_DIR", frames.c_str());
        // The rotation reaches the back end only through the environment.
        SetEnv("VAMORA_ROTATE", std::to_string(row.rotation).c_str());
        platform::device::Start();
        ASSERT_STREQ(platform::device::BackendName(), "window");
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480) << "the device screen keeps its size";
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
        // Separate class names, so each half keeps its own background colour.
        HWND red = HalfWindow(0, RGB(255, 0, 0), u"DeviceTestRed");
        HWND blue = HalfWindow(240, RGB(0, 0, 255), u"DeviceTestBlue");
        {
            std::lock_guard lock(g_mutex);
            g_log.clear();
        }

        // Probes well inside each half, away from the shell's bar and button.
        const POINT inRed = OutputPointOf(row.rotation, row.dest, 60, 320);
        const POINT inBlue = OutputPointOf(row.rotation, row.dest, 420, 320);
        testsupport::HostWindowReader reader(x.Display());
        std::optional<testsupport::Pixels> seen;
        const bool shown = testsupport::PumpUntil([&] {
            seen = reader.Read("Vamora");
            return seen && seen->width == row.width && seen->height == row.height &&
                   seen->At(inRed.x, inRed.y) == 0xFF0000 && seen->At(inBlue.x, inBlue.y) == 0x0000FF;
        });
        ASSERT_TRUE(seen.has_value()) << "no host window";
        EXPECT_TRUE(shown) << "host window " << seen->width << "x" << seen->height << ", red probe " << std::hex
                           << seen->At(inRed.x, inRed.y) << ", blue probe " << seen->At(inBlue.x, inBlue.y);
        // The margin point just outside the picture reads as black.
        EXPECT_EQ(seen->At(row.margin.x, row.margin.y), 0u) << "the margin";
        // The picture reaches each edge of its rectangle, and no further.
        const RECT& d = row.dest;
        const int midX = static_cast<int>((d.left + d.right) / 2);
        const int midY = static_cast<int>((d.top + d.bottom) / 2);
        EXPECT_NE(seen->At(static_cast<int>(d.left), midY), 0u);
        EXPECT_NE(seen->At(static_cast<int>(d.right) - 1, midY), 0u);
        EXPECT_NE(seen->At(midX, static_cast<int>(d.top)), 0u);
        EXPECT_NE(seen->At(midX, static_cast<int>(d.bottom) - 1), 0u);
        // Just outside the left or top edge must be black, when there is room for such a pixel.
        if (d.left > 0) {
            EXPECT_EQ(seen->At(static_cast<int>(d.left) - 1, midY), 0u);
        }
        if (d.top > 0) {
            EXPECT_EQ(seen->At(midX, static_cast<int>(d.top) - 1), 0u);
        }
        // Only the row with an exact 2x scale. There, device column 240 starts at host x 20 + 480
        // = 500. firstBlue falls at 501, so x 500 must already be fully blue.
        if (row.whole) {
            // Square blocks: the halves meet without a blend.
            const POINT lastRed = OutputPointOf(row.rotation, row.dest, 239, 320);
            const POINT firstBlue = OutputPointOf(row.rotation, row.dest, 240, 320);
            EXPECT_EQ(seen->At(lastRed.x, lastRed.y), 0xFF0000u);
            EXPECT_EQ(seen->At(firstBlue.x - 1, firstBlue.y), 0x0000FFu);
        }

        // The frames written stay the device screen's own, unturned.
        {
            // Numbering starts at 1 and each present writes one file, so the newest file's number
            // is the present count.
            const unsigned written = platform::device::PresentedFrameCount();
            char name[32];
            // For example, a count of 3 gives frame-000003.png.
            std::snprintf(name, sizeof name, "frame-%06u.png", written);
            testsupport::Pixels png;
            ASSERT_TRUE(testsupport::ReadPng(frames / name, png)) << name;
            EXPECT_EQ(png.width, 480);
            EXPECT_EQ(png.height, 640);
            // The file stays the device's 480 x 640, whatever the rotation.
            EXPECT_EQ(png.At(60, 320), 0xFF0000u);
            EXPECT_EQ(png.At(420, 320), 0x0000FFu);
        }
        fs::remove_all(frames);

        // A tap in the margin first, then one on the picture: only the second reaches a window.
        const POINT tap = OutputPointOf(row.rotation, row.dest, 300, 400);
        const std::string xdo = "DISPLAY=" + x.Display() + " xdotool";
        // One xdotool run clicks the margin first, then the picture, in that order.
        const std::string clicks = xdo + " mousemove " + std::to_string(row.margin.x) + " " + std::to_string(row.margin.y) +
                                   " click 1 mousemove " + std::to_string(tap.x) + " " + std::to_string(tap.y) +
                                   " click 1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(clicks.c_str()), 0);
        // The host's events arrive in order: the margin's click, if it were a tap, comes first.
        ASSERT_TRUE(testsupport::PumpUntil([] { return Logged(WM_LBUTTONUP) > 0; }));
        // Exactly one press, so the margin click produced none.
        EXPECT_EQ(Logged(WM_LBUTTONDOWN), 1u);
        {
            std::lock_guard lock(g_mutex);
            // The log was cleared and the margin logged nothing, so the first entry is the
            // picture's press.
            EXPECT_EQ(g_log[0].hwnd, blue);
            EXPECT_EQ(g_log[0].message, WM_LBUTTONDOWN);
            EXPECT_EQ(g_log[0].lParam, MAKELPARAM(300 - 240, 400));
        }

        // A touch: SDL gives its place as fractions of the window.
        {
            std::lock_guard lock(g_mutex);
            g_log.clear();
        }
        const POINT touch = OutputPointOf(row.rotation, row.dest, 100, 500);
        SDL_Event finger{};
        finger.type = SDL_FINGERDOWN;
        // Adding 0.5 aims at the middle of the host pixel, and dividing by the output's size gives
        // the fraction SDL expects. For example, at 1280 x 800 unturned, touch x is 465, giving
        // 465.5 / 1280.
        finger.tfinger.x = (static_cast<float>(touch.x) + 0.5f) / static_cast<float>(row.width);
        finger.tfinger.y = (static_cast<float>(touch.y) + 0.5f) / static_cast<float>(row.height);
        SDL_PushEvent(&finger);
        ASSERT_TRUE(testsupport::PumpUntil([] { return Logged(WM_LBUTTONUP) > 0; }));
        {
            std::lock_guard lock(g_mutex);
            EXPECT_EQ(g_log[0].hwnd, red);
            // The red window sits at the origin, so its client point equals the device point.
            EXPECT_EQ(g_log[0].lParam, MAKELPARAM(100, 500));
        }
        DestroyWindow(red);
        DestroyWindow(blue);
        platform::device::Shutdown();
    }
    // Cleared after all rows so later tests do not inherit kiosk mode, the rotation or the frame
    // folder.
    SetEnv("VAMORA_KIOSK", nullptr);
    SetEnv("VAMORA_ROTATE", nullptr);
    SetEnv("VAMORA_FRAME_DIR", nullptr);
}

}  // namespace
