// The device: settings, the choice of back end, the screen and the presented frames.
// The back end is chosen by the setting first; without one, the first in the table that
// opens. All device state sits in one struct so that a test can start the device again.
#include "platform/device/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/clock.h"
#include "platform/core/notice.h"
#include "platform/core/settings.h"
#include "platform/device/backend.h"
#include "platform/session/session.h"
#include "platform/shell/shell.h"
#include "platform/win/internal.h"
#include "platform/win/win.h"

namespace platform::device {
namespace {

// The back ends by name, in the order they are tried when the setting names none.
struct BackendEntry {
    const char* name;
    std::unique_ptr<Backend> (*create)(const BackendOptions& options);
};
const BackendEntry kBackends[] = {{"window", &MakeWindowBackend}, {"headless", &MakeHeadlessBackend}};
// Opens wherever the program runs: the last resort.
const BackendEntry& kHeadless = kBackends[1];

const BackendEntry* FindBackend(const std::string& name) {
    for (const BackendEntry& entry : kBackends)
        if (name == entry.name) return &entry;
    return nullptr;
}

// Lock order inside the device: present, then the screen's mutex, then frame. present keeps one
// Present at a time and is never taken by the window system or the screen's users; frame guards
// the count and the copy for readers on other threads. last is written only with both present
// and frame held, so the back end reads it holding present alone.
struct DeviceState {
    std::unique_ptr<Backend> backend;
    const BackendEntry* entry = nullptr;  // the one started; a test's stand-in keeps it
    bool kiosk = false;
    std::mutex presentMutex;
    std::mutex frameMutex;
    unsigned frames = 0;
    Frame last;
};

DeviceState& D() {
    static DeviceState state;
    return state;
}

void PresentCallback() { Present(); }

// VAMORA_ROTATE in degrees clockwise, or nothing when it is not one the device can show.
std::optional<int> ParseRotation(const std::string& value) {
    for (int degrees : {0, 90, 180, 270})
        if (value == std::to_string(degrees)) return degrees;
    return std::nullopt;
}

int Rotation() { return ParseRotation(settings::Get("VAMORA_ROTATE").value_or("0")).value_or(0); }

std::unique_ptr<Backend> OpenBackend(bool kiosk, int& width, int& height, const BackendEntry*& opened) {
    BackendOptions options;
    options.frameDir = settings::Get("VAMORA_FRAME_DIR").value_or("");
    options.rotation = Rotation();
    // CheckSettings refused a name the table does not hold.
    const BackendEntry* wanted = FindBackend(settings::Get("VAMORA_BACKEND").value_or(""));
    opened = wanted ? wanted : &kBackends[0];
    auto backend = opened->create(options);
    if (backend->Open(kiosk, width, height)) return backend;
    // Asked for a window and none can be shown (headless always opens): a silent run would help
    // nobody, and a service manager restarts a program that ends.
    if (wanted) {
        notice::Say("VAMORA_BACKEND=" + std::string(wanted->name) +
                    ", but no window could be opened on the host display (" + std::string(WindowFailure()) +
                    "); stopping");
        // At once: nothing was shown yet, and what the host libraries started (SDL's video, D-Bus)
        // is better left to the process's end than unwound half-made.
        std::_Exit(1);
    }
    notice::Say("no host display could be opened; running headless (VAMORA_BACKEND=headless)");
    opened = &kHeadless;
    backend = kHeadless.create(options);
    backend->Open(kiosk, width, height);
    return backend;
}

// A value that is not understood stops the program here, before anything is shown.
void CheckSettings() {
    if (auto v = settings::Get("VAMORA_SCREEN"); v && !settings::Size("VAMORA_SCREEN"))
        notice::RefuseSetting("VAMORA_SCREEN", *v, "a screen size WxH with both from 1 to 16384, such as 480x640");
    if (auto v = settings::Get("VAMORA_BACKEND"); v && !FindBackend(*v)) {
        std::string names;
        for (const BackendEntry& entry : kBackends) names += (names.empty() ? "" : " or ") + std::string(entry.name);
        notice::RefuseSetting("VAMORA_BACKEND", *v, names.c_str());
    }
    if (auto v = settings::Get("VAMORA_ROTATE"); v && !ParseRotation(*v))
        notice::RefuseSetting("VAMORA_ROTATE", *v, "0, 90, 180 or 270 (degrees clockwise)");
    if (auto v = settings::Get("VAMORA_KIOSK"); v && !settings::IsFlag(*v))
        notice::RefuseSetting("VAMORA_KIOSK", *v, "1 or 0 (also on/off, yes/no, true/false)");
    if (auto v = settings::Get("VAMORA_SOUND"); v && !settings::IsFlag(*v))
        notice::RefuseSetting("VAMORA_SOUND", *v, "off or on (also 0/1, no/yes, false/true)");
    if (auto v = settings::Get("VAMORA_FRAME_DIR"); v && !settings::WritableFolder(*v))
        notice::RefuseSetting("VAMORA_FRAME_DIR", *v, "a folder that exists and can be written");
}

}  // namespace

void Start() {
    if (IsStarted()) Shutdown();
    DeviceState& d = D();
    CheckSettings();
    d.kiosk = settings::Flag("VAMORA_KIOSK");
    int width = 0;
    int height = 0;
    if (auto size = settings::Size("VAMORA_SCREEN")) {
        width = size->first;
        height = size->second;
    }
    detail::SetUiThreadId(GetCurrentThreadId());
    const BackendEntry* entry = nullptr;
    std::unique_ptr<Backend> backend = OpenBackend(d.kiosk, width, height, entry);
    {
        std::lock_guard presenting(d.presentMutex);
        d.backend = std::move(backend);
        d.entry = entry;
    }
    // A device that fell back to headless makes no sound either.
    session::SetHeadless(entry == &kHeadless);
    {
        std::lock_guard lock(d.frameMutex);
        d.frames = 0;
        d.last = Frame{};
    }
    ResetDesktop(width, height);
    shell::Start();
    SetPresentCallback(&PresentCallback);
}

void Shutdown() {
    DeviceState& d = D();
    session::End();
    SetPresentCallback(nullptr);
    std::lock_guard presenting(d.presentMutex);
    if (d.backend) d.backend->Close();
    d.backend.reset();
    d.entry = nullptr;
}

bool IsStarted() { return D().backend != nullptr; }
bool IsHeadless() { return IsStarted() && D().entry == &kHeadless; }
const char* BackendName() { return IsStarted() ? D().entry->name : ""; }

void SetHostKiosk(bool on) {
    DeviceState& d = D();
    if (d.backend && d.kiosk) d.backend->SetHostKiosk(on);
}

DeviceScreen& Screen() { return GetDeviceScreen(); }

// Short of memory a frame is left out, never the program ended; said once.
void NotEnoughMemoryToShow() {
    try {
        notice::Say("there is not enough memory to show a screen: it is shown when there is");
    } catch (const std::bad_alloc&) {
    }
}

void Present() {
    DeviceState& d = D();
    std::lock_guard presenting(d.presentMutex);
    if (!d.backend) return;
    try {
        {
            DeviceScreen& s = GetDeviceScreen();
            std::lock_guard screenLock(s.mutex);
            if (!s.changed.exchange(false)) return;
            std::lock_guard frameLock(d.frameMutex);
            d.last.width = s.width;
            d.last.height = s.height;
            try {
                ComposeScreenLocked(s, d.last.pixels);
            } catch (const std::bad_alloc&) {
                // Shown at the next present that has the memory.
                s.changed = true;
                throw;
            }
            ++d.frames;
        }
        // The screen is free again: a window call on another thread (the kiosk guard's watch
        // thread) must never wait for the host's present or a PNG encoder.
        d.backend->Present(d.last);
    } catch (const std::bad_alloc&) {
        NotEnoughMemoryToShow();
    }
}

std::unique_ptr<Backend> SwapBackend(std::unique_ptr<Backend> backend) {
    DeviceState& d = D();
    std::lock_guard presenting(d.presentMutex);
    std::swap(d.backend, backend);
    return backend;
}

void WaitForNextFrame() {
    DeviceState& d = D();
    int rate = 60;
    {
        std::lock_guard presenting(d.presentMutex);
        if (d.backend) rate = std::max(d.backend->RefreshRate(), 1);
    }
    // Frame k begins at k * 1000 / rate ms on the clock; wait for the first one after now.
    const std::uint64_t now = GetClock().NowMs();
    const std::uint64_t next = now * static_cast<std::uint64_t>(rate) / 1000 + 1;
    const std::uint64_t due = (next * 1000 + static_cast<std::uint64_t>(rate) - 1) / static_cast<std::uint64_t>(rate);
    ::Sleep(static_cast<DWORD>(due - now));
}

unsigned PresentedFrameCount() {
    DeviceState& d = D();
    std::lock_guard lock(d.frameMutex);
    return d.frames;
}

Frame LastPresentedFrame() {
    DeviceState& d = D();
    std::lock_guard lock(d.frameMutex);
    return d.last;
}

}  // namespace platform::device
