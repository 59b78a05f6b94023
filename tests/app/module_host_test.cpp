// The whole program on the real window back end, under a private Xvfb server: a click on the
// host window's upper region turns its pixels into the activity screen, and a click on the red
// bar brings the title screen back.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win.h"
#include "tests/support/ModuleAppFixture.h"
#include "tests/support/XServer.h"

namespace {

using namespace testsupport;

constexpr std::uint32_t kTitleFill = 0x00B4B4FF;
constexpr std::uint32_t kActivityFill = 0x0078FF78;
constexpr std::uint32_t kActivityPhoto = 0x00C03030;
// The photo is a JPEG of a flat colour: the decoder's colour conversion moves a channel by up to 3.
constexpr int kJpegTolerance = 3;

// The host window's pixel at a device point, read from the X server.
class HostWindow {
public:
    explicit HostWindow(const std::string& display) : m_display(display) {
        m_x = XOpenDisplay(display.c_str());
        const std::string id =
            CommandOutput("DISPLAY=" + display + " timeout 10 xdotool search --sync --name '^Vamora$' 2>/dev/null | head -1");
        m_window = static_cast<Window>(std::strtoul(id.c_str(), nullptr, 10));
    }
    ~HostWindow() {
        if (m_x) XCloseDisplay(m_x);
    }
    bool Found() const { return m_x && m_window != 0; }
    std::uint32_t Pixel(int x, int y) {
        XImage* image = XGetImage(m_x, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0x00FFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    void Click(int x, int y) {
        const std::string click = "DISPLAY=" + m_display + " xdotool mousemove --window " + std::to_string(m_window) +
                                  " " + std::to_string(x) + " " + std::to_string(y) + " click 1 >/dev/null 2>&1";
        EXPECT_EQ(std::system(click.c_str()), 0);
    }

private:
    std::string m_display;
    Display* m_x = nullptr;
    Window m_window = 0;
};

// Host events and the server run on real time: pump the program until the condition holds.
bool PumpUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        platform::PumpMessages();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ModuleOnHost, ClicksOnTheHostWindowSwitchBetweenTheScreens) {
    if (!InOwnFolder([](const ContentFolder& c) {
            c.Photo("TitlePhoto.Jpg", 64, 48, 0x00FFD700);
            c.Photo("B00001.jpg", 64, 48, kActivityPhoto);
            c.Bytes("B00001.txt", "Hej");
        }))
        return;
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!testsupport::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    testsupport::XServer server(800, 700);
    if (!server.Start()) GTEST_SKIP() << "Xvfb did not come up";
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("VAMORA_KIOSK");

    RunningApp app(1'700'000'000, "480x640", "window");
    ASSERT_NE(app.module, nullptr);
    HostWindow host(server.Display());
    ASSERT_TRUE(host.Found());
    ASSERT_TRUE(PumpUntil([&] { return host.Pixel(400, 20) == kTitleFill; })) << std::hex << host.Pixel(400, 20);

    host.Click(240, 100);
    EXPECT_TRUE(PumpUntil([&] { return host.Pixel(470, 380) == kActivityFill; })) << std::hex << host.Pixel(470, 380);
    EXPECT_TRUE(Near(host.Pixel(240, 180), kActivityPhoto, kJpegTolerance)) << std::hex << host.Pixel(240, 180);
    EXPECT_EQ(host.Pixel(240, 500), 0x00FF0000u);

    host.Click(240, 500);
    EXPECT_TRUE(PumpUntil([&] { return host.Pixel(400, 20) == kTitleFill; })) << std::hex << host.Pixel(400, 20);
    EXPECT_EQ(host.Pixel(240, 600), kTitleFill);
}

}  // namespace
