// The guard on the real window back end, under a private Xvfb server: the host's keys pass the
// guard's hook, and the host window takes the whole host screen while the device screen keeps its
// own size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"
#include "platform/core/clock.h"
#include "platform/device/device.h"
#include "tests/WindowsMobileLibraries/KelDeWindows/KioskWindows.h"
#include "tests/support/XServer.h"

namespace {

// SetUp skips the test when Xvfb or xdotool is missing, starts an 800x600 X server, and then
// starts the device with the window back end in kiosk mode. TearDown undoes these in reverse
// order: guard, windows, device, server.
class KelDeWindowsOnHost : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (!testsupport::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        m_xserver = std::make_unique<testsupport::XServer>(800, 600);
        ASSERT_TRUE(m_xserver->Start()) << "Xvfb did not start";

        // The device's timing uses the manual clock, but host events still come in real time,
        // which is why PumpUntil sleeps.
        platform::UseManualClock();
        // The kiosk's own set-up: no screen size, so the device's own.
        platform::device::Options kiosk;
        kiosk.backend = "window";
        kiosk.kiosk = true;
        platform::device::Start(kiosk);
        ASSERT_STREQ(platform::device::BackendName(), "window");
        m_windows = std::make_unique<kiosktest::KioskWindows>(kiosktest::KioskWindows::OnDevice{});
    }

    void TearDown() override {
        m_guard.reset();
        m_windows.reset();
        platform::device::Shutdown();
        m_xserver.reset();
    }

    // Host events arrive in real time; pump them until the condition holds.
    bool PumpUntil(const std::function<bool()>& condition) {
        // Up to 400 tries 10 ms apart, about four seconds of real time, with messages pumped
        // before each check.
        for (int i = 0; i < 400; ++i) {
            platform::PumpMessages();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string HostGeometry() {
        return testsupport::CommandOutput("DISPLAY=" + m_xserver->Display() +
                                          " xdotool search --name '^Vamora$' getwindowgeometry 2>/dev/null");
    }

    std::unique_ptr<testsupport::XServer> m_xserver;
    std::unique_ptr<kiosktest::KioskWindows> m_windows;
    std::unique_ptr<CKelDeWindows> m_guard;
};

TEST_F(KelDeWindowsOnHost, HostWindowCoversTheHostScreenOnceTheHookIsIn) {
    m_guard = std::make_unique<CKelDeWindows>(&m_windows->viewWnd);
    // The device screen stays 480x640 and the frame covers it, while the host window is expected
    // to fill the whole 800x600 X screen.
    m_guard->SetFullScreen(true);
    EXPECT_EQ(CKelDeWindows::GetScreenWidth(), 480);
    EXPECT_EQ(CKelDeWindows::GetScreenHeight(), 640);
    RECT frame{};
    GetWindowRect(m_windows->frame, &frame);
    EXPECT_EQ(CRect(frame), CRect(0, 0, 480, 640));
    std::string geometry;
    // The host window manager applies changes asynchronously, so the geometry is polled.
    EXPECT_TRUE(PumpUntil([&] {
        geometry = HostGeometry();
        return geometry.find("Position: 0,0") != std::string::npos &&
               geometry.find("Geometry: 800x600") != std::string::npos;
    })) << geometry;
}

TEST_F(KelDeWindowsOnHost, HostKeyPressesReachTheHookAndNoWindow) {
    m_guard = std::make_unique<CKelDeWindows>(&m_windows->viewWnd);
    platform::PumpMessages();
    // Messages caused by building the guard are cleared before any key is sent.
    m_windows->received.clear();
    struct Row {
        const char* hostKey;
        DWORD vk;
    };
    // Each host key name is paired with the virtual key the hook should report: "a" is 0x41,
    // Return is 13 and F9 is 234.
    for (const Row& row : {Row{"a", 0x41}, Row{"Return", 13}, Row{"F9", 234}}) {
        SCOPED_TRACE(row.hostKey);
        m_windows->received.clear();
        std::system(("DISPLAY=" + m_xserver->Display() + " xdotool key " + row.hostKey).c_str());
        EXPECT_TRUE(PumpUntil([&] { return m_windows->Of(WM_HARDBUTTON).size() >= 2; }));
        const std::vector<kiosktest::Received> reports = m_windows->Of(WM_HARDBUTTON);
        // There must be exactly two reports: the press with lParam 1 and the release with lParam
        // 0. AnyKeyMessage shows that no plain key message reached a window.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].wParam, row.vk);
        EXPECT_EQ(reports[0].lParam, 1);
        EXPECT_EQ(reports[1].wParam, row.vk);
        EXPECT_EQ(reports[1].lParam, 0);
        EXPECT_FALSE(m_windows->AnyKeyMessage());
    }
}

}  // namespace
