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

// The back ends by name, in the order they are tried when none is named: the last opens
// wherever the program runs.
struct BackendEntry {
    const char* name;
    std::unique_ptr<Backend> (*create)(const BackendOptions& options);
};
const BackendEntry kBackends[] = {{"window", &MakeWindowBackend}, {"headless", &MakeHeadlessBackend}};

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

std::unique_ptr<Backend> OpenBackend(const Options& o, int& width, int& height, const BackendEntry*& opened) {
    BackendOptions options;
    options.frameDir = o.frameDir;
    options.rotation = o.rotation;
    if (!o.backend.empty()) {
        opened = FindBackend(o.backend);
        if (!opened) {
            notice::Say("no back end is called " + o.backend + "; stopping");
            std::_Exit(2);
        }
        auto backend = opened->create(options);
        if (backend->Open(o.kiosk, width, height)) return backend;
        // Asked for this one and it cannot run here: a silent run would help nobody, and a
        // service manager restarts a program that ends.
        notice::Say("VAMORA_BACKEND=" + std::string(opened->name) + ", but " + backend->Failure() + "; stopping");
        // At once: nothing was shown yet, and what the host libraries started (SDL's video, D-Bus)
        // is better left to the process's end than unwound half-made.
        std::_Exit(1);
    }
    std::string missing;
    for (const BackendEntry& entry : kBackends) {
        auto backend = entry.create(options);
        if (backend->Open(o.kiosk, width, height)) {
            if (!missing.empty())
                notice::Say(missing + "; running " + entry.name + " (VAMORA_BACKEND=" + entry.name + ")");
            opened = &entry;
            return backend;
        }
        if (missing.empty()) missing = backend->Missing();
    }
    // The table's last opens everywhere.
    notice::Say(missing + "; stopping");
    std::_Exit(1);
}

}  // namespace

Options OptionsFromSettings() {
    // A value that is not understood stops the program here, before anything is shown.
    Options o;
    if (auto v = settings::Get("VAMORA_SCREEN")) {
        auto size = settings::Size("VAMORA_SCREEN");
        if (!size) notice::RefuseSetting("VAMORA_SCREEN", *v, "a screen size WxH with both from 1 to 16384, such as 480x640");
        o.width = size->first;
        o.height = size->second;
    }
    if (auto v = settings::Get("VAMORA_BACKEND")) {
        if (!FindBackend(*v)) {
            std::string names;
            for (const BackendEntry& entry : kBackends) names += (names.empty() ? "" : " or ") + std::string(entry.name);
            notice::RefuseSetting("VAMORA_BACKEND", *v, names.c_str());
        }
        o.backend = *v;
    }
    if (auto v = settings::Get("VAMORA_ROTATE")) {
        auto degrees = ParseRotation(*v);
        if (!degrees) notice::RefuseSetting("VAMORA_ROTATE", *v, "0, 90, 180 or 270 (degrees clockwise)");
        o.rotation = *degrees;
    }
    if (auto v = settings::Get("VAMORA_KIOSK"); v && !settings::IsFlag(*v))
        notice::RefuseSetting("VAMORA_KIOSK", *v, "1 or 0 (also on/off, yes/no, true/false)");
    o.kiosk = settings::Flag("VAMORA_KIOSK");
    if (auto v = settings::Get("VAMORA_SOUND")) {
        if (!settings::IsFlag(*v)) notice::RefuseSetting("VAMORA_SOUND", *v, "off or on (also 0/1, no/yes, false/true)");
        o.sound = settings::Flag("VAMORA_SOUND");
    }
    if (auto v = settings::Get("VAMORA_FRAME_DIR")) {
        if (!settings::WritableFolder(*v))
            notice::RefuseSetting("VAMORA_FRAME_DIR", *v, "a folder that exists and can be written");
        o.frameDir = *v;
    }
    return o;
}

Options Headless(int width, int height) {
    Options o;
    o.backend = "headless";
    o.width = width;
    o.height = height;
    return o;
}

void Start() { Start(OptionsFromSettings()); }

void Start(const Options& options) {
    if (IsStarted()) Shutdown();
    DeviceState& d = D();
    d.kiosk = options.kiosk;
    int width = options.width;
    int height = options.height;
    detail::SetUiThreadId(GetCurrentThreadId());
    const BackendEntry* entry = nullptr;
    std::unique_ptr<Backend> backend = OpenBackend(options, width, height, entry);
    {
        std::lock_guard presenting(d.presentMutex);
        d.backend = std::move(backend);
        d.entry = entry;
    }
    // A device that fell back to headless makes no sound either.
    session::SetHeadless(entry == FindBackend("headless"));
    session::SetSilent(!options.sound);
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
bool IsHeadless() { return IsStarted() && D().entry == FindBackend("headless"); }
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
