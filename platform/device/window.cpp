// The window back end: an SDL window on the host showing the device screen at the largest scale
// that fits the window's drawable size, turned as the screen is mounted, centred on a black
// margin (placement.h); a whole-number scale shows each device pixel as a square block, any
// other is filtered. Its events are pumped on the user-interface thread from inside the message
// loop: the left mouse button and touch become taps at the device pixel under them (nothing in a
// margin), host keys become key events (key repeat gives repeated downs), closing the window
// posts WM_CLOSE to the program's foreground window. Other threads wake the loop with an SDL
// user event.
//
// In kiosk mode, while the program's keyboard hook holds the keyboard, a close request from the
// host (a window manager's close button, Alt+F4) is refused as every key is: a kiosk that closed
// on it with exit code 0 would not be started again. SIGTERM still closes the program.
//
// Not provided: scaling controls, mouse moves, the right button, host clipboard.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/device/backend.h"
#include "platform/device/device.h"
#include "platform/device/placement.h"
#include "platform/device/wayland_seat.h"
#include "platform/session/session.h"
#include "platform/shell/shell.h"
#include "platform/win/internal.h"
#include "platform/win/win.h"

namespace platform::device {
namespace {

class WindowBackend;
WindowBackend* g_active = nullptr;  // used on the user-interface thread only
std::atomic<Uint32> g_wakeEvent{0};
std::atomic<bool> g_wakePending{false};

// The program's window that a host close asks to close: the foreground window, else the
// top-most visible top-level window that is not the shell's.
HWND CloseTarget() {
    if (HWND fg = GetForegroundWindow()) return fg;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h != shell::TaskBarWindow() && h != shell::InputPanelButton() && IsWindowVisible(h)) return h;
    }
    return nullptr;
}

// The program writes no file, but a GL driver keeps a shader cache under the home folder
// unless told not to. A value the user set is left as it is.
void KeepDriverCachesOff() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
    setenv("__GL_SHADER_DISK_CACHE", "0", 0);
}

class WindowBackend final : public Backend {
public:
    explicit WindowBackend(const BackendOptions& options) : m_rotation(options.rotation), m_frames(options.frameDir) {}

