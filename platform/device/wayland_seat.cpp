/*
 * Decides which SDL video driver to request before SDL's video starts. CurrentVideoEnvironment
 * collects the display variables, the kiosk flag and the SDL version in use. ChooseVideoDriver
 * turns these into a driver, a note or a refusal. The probe is passed in as a function and called
 * only when needed; ProbeWaylandSeat supplies the real answer by listing the compositor's globals
 * once.
 */
#include "platform/device/wayland_seat.h"

#include <SDL.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace platform::device {
namespace {

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    // data points at the caller's bool; any wl_seat announcement sets it, and several seats set it
    // again.
    if (std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
}

// The registry lives for one roundtrip, so removals do not matter.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener = {&OnGlobal, &OnGlobalRemove};

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // Unset and set-but-empty both give an empty string.
    return value ? value : "";
}

// SDL_VIDEODRIVER may list several drivers; SDL tries them in order.
bool StartsWithWayland(const std::string& drivers) { return drivers.rfind("wayland", 0) == 0; }

}  // namespace

WaylandSeat ProbeWaylandSeat(const char* display) {
    wl_display* d = wl_display_connect(display);
    if (!d) return WaylandSeat::Unreachable;
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kListener, &seat);
    // After the roundtrip the compositor has answered the registry request, so every global
    // announced at connection time has reached OnGlobal; a negative result is a connection error.
    const bool answered = wl_display_roundtrip(d) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    if (!answered) return WaylandSeat::Unreachable;
    return seat ? WaylandSeat::Offered : WaylandSeat::None;
}

VideoEnvironment CurrentVideoEnvironment(bool kiosk) {
    VideoEnvironment env;
    env.sdlVideoDriver = Env("SDL_VIDEODRIVER");
    env.waylandDisplay = Env("WAYLAND_DISPLAY");
    env.x11Display = Env("DISPLAY");
    env.kiosk = kiosk;
    SDL_version v;
    SDL_GetVersion(&v);
    // SDL_GetVersion reports the linked SDL, not the headers built against.
    env.sdlVersion = SDL_VERSIONNUM(v.major, v.minor, v.patch);
    return env;
}

VideoChoice ChooseVideoDriver(const VideoEnvironment& env, const std::function<WaylandSeat()>& probe) {
    const bool seatlessCrash = env.sdlVersion < SDL_VERSIONNUM(2, 30, 0);
    const std::string where = "the Wayland compositor (WAYLAND_DISPLAY=" + env.waylandDisplay + ")";
    VideoChoice choice;
    // A user's driver list starting with wayland is refused only when the probe answers None;
    // Unreachable and Offered let it stand.
    if (!env.sdlVideoDriver.empty()) {
        // The user's choice stands, unless it is the crash.
        if (seatlessCrash && StartsWithWayland(env.sdlVideoDriver) && probe() == WaylandSeat::None)
            choice.refusal = where + " offers no input seat, where this SDL's Wayland video crashes";
        return choice;
    }
    const bool x11 = !env.x11Display.empty();
    // With no compositor named, or an X server outside kiosk mode, SDL chooses by itself.
    if (env.waylandDisplay.empty() || (x11 && !env.kiosk)) return choice;
    // From SDL 2.30 no probe is made and the seat is taken as offered.
    const WaylandSeat seat = seatlessCrash ? probe() : WaylandSeat::Offered;
    if (seat == WaylandSeat::Unreachable) return choice;  // SDL finds out by itself and says so
    if (seat == WaylandSeat::Offered) {
        choice.driver = "wayland";
    } else if (x11) {
        choice.driver = "x11";
        choice.note = where + " offers no input seat; using its X server (DISPLAY=" + env.x11Display + ")";
    } else {
        choice.refusal = where + " offers no input seat, where this SDL's Wayland video crashes";
    }
    return choice;
}

}  // namespace platform::device
