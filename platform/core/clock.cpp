/*
 * Provides the real clock, the manual test clock and the process-wide pointer that Sleep,
 * GetTickCount and _time64 read through GetClock. The real clock is installed on first use, and
 * UseManualClock replaces it. ManualClock keeps its time in an atomic and its sleepers' end times
 * in a multiset under one mutex. A non-driver sleeper adds its end and waits on m_advanced.
 * Advance moves time, drops every end it has reached and wakes the sleepers, and m_sleepersChanged
 * lets a test wait until workers are asleep again.
 */
#include "platform/core/clock.h"

#include <chrono>
#include <ctime>

namespace platform {
namespace {

class RealClock final : public Clock {
public:
    std::uint64_t NowMs() override {
        using namespace std::chrono;
        // steady_clock, so the scale does not jump when the wall-clock time is changed.
        return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::int64_t UnixSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
    std::uint32_t IdlePollMs(std::uint64_t dueInMs) override {
        // One idle wait lasts at most a second; a sooner due time is waited exactly, e.g. 250
        // gives 250 and 5000 gives 1000.
        return dueInMs > 1000 ? 1000u : static_cast<std::uint32_t>(dueInMs);
    }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

ManualClock::ManualClock(std::uint64_t startMs, std::int64_t unixStart)
    : m_now(startMs), m_start(startMs), m_unixStart(unixStart), m_driver(std::this_thread::get_id()) {}

void ManualClock::SleepMs(std::uint32_t ms) {
    if (std::this_thread::get_id() == m_driver) {
        Advance(ms);
        std::this_thread::yield();  // let threads whose sleep just ended run
        return;
    }
    std::unique_lock lock(m_mutex);
    const std::uint64_t end = m_now.load() + ms;
    // A zero sleep, or one whose end wraps past the top of the range, returns at once.
    if (end <= m_now.load()) return;
    // A multiset, since several sleepers can share one end.
    m_sleepEnds.insert(end);  // Advance takes it off the list when it reaches the end
    // Wakes WaitForSleepers, which counts the entries.
    m_sleepersChanged.notify_all();
    // The predicate is checked under the lock, so an Advance that happens between the insert and
    // the wait is not missed.
    m_advanced.wait(lock, [&] { return m_now.load() >= end; });
}

int ManualClock::SleepingThreads() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_sleepEnds.size());
}

bool ManualClock::WaitForSleepers(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_sleepersChanged.wait_for(lock, timeout, [&] { return static_cast<int>(m_sleepEnds.size()) >= count; });
}

std::int64_t ManualClock::UnixSeconds() {
    // Example: a clock started at 1,000,000 ms that now reads 1,002,500 ms gives unixStart plus 2.
    return m_unixStart.load() + static_cast<std::int64_t>((m_now.load() - m_start) / 1000);
}

void ManualClock::Advance(std::uint64_t ms) {
    {
        std::lock_guard lock(m_mutex);
        // Ends are erased under the same lock before anyone is woken, so SleepingThreads already
        // excludes these sleepers when Advance returns; upper_bound also takes ends equal to now.
        const std::uint64_t now = m_now.fetch_add(ms) + ms;
        m_sleepEnds.erase(m_sleepEnds.begin(), m_sleepEnds.upper_bound(now));
    }
    m_advanced.notify_all();
}

void ManualClock::SetUnixSeconds(std::int64_t seconds) {
    // Moves the stored start back by the time already elapsed, so UnixSeconds returns the given
    // seconds at once.
    m_unixStart.store(seconds - static_cast<std::int64_t>((m_now.load() - m_start) / 1000));
}

Clock& GetClock() {
    Clock* c = g_clock.load();
    if (!c) {
        static RealClock real;
        Clock* expected = nullptr;
        // The exchange succeeds only while the pointer is still null, so a clock installed in the
        // meantime by UseManualClock is kept, not overwritten.
        g_clock.compare_exchange_strong(expected, &real);
        c = g_clock.load();
    }
    return *c;
}

ManualClock& UseManualClock() {
    // Created once; later calls return the same clock and install it again.
    static ManualClock* manual = new ManualClock();  // threads may still sleep on it at exit
    g_clock.store(manual);
    return *manual;
}

}  // namespace platform

void Sleep(DWORD milliseconds) { platform::GetClock().SleepMs(milliseconds); }
DWORD GetTickCount() { return static_cast<DWORD>(platform::GetClock().NowMs()); }

__time64_t _time64(__time64_t* t) {
    const __time64_t now = platform::GetClock().UnixSeconds();
    if (t) *t = now;
    return now;
}
