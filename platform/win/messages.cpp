// Message queues and loops: posted and sent messages, thread timers and window timers, WM_PAINT
// for invalidated windows, quit, and the pump helpers for tests and the device.
//
// A thread's queue is made the first time the thread (or a post to it) needs one. A loop takes,
// in this order: posted messages; WM_QUIT; the due timer that is most overdue; WM_PAINT for the
// bottom-most invalidated visible window of the thread. A timer that falls behind fires once
// and is next due one period after it fired, so a blocked loop never gets a burst of ticks.
// Periods below 10 ms are raised to 10 ms. Loops read the platform clock; waiting loops look at
// it again at least as often as the clock asks (Clock::IdlePollMs), so a manual clock moved by
// another thread is noticed.
//
// Not provided: message filtering (the window and range arguments of GetMessageW and
// PeekMessageW are ignored), character translation, waiting for a reply to a message sent to
// another thread (it is posted instead and 0 is returned).
#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/gdi/screen.h"
#include "platform/win/internal.h"
#include "platform/win/state.h"
#include "platform/win/win.h"

namespace {

std::atomic<DWORD> g_nextThreadId{1};
std::atomic<DWORD> g_uiThread{0};
std::atomic<void (*)()> g_present{nullptr};
std::mutex g_hostMutex;
platform::detail::HostLoop g_host;
UINT_PTR g_nextTimerId = 1;  // under the state lock; ids are never reused

constexpr std::uint32_t kMinTimerPeriodMs = 10;
constexpr std::uint32_t kHostWaitSliceMs = 10;

platform::detail::HostLoop Host() {
    std::lock_guard lock(g_hostMutex);
    return g_host;
}

bool IsUiThread() { return GetCurrentThreadId() == platform::detail::UiThreadId(); }

}  // namespace

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = g_nextThreadId.fetch_add(1);
    return id;
}

namespace platform::detail {

DWORD UiThreadId() { return g_uiThread.load(); }
void SetUiThreadId(DWORD threadId) { g_uiThread.store(threadId); }

void SetHostLoop(const HostLoop& loop) {
    std::lock_guard lock(g_hostMutex);
    g_host = loop;
}

void HoldHostKeyboard(bool on) {
    HostLoop host;
    {
        std::lock_guard lock(g_hostMutex);
        host = g_host;
    }
    if (host.holdKeyboard) host.holdKeyboard(on);
}

}  // namespace platform::detail

namespace platform::win {

Queue& QueueOf(State& s, DWORD thread) {
    auto& q = s.queues[thread];
    if (!q) {
        q = std::make_unique<Queue>();
        q->thread = thread;
    }
    if (thread == GetCurrentThreadId()) {
        DWORD none = 0;
        g_uiThread.compare_exchange_strong(none, thread);
    }
    return *q;
}

void Wake(State&, Queue& q) {
    q.cv.notify_all();
    if (q.thread == detail::UiThreadId()) {
        if (auto wake = Host().wake) wake();
    }
}

void WakeThread(State& s, DWORD thread) {
    auto it = s.queues.find(thread);
    if (it != s.queues.end()) Wake(s, *it->second);
}

void ClearMessagesLocked(State& s) {
    for (auto& [thread, q] : s.queues) {
        q->posted.clear();
        q->timers.clear();
        q->quit = false;
    }
}

namespace {

bool PostLocked(State& s, DWORD thread, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue& q = QueueOf(s, thread);
    q.posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}});
    Wake(s, q);
    return true;
}

// The next message for the queue's thread, if any. A timer taken with remove is rescheduled.
bool TakeNextLocked(State& s, Queue& q, MSG* msg, bool remove) {
    if (!q.posted.empty()) {
        *msg = q.posted.front();
        if (remove) q.posted.pop_front();
        return true;
    }
    const std::uint64_t now = platform::GetClock().NowMs();
    if (q.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, static_cast<DWORD>(now), POINT{0, 0}};
        if (remove) q.quit = false;
        return true;
    }
    Timer* due = nullptr;
    for (Timer& t : q.timers) {
        if (t.due <= now && (!due || t.due < due->due)) due = &t;
    }
    if (due) {
        *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now), POINT{0, 0}};
        if (remove) due->due = now + due->period;
        return true;
    }
    for (Window* w : PaintOrder(s)) {
        if (w->thread == q.thread && w->invalid && !w->destroying && IsVisibleLocked(s, *w)) {
            *msg = MSG{w->handle, WM_PAINT, 0, 0, static_cast<DWORD>(now), POINT{0, 0}};
            return true;
        }
    }
    return false;
}

bool Take(MSG* msg, bool remove) {
    if (IsUiThread()) {
        if (auto pump = Host().pump) pump();
    }
    State& s = S();
    bool found;
    {
        std::lock_guard lock(s.mutex);
        found = TakeNextLocked(s, QueueOf(s, GetCurrentThreadId()), msg, remove);
    }
    if (found && remove && msg->message == WM_PAINT) EraseBackground(msg->hwnd);
    return found;
}

