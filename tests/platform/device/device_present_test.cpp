// Presenting, seen from a back end of the test's own: what it is handed, and that the screen is
// free while it works, so that a window call on another thread (the kiosk guard's watch thread)
// never waits for the host.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/notice.h"
#include "platform/device/backend.h"
#include "platform/device/device.h"
#include "platform/gdi/screen.h"
#include "platform/win/win.h"

namespace {

using platform::device::Frame;

class StubBackend final : public platform::device::Backend {
public:
    explicit StubBackend(std::function<void(const Frame&)> onPresent) : m_onPresent(std::move(onPresent)) {}
    bool Open(bool, int&, int&) override { return true; }
    void Present(const Frame& frame) override { m_onPresent(frame); }
    void SetHostKiosk(bool) override {}
    void Close() override {}

private:
    std::function<void(const Frame&)> m_onPresent;
};

constexpr int kW = 64;
constexpr int kH = 48;

void StartHeadless() {
    platform::device::Start(platform::device::Headless(kW, kH));
}

void UseStub(std::function<void(const Frame&)> onPresent) {
    auto old = platform::device::SwapBackend(std::make_unique<StubBackend>(std::move(onPresent)));
    ASSERT_NE(old, nullptr);
    old->Close();
}

std::uint32_t At(const Frame& f, int x, int y) { return f.pixels[static_cast<std::size_t>(y * f.width + x)]; }

LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

HWND RedWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Plain;
    wc.background = RGB(255, 0, 0);
    wc.lpszClassName = u"PresentTest";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"PresentTest", u"Red", WS_POPUP | WS_VISIBLE, 10, 30, 20, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(DevicePresent, AnotherThreadUsesTheScreenWhileTheBackEndShowsAFrame) {
    StartHeadless();
    HWND red = RedWindow();
    platform::PumpMessages();  // painted and presented by the headless back end

    std::mutex mutex;
    std::condition_variable cv;
    bool hidden = false;
    std::optional<std::thread> other;
    std::vector<Frame> handed;
    bool otherDoneDuringPresent = false;
    UseStub([&](const Frame& frame) {
        handed.push_back(frame);
        if (other) return;
        // What the watch thread does: a window call that repaints the screen under the window
        // system's lock and then the screen's, and a look at the last frame.
        other.emplace([&] {
            ShowWindow(red, SW_HIDE);
            platform::device::LastPresentedFrame();
            std::lock_guard lock(mutex);
            hidden = true;
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        // Real time only bounds a failure: with the screen held here the other thread could
        // never finish while this present runs.
        otherDoneDuringPresent = cv.wait_for(lock, std::chrono::seconds(10), [&] { return hidden; });
    });
    platform::FillScreenRect(RECT{0, 0, 1, 1}, RGB(0, 0, 255));
    platform::device::Present();
    ASSERT_TRUE(other.has_value());
    other->join();
    EXPECT_TRUE(otherDoneDuringPresent) << "the screen's mutex was held while the back end presented";

    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(At(handed[0], 15, 35), platform::PixelFromColor(RGB(255, 0, 0))) << "the frame was composed before the hide";
    EXPECT_TRUE(platform::GetDeviceScreen().changed) << "the hide's repaint waits for the next present";
    platform::device::Present();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_NE(At(handed[1], 15, 35), platform::PixelFromColor(RGB(255, 0, 0)));
    platform::device::Shutdown();
}

TEST(DevicePresent, TheBackEndIsHandedTheScreenWithItsVisibleOverlays) {
    StartHeadless();
    std::vector<Frame> handed;
    UseStub([&](const Frame& frame) { handed.push_back(frame); });
    const std::vector<std::uint32_t> overlayPixels = {0xFF00FF00, 0x00000000};  // green, black
    platform::DeviceScreen& screen = platform::GetDeviceScreen();
    {
        std::lock_guard lock(screen.mutex);
        for (std::uint32_t& p : screen.pixels) p = 0xFF0000FF;  // blue with an X byte
        platform::ScreenOverlay o;
        o.owner = &overlayPixels;
        o.pixels = overlayPixels.data();
        o.width = 2;
        o.height = 1;
        o.stride = 8;
        o.visible = true;
        o.source = RECT{0, 0, 2, 1};
        o.dest = RECT{kW - 2, kH - 1, kW, kH};
        o.keyed = true;  // black is see-through
        screen.overlays.push_back(o);
        screen.changed = true;
    }
    platform::device::Present();
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].width, kW);
    ASSERT_EQ(handed[0].height, kH);
    EXPECT_EQ(At(handed[0], kW - 2, kH - 1), 0x0000FF00u);
    EXPECT_EQ(At(handed[0], kW - 1, kH - 1), 0x000000FFu);
    EXPECT_EQ(At(handed[0], 0, 0), 0x000000FFu);
    EXPECT_EQ(platform::device::LastPresentedFrame().pixels, handed[0].pixels);
    {
        std::lock_guard lock(screen.mutex);
        EXPECT_EQ(screen.pixels[static_cast<std::size_t>(kW * kH - 2)], 0xFF0000FFu) << "overlays stay out of the screen";
        screen.overlays.clear();
    }
    platform::device::Present();
    EXPECT_EQ(handed.size(), 1u) << "nothing changed, nothing presented";
    platform::device::Shutdown();
}

}  // namespace

namespace {

// Frames that cannot be written (a folder gone, a full disk) are said once, not at every frame.
TEST(FrameWriter, FramesThatCannotBeWrittenAreSaidOnce) {
    std::vector<std::string> lines;
    platform::notice::SetSink([&](const std::string& line) { lines.push_back(line); });
    platform::device::FrameWriter writer("/nonexistent-vamora-frames");
    Frame frame;
    frame.width = 2;
    frame.height = 2;
    frame.pixels.assign(4, 0);
    for (int i = 0; i < 3; ++i) writer.Write(frame);
    platform::notice::SetSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Vamora: VAMORA_FRAME_DIR: /nonexistent-vamora-frames/frame-000001.png could not be written\n");
}

}  // namespace
