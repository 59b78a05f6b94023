// The low-level keyboard hook chain and the road of a key event through it.
//
// A key event (DeliverKeyEvent, from any thread) is posted to the thread that installed the
// newest hook, or to the user-interface thread when there is none. There the hooks are called
// newest first with HC_ACTION and WM_KEYDOWN or WM_KEYUP; the device has no Alt key, so
// WM_SYSKEYDOWN and WM_SYSKEYUP are never produced. The first non-zero result consumes the
// event; an event no hook consumes is posted as WM_KEYDOWN/WM_KEYUP to the focus window, else to
// the foreground window.
//
// The platform walks the chain itself, so CallNextHookEx has nothing to call and answers 0 (a
// procedure that returns its result lets the walk go on). All hooks run on the thread of the
// newest one; the device runs one hook at a time. Only WH_KEYBOARD_LL hooks are provided.
//
// While any hook is installed the host back end is asked to keep its keyboard for the device
// (full screen, keyboard grabbed, when the kiosk setting is on); without a host there is no one
// to ask.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/clock.h"
#include "platform/win/internal.h"
#include "platform/win/win.h"


namespace {

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
    DWORD threadId;
};

struct HookChain {
    std::mutex mutex;
    std::vector<Hook> hooks;  // oldest first
    std::uintptr_t nextHandle = 1;
};

HookChain& Chain() {
    static HookChain chain;
    return chain;
}

void AskHostKiosk(bool on) { platform::detail::HoldHostKeyboard(on); }

}  // namespace

HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD) {
    if (type != WH_KEYBOARD_LL || !proc) return nullptr;
    HookChain& chain = Chain();
    HHOOK handle;
    bool first;
    {
        std::lock_guard lock(chain.mutex);
        handle = reinterpret_cast<HHOOK>(chain.nextHandle++);
        first = chain.hooks.empty();
        chain.hooks.push_back({handle, proc, GetCurrentThreadId()});
    }
    if (first) AskHostKiosk(true);
    return handle;
}

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

BOOL UnhookWindowsHookEx(HHOOK hook) {
    HookChain& chain = Chain();
    bool last;
    {
        std::lock_guard lock(chain.mutex);
        auto it = std::find_if(chain.hooks.begin(), chain.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it == chain.hooks.end()) return FALSE;
        chain.hooks.erase(it);
        last = chain.hooks.empty();
    }
    if (last) AskHostKiosk(false);
    return TRUE;
}

namespace platform {

void DeliverKeyEvent(DWORD vk, bool down) {
    DWORD thread = detail::UiThreadId();
    {
        HookChain& chain = Chain();
        std::lock_guard lock(chain.mutex);
        if (!chain.hooks.empty()) thread = chain.hooks.back().threadId;
    }
    PostThreadMessageW(thread, detail::kMsgKeyEvent, vk, down ? 1 : 0);
}

namespace detail {

void RunKeyEvent(DWORD vk, bool down) {
    KBDLLHOOKSTRUCT record{};
    record.vkCode = vk;
    record.flags = down ? 0 : LLKHF_UP;
    record.time = GetTickCount();
    const UINT message = down ? WM_KEYDOWN : WM_KEYUP;

    HookChain& chain = Chain();
    std::vector<Hook> snapshot;
    {
        std::lock_guard lock(chain.mutex);
        snapshot.assign(chain.hooks.rbegin(), chain.hooks.rend());
    }
    for (const Hook& hook : snapshot) {
        {
            // A procedure may have removed a later hook while it ran.
            std::lock_guard lock(chain.mutex);
            if (std::none_of(chain.hooks.begin(), chain.hooks.end(),
                             [&](const Hook& h) { return h.handle == hook.handle; }))
                continue;
        }
        if (hook.proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&record)) != 0) return;
    }

    HWND target = GetFocus();
    if (!target) target = GetForegroundWindow();
    if (!target) return;
    // Repeat count 1; a key-up also carries the previous state (down) and the transition bit.
    const LPARAM lParam = down ? 1 : static_cast<LPARAM>(1u | (1u << 30) | (1u << 31));
    PostMessageW(target, message, vk, lParam);
}

}  // namespace detail
}  // namespace platform