// The end of a dispatch round: the screen is shown if it changed.
void EndRound() {
    if (!IsUiThread()) return;
    auto present = g_present.load();
    if (present && GetDeviceScreen().changed.load()) present();
}

void WaitForWork() {
    State& s = S();
    const detail::HostLoop host = Host();
    const bool hostWait = host.wait && IsUiThread();
    std::unique_lock lock(s.mutex);
    Queue& q = QueueOf(s, GetCurrentThreadId());
    MSG probe;
    if (TakeNextLocked(s, q, &probe, false)) return;
    std::uint64_t dueIn = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t now = platform::GetClock().NowMs();
    for (const Timer& t : q.timers) dueIn = std::min<std::uint64_t>(dueIn, t.due > now ? t.due - now : 0);
    std::uint32_t ms = platform::GetClock().IdlePollMs(dueIn);
    if (hostWait) {
        lock.unlock();
        host.wait(std::min(ms, kHostWaitSliceMs));
        return;
    }
    q.cv.wait_for(lock, std::chrono::milliseconds(ms));
}

}  // namespace
}  // namespace platform::win

using namespace platform::win;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!hwnd) return PostLocked(s, GetCurrentThreadId(), nullptr, message, wParam, lParam) ? TRUE : FALSE;
    Window* w = Find(s, hwnd);
    if (!w) return FALSE;
    return PostLocked(s, w->thread, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (threadId == 0 || threadId >= g_nextThreadId.load()) return FALSE;
    State& s = S();
    std::lock_guard lock(s.mutex);
    return PostLocked(s, threadId, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return 0;
        if (w->thread != GetCurrentThreadId()) {
            PostLocked(s, w->thread, hwnd, message, wParam, lParam);
            return 0;
        }
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Queue& q = QueueOf(s, GetCurrentThreadId());
    q.quit = true;
    q.quitCode = exitCode;
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
    if (!msg) return FALSE;
    for (;;) {
        if (Take(msg, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        EndRound();
        WaitForWork();
    }
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    if (!msg) return FALSE;
    return Take(msg, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (!msg->hwnd && msg->message == platform::detail::kMsgKeyEvent) {
        platform::detail::RunKeyEvent(static_cast<DWORD>(msg->wParam), msg->lParam != 0);
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam) {
        State& s = S();
        {
            // A timer killed after its tick was taken does not run any more.
            std::lock_guard lock(s.mutex);
            const Queue& q = QueueOf(s, GetCurrentThreadId());
            if (std::none_of(q.timers.begin(), q.timers.end(),
                             [&](const Timer& t) { return t.id == msg->wParam && t.hwnd == msg->hwnd; }))
                return 0;
        }
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    WNDPROC proc = nullptr;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        if (Window* w = Find(s, msg->hwnd)) proc = w->proc;
    }
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    DWORD thread = GetCurrentThreadId();
    if (hwnd) {
        Window* w = Find(s, hwnd);
        if (!w) return 0;
        thread = w->thread;
    } else {
        id = g_nextTimerId++;
    }
    Queue& q = QueueOf(s, thread);
    auto& timers = q.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                 timers.end());
    const std::uint32_t period = std::max<std::uint32_t>(elapseMs, kMinTimerPeriodMs);
    timers.push_back(Timer{id, hwnd, period, proc, platform::GetClock().NowMs() + period});
    Wake(s, q);
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    for (auto& [thread, q] : s.queues) {
        auto& timers = q->timers;
        auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it != timers.end()) {
            timers.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

namespace platform {

void SetPresentCallback(void (*present)()) { g_present.store(present); }

bool PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            EndRound();
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EndRound();
    return true;
}

std::size_t ArmedTimerCount() {
    win::State& s = win::S();
    std::lock_guard lock(s.mutex);
    std::size_t count = 0;
    for (const auto& [thread, queue] : s.queues) count += queue->timers.size();
    return count;
}

void RunFor(DWORD ms) {
    Clock& clock = GetClock();
    auto* manual = dynamic_cast<ManualClock*>(&clock);
    const std::uint64_t end = clock.NowMs() + ms;
    if (!PumpMessages()) return;
    if (!manual) {
        while (clock.NowMs() < end) {
            clock.SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - clock.NowMs(), 5)));
            if (!PumpMessages()) return;
        }
        return;
    }
    for (;;) {
        const std::uint64_t now = clock.NowMs();
        std::uint64_t next = end;
        {
            State& s = S();
            std::lock_guard lock(s.mutex);
            for (const Timer& t : QueueOf(s, GetCurrentThreadId()).timers) {
                if (t.due > now) next = std::min(next, t.due);
            }
        }
        if (next > now) manual->Advance(next - now);
        if (!PumpMessages() || next >= end) return;
    }
}

}  // namespace platform
