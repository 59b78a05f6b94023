// Before SDL's video is asked for Wayland: SDL releases before 2.30 crash while starting their
// Wayland video when the compositor announces no input seat (its mouse set-up reads the seat's
// state, which exists only once a seat was announced). A kiosk compositor without any input device
// yet can be like that, so the window back end looks at the compositor itself first.
#pragma once

#include <functional>
#include <string>

namespace platform::device {

enum class WaylandSeat { Unreachable, None, Offered };

// Connects to the compositor named by `display` (null: WAYLAND_DISPLAY, as libwayland does),
// reads its globals once and says whether a wl_seat is among them.
WaylandSeat ProbeWaylandSeat(const char* display);

struct VideoEnvironment {
    std::string sdlVideoDriver;  // SDL_VIDEODRIVER, as the user set it
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string x11Display;      // DISPLAY
    bool kiosk = false;
    int sdlVersion = 0;  // SDL_VERSIONNUM of the SDL in use
};
VideoEnvironment CurrentVideoEnvironment(bool kiosk);

struct VideoChoice {
    std::string driver;   // the SDL video driver to ask for; empty: SDL's own choice
    std::string note;     // a line for stderr, or empty
    std::string refusal;  // not empty: SDL's video must not be started; why, for stderr
};

// The kiosk takes Wayland whenever a compositor is named: nothing of it then needs an X server.
// Elsewhere SDL chooses. Where SDL would start Wayland on a compositor without a seat and would
// crash there, X is taken when an X server is named too, else nothing is started. The probe is
// called only when such an SDL is about to use Wayland; an unreachable compositor is left to SDL.
VideoChoice ChooseVideoDriver(const VideoEnvironment& env, const std::function<WaylandSeat()>& probe);

}  // namespace platform::device
