// The window back end: an SDL window on the host showing the device screen pixel for pixel
// (a streaming texture, updated at each present). Its events are pumped on the user-interface
// thread from inside the message loop: the left mouse button and touch become taps, host keys
// become key events (key repeat gives repeated downs), closing the window posts WM_CLOSE to the
// program's foreground window. Other threads wake the loop with an SDL user event.
//
// A screen of another size than the window (the screen was resized after start) is scaled into
// it with its aspect kept.
//
// Not provided: scaling controls, mouse moves, the right button, host clipboard.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/device/backend.h"
#include "platform/device/device.h"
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

std::string g_failure;  // why the last Open failed; user-interface thread only

// The program writes no file, but a GL driver keeps a shader cache under the home folder
// unless told not to. A value the user set is left as it is.
void KeepDriverCachesOff() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 0);
    setenv("__GL_SHADER_DISK_CACHE", "0", 0);
}

class WindowBackend final : public Backend {
public:
    explicit WindowBackend(std::string frameDir) : m_frames(std::move(frameDir)) {}

    bool Open(bool kiosk, int& width, int& height) override {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland)) {
            g_failure = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return false;
        }
        KeepDriverCachesOff();
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        const VideoEnvironment env = CurrentVideoEnvironment(kiosk);
        const VideoChoice video = ChooseVideoDriver(env, [] { return ProbeWaylandSeat(nullptr); });
        if (!video.note.empty()) notice::Say(video.note);
        if (!video.refusal.empty()) {
            g_failure = video.refusal;
            return false;
        }
        if (video.driver.empty()) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        else SDL_SetHint(SDL_HINT_VIDEODRIVER, video.driver.c_str());
        if (!session::StartSdl(SDL_INIT_VIDEO)) {
            g_failure = std::string("SDL cannot start its video: ") + SDL_GetError();
            return false;
        }
        m_videoUp = true;
        // When no host display answers, SDL settles for a driver that shows nothing (offscreen);
        // a window there would be a run without a screen.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver != "x11" && driver != "wayland") {
            g_failure = "the host display " + std::string(x11 && *x11 ? x11 : wayland) + " did not answer";
            Close();
            return false;
        }
        m_kiosk = kiosk;
        if (width <= 0 || height <= 0) {
            SDL_DisplayMode mode;
            if (kiosk && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                width = mode.w;
                height = mode.h;
            } else {
                width = 480;
                height = 640;
            }
        }
        m_window = SDL_CreateWindow("Vamora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
        if (m_window) m_renderer = SDL_CreateRenderer(m_window, -1, 0);
        if (m_renderer) {
            SDL_RenderSetLogicalSize(m_renderer, width, height);
            m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        }
        if (!m_texture) {
            g_failure = SDL_GetError();
            TRACE("Device: SDL window failed: %s\n", g_failure.c_str());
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
            // The screen took another size: a texture of the new size, scaled into the window
            // (the renderer's logical size keeps the aspect and maps mouse input back).
            if (m_texture) SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                          frame.height);
            m_width = m_texture ? frame.width : 0;
            m_height = m_texture ? frame.height : 0;
            if (!m_texture) {
                TRACE("Device: no host texture of %dx%d: %s\n", frame.width, frame.height, SDL_GetError());
                return;
            }
            SDL_RenderSetLogicalSize(m_renderer, frame.width, frame.height);
        }
        SDL_UpdateTexture(m_texture, nullptr, frame.pixels.data(), frame.width * 4);
        SDL_RenderClear(m_renderer);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        SDL_RenderPresent(m_renderer);
        m_frames.Write(frame);
    }

    int RefreshRate() const override {
        SDL_DisplayMode mode;
        if (m_window && SDL_GetWindowDisplayMode(m_window, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
        return 60;
    }

    void SetHostKiosk(bool on) override {
        if (!m_window || !m_kiosk) return;
        if (on) {
            SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
            SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            SDL_SetWindowKeyboardGrab(m_window, SDL_TRUE);
        } else {
            SDL_SetWindowKeyboardGrab(m_window, SDL_FALSE);
        }
    }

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
            // Touches arrive as finger events; SDL's mouse copies of them are not taps again.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
                DeliverTap(POINT{e.button.x, e.button.y});
            break;
        case SDL_FINGERDOWN: {
            // Finger positions are fractions of the window; the screen may be scaled into it.
            int w = 0;
            int h = 0;
            SDL_GetWindowSize(m_window, &w, &h);
            float x = 0;
            float y = 0;
            SDL_RenderWindowToLogical(m_renderer, static_cast<int>(e.tfinger.x * static_cast<float>(w)),
                                      static_cast<int>(e.tfinger.y * static_cast<float>(h)), &x, &y);
            DeliverTap(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (DWORD vk = VirtualKeyFromHostKey(e.key.keysym.sym)) DeliverKeyEvent(vk, e.type == SDL_KEYDOWN);
            break;
        case SDL_QUIT:
            if (HWND target = CloseTarget()) PostMessageW(target, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) GetDeviceScreen().changed = true;
            break;
        default:
            break;
        }
    }

    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_kiosk = false;
    bool m_videoUp = false;
    FrameWriter m_frames;
};

}  // namespace

std::unique_ptr<Backend> MakeWindowBackend(std::string frameDir) {
    return std::make_unique<WindowBackend>(std::move(frameDir));
}

std::string WindowFailure() { return g_failure.empty() ? "no reason given" : g_failure; }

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
