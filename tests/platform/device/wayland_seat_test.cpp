// The look at a Wayland compositor's seat before SDL is asked for Wayland, against a compositor
// made here with libwayland-server (one with a seat and one without), and the choice of SDL video
// driver that follows from it.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/device/device.h"
#include "platform/device/wayland_seat.h"

namespace {

namespace fs = std::filesystem;
using platform::device::ChooseVideoDriver;
using platform::device::ProbeWaylandSeat;
using platform::device::VideoEnvironment;
using platform::device::WaylandSeat;

// A compositor that announces globals and answers the display's sync, nothing more.
class TinyCompositor {
public:
    // The constructor makes a private temporary folder, binds a Unix stream socket named
    // wayland-test inside it and hands the listening descriptor to the display, so clients connect
    // by that full path instead of through a runtime folder. A failed bind, listen or hand-over is
    // reported as a test failure, and construction carries on.
    explicit TinyCompositor(bool seat) {
        char dir[] = "/tmp/vamora-wl-XXXXXX";
        m_dir = mkdtemp(dir);
        m_socket = m_dir + "/wayland-test";
        m_display = wl_display_create();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address keeps a terminator after the copied path, because strncpy copies at
        // most one byte less than sun_path holds.
        std::strncpy(address.sun_path, m_socket.c_str(), sizeof(address.sun_path) - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 4) != 0 ||
            wl_display_add_socket_fd(m_display, fd) != 0)
            ADD_FAILURE() << "no socket at " << m_socket;
        // Only the seat case announces wl_seat, at version 1 and with no user data. The test
        // expects such a bare announced global to count as an offered seat.
        if (seat) wl_global_create(m_display, &wl_seat_interface, 1, nullptr, &BindSeat);
        // The event loop runs on its own thread so that the probe, called on the test thread, gets
        // the globals and the sync answer while it waits. Each dispatch blocks for at most 20 ms,
        // so a set m_stop is seen within about that time.
        m_thread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(m_display);
            while (!m_stop) {
                wl_event_loop_dispatch(loop, 20);
                wl_display_flush_clients(m_display);
            }
        });
    }
    // The loop thread is stopped and joined first, so nothing dispatches on a display that is
    // being destroyed. Then the clients, the display and the folder holding the socket go.
    ~TinyCompositor() {
        m_stop = true;
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
        fs::remove_all(m_dir);
    }
    const std::string& Socket() const { return m_socket; }
    const std::string& Dir() const { return m_dir; }

private:
    // When a client binds the seat global, this makes that client's resource at the version it
    // asked for, with no implementation attached.
    static void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    }

    std::string m_dir;
    std::string m_socket;
    wl_display* m_display = nullptr;
    // This is atomic because the destructor writes it on the test thread while the loop thread
    // reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each pass builds and tears down its own compositor, so the seatless run cannot see the seat from
// the run before. A path with no socket behind it must give Unreachable, not None.
TEST(WaylandSeat, TheProbeSeesWhetherTheCompositorOffersASeat) {
    for (const bool seat : {true, false}) {
        SCOPED_TRACE(seat ? "with a seat" : "without a seat");
        TinyCompositor compositor(seat);
        EXPECT_EQ(ProbeWaylandSeat(compositor.Socket().c_str()), seat ? WaylandSeat::Offered : WaylandSeat::None);
    }
    EXPECT_EQ(ProbeWaylandSeat("/nonexistent/wayland-9"), WaylandSeat::Unreachable);
}

