#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device.h"
#include "platform/shell/shell.h"
#include "platform/win/win.h"
#include "tests/support/Golden.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::vector<MSG> g_log;

LRESULT Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_KEYDOWN || m == WM_CLOSE) {
        std::lock_guard lock(g_mutex);
        g_log.push_back(MSG{h, m, w, l, 0, {0, 0}});
    }
    if (m == WM_CLOSE) return 0;
    return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(int x, int y, int w, int h, COLORREF background) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Record;
    wc.background = background;
    wc.lpszClassName = u"DeviceTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"DeviceTest", u"Test", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

void SetEnv(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TEST(Device, HeadlessWritesEveryPresentedFrameAsPng) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("frames-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SetEnv("VAMORA_BACKEND", "headless");
    SetEnv("VAMORA_SCREEN", "64x48");
    SetEnv("VAMORA_FRAME_DIR", dir.c_str());
    platform::device::Start();
    EXPECT_TRUE(platform::device::IsHeadless());
    EXPECT_STREQ(platform::device::BackendName(), "headless");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 64);

    HWND bar = platform::shell::TaskBarWindow();
    HWND sip = platform::shell::InputPanelButton();
    WCHAR title[32];
    GetWindowTextW(bar, title, 32);
    EXPECT_EQ(std::u16string(title), u"Task Bar");
    CRect r;
    GetWindowRect(bar, &r);
    EXPECT_EQ(r, CRect(0, 0, 64, platform::shell::kTaskBarHeight));
    GetWindowRect(sip, &r);
    EXPECT_EQ(r.right, 64);
    EXPECT_EQ(r.bottom, 48);
    EXPECT_TRUE(IsWindowVisible(bar) && IsWindowVisible(sip));

    MakeWindow(0, 30, 10, 10, RGB(255, 0, 0));
    platform::PumpMessages();
    ASSERT_GE(platform::device::PresentedFrameCount(), 1u);
    const testsupport::Pixels frame = testsupport::PresentedFrame();
    ASSERT_EQ(frame.width, 64);
    EXPECT_EQ(frame.ColorAt(5, 35), RGB(255, 0, 0));
    platform::PumpMessages();  // nothing changed: no new frame
    EXPECT_EQ(platform::device::PresentedFrameCount(), 1u);

    testsupport::Pixels png;
    ASSERT_TRUE(testsupport::ReadPng(dir / "frame-000001.png", png));
    EXPECT_EQ(png.width, 64);
    EXPECT_EQ(png.height, 48);
    EXPECT_EQ(png.ColorAt(5, 35), RGB(255, 0, 0));
    EXPECT_EQ(GetBValue(png.ColorAt(5, 5)), 0x80);  // the task bar's navy
    platform::device::Shutdown();
    fs::remove_all(dir);
}

TEST(Device, WithoutADisplayItRunsHeadlessAndSaysSoOnce) {
    SetEnv("VAMORA_BACKEND", nullptr);
    SetEnv("DISPLAY", nullptr);
    SetEnv("WAYLAND_DISPLAY", nullptr);
    SetEnv("VAMORA_SCREEN", nullptr);
    testing::internal::CaptureStderr();
    platform::device::Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(platform::device::IsHeadless());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("headless"), std::string::npos);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
    platform::device::Shutdown();
}

TEST(Device, HostKeysMapToTheDevicesVirtualKeys) {
    const std::pair<int, DWORD> rows[] = {{SDLK_a, 'A'},      {SDLK_z, 'Z'},      {SDLK_0, '0'},     {SDLK_9, '9'},
                                          {SDLK_RETURN, 13},  {SDLK_ESCAPE, 27},  {SDLK_LEFT, 37},   {SDLK_UP, 38},
                                          {SDLK_RIGHT, 39},   {SDLK_DOWN, 40},    {SDLK_SPACE, 32},  {SDLK_BACKSPACE, 8},
                                          {SDLK_TAB, 9},      {SDLK_F1, 112},     {SDLK_F8, 119},    {SDLK_F9, 0xEA},
                                          {SDLK_F10, 0xED},   {SDLK_F11, 122},    {SDLK_F12, 123},   {SDLK_LSHIFT, 0}};
    for (const auto& [host, vk] : rows) {
        SCOPED_TRACE(testing::Message() << "host key " << host);
        EXPECT_EQ(platform::device::VirtualKeyFromHostKey(host), vk);
    }
}

// ---- the window back end for real, on a virtual X server ----

// Pumps the device's loop until the condition holds, at most a few real seconds: the host
// server and its input run on real time.
template <typename F>
bool PumpUntil(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        platform::PumpMessages();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::size_t Logged(UINT message) {
    std::lock_guard lock(g_mutex);
    return static_cast<std::size_t>(std::count_if(g_log.begin(), g_log.end(), [&](const MSG& m) { return m.message == message; }));
}

TEST(DeviceOnHost, WindowBackendTurnsAHostClickIntoATap) {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed for the window back end test";
    testsupport::XServer x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    SetEnv("WAYLAND_DISPLAY", nullptr);
    SetEnv("VAMORA_BACKEND", "window");
    SetEnv("VAMORA_SCREEN", "200x150");
    platform::device::Start();
    ASSERT_STREQ(platform::device::BackendName(), "window");
    HWND w = MakeWindow(20, 40, 100, 80, RGB(0, 255, 0));
    SetFocus(w);
    SetForegroundWindow(w);
    ASSERT_TRUE(PumpUntil([] { return platform::device::PresentedFrameCount() > 0; }));

    const std::string xdo = "DISPLAY=" + x.Display() + " xdotool";
    const std::string click = xdo + " search --sync --name '^Vamora$' mousemove --window %1 30 60 click 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    ASSERT_TRUE(PumpUntil([] { return Logged(WM_LBUTTONUP) > 0; }));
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
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_TRUE(PumpUntil([] { return Logged(WM_CLOSE) > 0; }));
    platform::device::Shutdown();
}

}  // namespace