    bool Open(bool kiosk, int& width, int& height) override {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland)) {
            m_failure = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return false;
        }
        KeepDriverCachesOff();
        // A picture that changes at a tap needs no GPU: SDL's own renderer scales it into shared
        // memory that the display server reads. A GL renderer loads and starts the GL driver
        // first, most of the window's start where there is no GPU and only Mesa's software GL.
        // SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION set by the user still choose.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        const VideoEnvironment env = CurrentVideoEnvironment(kiosk);
        const VideoChoice video = ChooseVideoDriver(env, [] { return ProbeWaylandSeat(nullptr); });
        if (!video.note.empty()) notice::Say(video.note);
        if (!video.refusal.empty()) {
            m_failure = video.refusal;
            return false;
        }
        if (video.driver.empty()) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        else SDL_SetHint(SDL_HINT_VIDEODRIVER, video.driver.c_str());
        if (!session::StartSdl(SDL_INIT_VIDEO)) {
            m_failure = std::string("SDL cannot start its video: ") + SDL_GetError();
            return false;
        }
        m_videoUp = true;
        // When no host display answers, SDL settles for a driver that shows nothing (offscreen);
        // a window there would be a run without a screen.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver != "x11" && driver != "wayland") {
            m_failure = "the host display " + std::string(x11 && *x11 ? x11 : wayland) + " did not answer";
            Close();
            return false;
        }
        m_kiosk = kiosk;
        // The device screen keeps its own size on every output; only the window takes the
        // output's (in kiosk mode the whole display, which full screen alone cannot give a
        // window where no window manager runs).
        if (width <= 0 || height <= 0) {
            width = kDefaultScreenWidth;
            height = kDefaultScreenHeight;
        }
        POINT window = TurnedSize(width, height, m_rotation);
        SDL_DisplayMode mode;
        if (kiosk && SDL_GetDesktopDisplayMode(0, &mode) == 0) window = POINT{mode.w, mode.h};
        m_window = SDL_CreateWindow("Vamora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window.x, window.y,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
        if (m_window) m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (m_renderer) m_texture = MakeTexture(width, height);
        if (!m_texture) {
            m_failure = SDL_GetError();
            TRACE("Device: SDL window failed: %s\n", m_failure.c_str());
            Close();
            return false;
        }
        m_width = width;
        m_height = height;
        if (!g_wakeEvent.load()) g_wakeEvent = SDL_RegisterEvents(1);
        g_active = this;
        detail::HostLoop loop;
        loop.pump = &PumpEvents;
        loop.wait = &WaitEvents;
        loop.wake = &Wake;
        loop.holdKeyboard = &HoldKeyboard;
        detail::SetHostLoop(loop);
        detail::SetMessageBoxHandler(&ShowMessageBox);
        return true;
    }

    void Present(const Frame& frame) override {
        if (!m_renderer || frame.width <= 0 || frame.height <= 0) return;
        if (!m_texture || frame.width != m_width || frame.height != m_height) {
            // The screen took another size: a texture of the new size, placed as any other.
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture = MakeTexture(frame.width, frame.height);
            if (!m_texture) {
                m_width = 0;
                m_height = 0;
                TRACE("Device: no host texture of %dx%d: %s\n", frame.width, frame.height, SDL_GetError());
                return;
            }
        }
        m_width = frame.width;
        m_height = frame.height;
        const POINT turned = TurnedSize(frame.width, frame.height, m_rotation);
        if (m_rotation == 0) {
            SDL_UpdateTexture(m_texture, nullptr, frame.pixels.data(), frame.width * 4);
        } else {
            TurnPixels(frame.pixels.data(), frame.width, frame.height, m_rotation, m_turned);
            SDL_UpdateTexture(m_texture, nullptr, m_turned.data(), static_cast<int>(turned.x) * 4);
        }
        Draw();
        m_frames.Write(frame);
    }

    int RefreshRate() const override {
        SDL_DisplayMode mode;
        if (m_window && SDL_GetWindowDisplayMode(m_window, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
        return 60;
    }

    void SetHostKiosk(bool on) override {
        if (!m_window || !m_kiosk) return;
        m_keyboardHeld = on;
        if (on) {
            SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            SDL_SetWindowKeyboardGrab(m_window, SDL_TRUE);
        } else {
            SDL_SetWindowKeyboardGrab(m_window, SDL_FALSE);
        }
    }

    std::string Failure() const override {
        return "no window could be opened on the host display (" + (m_failure.empty() ? "no reason given" : m_failure) + ")";
    }
    std::string Missing() const override { return "no host display could be opened"; }

    void Close() override {
        if (g_active == this) {
            detail::SetHostLoop({});
            detail::SetMessageBoxHandler(nullptr);
            g_active = nullptr;
        }
        if (m_texture) SDL_DestroyTexture(m_texture);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_window) SDL_DestroyWindow(m_window);
        m_texture = nullptr;
        m_renderer = nullptr;
        m_window = nullptr;
        // Only what this back end started: quitting video also takes events down, from under the
        // sound player too. The last of the two to stop quits SDL entirely.
        if (m_videoUp) session::StopSdl(SDL_INIT_VIDEO);
        m_videoUp = false;
    }

private:
    // A texture of the turned screen.
    SDL_Texture* MakeTexture(int width, int height) {
        const POINT turned = TurnedSize(width, height, m_rotation);
        return SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(turned.x),
                                 static_cast<int>(turned.y));
    }

    // Places the texture on the output as it is now: the drawable follows a full-screen switch or a
    // resized window, so it is read at every draw.
    void Draw() {
        int w = 0;
        int h = 0;
        if (SDL_GetRendererOutputSize(m_renderer, &w, &h) != 0) SDL_GetWindowSize(m_window, &w, &h);
        m_placement = PlaceScreen(m_width, m_height, m_rotation, w, h);
        const RECT& d = m_placement.dest;
        SDL_SetTextureScaleMode(m_texture, m_placement.wholeScale ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
        SDL_RenderClear(m_renderer);
        const SDL_Rect dest{static_cast<int>(d.left), static_cast<int>(d.top), static_cast<int>(d.right - d.left),
                            static_cast<int>(d.bottom - d.top)};
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &dest);
        SDL_RenderPresent(m_renderer);
    }

    // A point in window coordinates to the device pixel under it. Where the drawable has more
    // pixels than the window has points (a high-density output), the point is scaled to it.
    std::optional<POINT> TapAt(double windowX, double windowY) const {
        int ww = 0;
        int wh = 0;
        int dw = 0;
        int dh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        if (SDL_GetRendererOutputSize(m_renderer, &dw, &dh) != 0 || ww <= 0 || wh <= 0) {
            dw = ww;
            dh = wh;
        }
        if (ww <= 0 || wh <= 0) return std::nullopt;
        return DevicePixelAt(m_placement, windowX * dw / ww, windowY * dh / wh);
    }

    static void HoldKeyboard(bool on) {
        if (g_active) g_active->SetHostKiosk(on);
    }

    static void PumpEvents() {
        g_wakePending = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (g_active) g_active->Handle(e);
        }
    }

    static void WaitEvents(std::uint32_t ms) { SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)); }

    static void Wake() {
        if (g_wakePending.exchange(true)) return;
        SDL_Event e{};
        e.type = g_wakeEvent.load();
        SDL_PushEvent(&e);
    }

    static int ShowMessageBox(const std::string& caption, const std::string& text) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(),
                                 g_active ? g_active->m_window : nullptr);
        return IDOK;
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; SDL's mouse copies of them are not taps again. A
            // mouse position names a whole window pixel: its middle is what lies under it.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                if (auto p = TapAt(e.button.x + 0.5, e.button.y + 0.5)) DeliverTap(*p);
            }
            break;
        case SDL_FINGERDOWN: {
            // Finger positions are fractions of the window.
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(m_window, &w, &h);
            if (auto p = TapAt(static_cast<double>(e.tfinger.x) * w, static_cast<double>(e.tfinger.y) * h)) DeliverTap(*p);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (DWORD vk = VirtualKeyFromHostKey(e.key.keysym.sym)) DeliverKeyEvent(vk, e.type == SDL_KEYDOWN);
            break;
        case SDL_QUIT:
            if (m_kiosk && m_keyboardHeld) {
                TRACE("Device: the host asked to close the window; refused in kiosk mode\n");
                break;
            }
            if (HWND target = CloseTarget()) PostMessageW(target, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                GetDeviceScreen().changed = true;
            break;
        default:
            break;
        }
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_width = 0;  // the device screen the texture holds, unturned
    int m_height = 0;
    int m_rotation = 0;
    Placement m_placement;  // where the last draw put it
    std::vector<std::uint32_t> m_turned;
    bool m_kiosk = false;
    bool m_keyboardHeld = false;  // kiosk mode with the program's keyboard hook installed
    bool m_videoUp = false;
    FrameWriter m_frames;
    std::string m_failure;  // why Open failed
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(const BackendOptions& options) {
    return std::make_unique<WindowBackend>(options);
}

DWORD VirtualKeyFromHostKey(int hostKey) {
    if (hostKey >= SDLK_a && hostKey <= SDLK_z) return static_cast<DWORD>('A' + (hostKey - SDLK_a));
    if (hostKey >= SDLK_0 && hostKey <= SDLK_9) return static_cast<DWORD>('0' + (hostKey - SDLK_0));
    switch (hostKey) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_SPACE: return 32;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_F9: return 0xEA;   // hardware button
    case SDLK_F10: return 0xED;  // hardware button
    case SDLK_F11: return 122;
    case SDLK_F12: return 123;
    default:
        if (hostKey >= SDLK_F1 && hostKey <= SDLK_F8) return static_cast<DWORD>(112 + (hostKey - SDLK_F1));
        return 0;
    }
}

}  // namespace platform::device