TEST(WaylandSeat, TheVideoDriverFollowsTheDisplaysTheKioskAndTheSeat) {
    // kOld lies below 2.30.0 and kFixed is exactly 2.30.0, the version the death test below uses
    // to decide whether the seat check applies. The kFixed row expects no probe at all.
    constexpr int kOld = SDL_VERSIONNUM(2, 26, 5);
    constexpr int kFixed = SDL_VERSIONNUM(2, 30, 0);
    // kAny marks rows where the probe's answer must not matter. Each of those rows expects probed
    // to be false, so the lambda's value is never read.
    constexpr auto kAny = WaylandSeat::Offered;
    struct Row {
        const char* what;
        VideoEnvironment env;
        WaylandSeat seat;
        const char* driver;
        bool probed;
        bool note;
        bool refused;
    };
    // In "no seat, X too", a kiosk on old SDL with both displays and no seat gets x11 plus a note.
    // "No seat, no X" has nothing to fall back to, so it gets no driver and a refusal. "Compositor
    // gone" leaves the choice open with neither note nor refusal. A user list starting with
    // wayland is still probed, but "x11" alone is not.
    const Row rows[] = {
        {"X only", {"", "", ":0", true, kOld}, kAny, "", false, false, false},
        {"desktop with both", {"", "wayland-0", ":0", false, kOld}, kAny, "", false, false, false},
        {"kiosk with both", {"", "wayland-0", ":0", true, kOld}, WaylandSeat::Offered, "wayland", true, false, false},
        {"kiosk, Wayland only", {"", "wayland-0", "", true, kOld}, WaylandSeat::Offered, "wayland", true, false, false},
        {"desktop, Wayland only", {"", "wayland-0", "", false, kOld}, WaylandSeat::Offered, "wayland", true, false, false},
        {"no seat, X too", {"", "wayland-0", ":0", true, kOld}, WaylandSeat::None, "x11", true, true, false},
        {"no seat, no X", {"", "wayland-0", "", true, kOld}, WaylandSeat::None, "", true, false, true},
        {"compositor gone", {"", "wayland-0", "", true, kOld}, WaylandSeat::Unreachable, "", true, false, false},
        {"fixed SDL, no seat", {"", "wayland-0", "", true, kFixed}, WaylandSeat::None, "wayland", false, false, false},
        {"user's wayland, no seat", {"wayland", "wayland-0", ":0", true, kOld}, WaylandSeat::None, "", true, false, true},
        {"user's wayland, seat", {"wayland,x11", "wayland-0", "", true, kOld}, WaylandSeat::Offered, "", true, false, false},
        {"user's x11", {"x11", "wayland-0", ":0", true, kOld}, WaylandSeat::None, "", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool probed = false;
        // The probe is passed as a callback, so the test can record whether ChooseVideoDriver
        // asked for it and can supply the row's seat without a compositor.
        const auto choice = ChooseVideoDriver(row.env, [&] {
            probed = true;
            return row.seat;
        });
        EXPECT_EQ(choice.driver, row.driver);
        EXPECT_EQ(probed, row.probed);
        // A note or refusal counts as given when its text is non-empty. The text is streamed into
        // the failure message so a failing row shows what was said.
        EXPECT_EQ(!choice.note.empty(), row.note) << choice.note;
        EXPECT_EQ(!choice.refusal.empty(), row.refused) << choice.refusal;
        if (row.refused) {
            EXPECT_NE(choice.refusal.find("no input seat"), std::string::npos);
        }
    }
}

// A null value removes the variable, so a row can leave DISPLAY or WAYLAND_DISPLAY unset rather
// than set to an empty string.
void SetEnv(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// The device started on a display it cannot show on ends the process with status 1 and says why,
// rather than running on without a screen or crashing inside SDL. Its child loads SDL's X11,
// Wayland and D-Bus clients, which keep allocations past exit, so it runs with the host-display
// tests.
TEST(WaylandSeatDeathTestOnHost, TheWindowBackEndEndsWhenTheNamedDisplayCannotBeShownOn) {
    // The seatless compositor lives across both rows. Its temporary folder is also used as the
    // runtime folder, so the only Wayland socket there is its own.
    TinyCompositor seatless(false);
    SDL_version v;
    SDL_GetVersion(&v);
    // guarded is true below SDL 2.30.0. In that case the expected message names the seatless
    // compositor; on newer SDL the row expects SDL's own failure to start its video.
    const bool guarded = SDL_VERSIONNUM(v.major, v.minor, v.patch) < SDL_VERSIONNUM(2, 30, 0);
    struct Row {
        const char* what;
        const char* x11;
        const char* wayland;
        const char* said;
    };
    // The first row names an X display at :9876 with no server expected on it, and no Wayland. The
    // second names the seatless socket and no X. The death message is matched as a regular
    // expression, hence the .* between the fixed parts.
    const Row rows[] = {
        {"no X server there", ":9876", nullptr, "Vamora: VAMORA_BACKEND=window, but no window could be opened"},
        {"a compositor without a seat", nullptr, seatless.Socket().c_str(),
         guarded ? "Vamora: .*the Wayland compositor .* offers no input seat" : "Vamora: .*SDL cannot start its video"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetEnv("VAMORA_BACKEND", "window");
        SetEnv("VAMORA_KIOSK", "1");
        SetEnv("VAMORA_SOUND", "off");
        // Unsetting the driver variable keeps any value inherited from the host from deciding the
        // driver.
        SetEnv("SDL_VIDEODRIVER", nullptr);
        SetEnv("XDG_RUNTIME_DIR", seatless.Dir().c_str());  // no other compositor's socket
        SetEnv("DISPLAY", row.x11);
        SetEnv("WAYLAND_DISPLAY", row.wayland);
        // Start runs in a child process. It must exit with status 1, and its stderr must match the
        // row's pattern.
        EXPECT_EXIT(platform::device::Start(), testing::ExitedWithCode(1), row.said);
    }
}

}  // namespace
