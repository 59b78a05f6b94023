// The platform clock. Every timer, every Sleep and the tick count read this one clock, so a test
// can swap in a ManualClock and move time forward without waiting.
//
// ManualClock: time stands still until Advance(). A Sleep on the thread that installed the
// clock (the user-interface thread of a test) moves time forward by itself, since that thread is
// the one that drives time; a Sleep on any other thread waits until time has reached its end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/core/wintypes.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale.
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;
    // Seconds since 1 January 1970 UTC.
    virtual std::int64_t UnixSeconds() = 0;
    // Upper bound, in real milliseconds, for one idle wait of a message loop before it looks at
    // the clock again; a manual clock moves without notifying the loop.
    virtual std::uint32_t IdlePollMs(std::uint64_t dueInMs) = 0;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t startMs = 1'000'000, std::int64_t unixStart = 1'700'000'000);
    std::uint64_t NowMs() override { return m_now.load(); }
    void SleepMs(std::uint32_t ms) override;
    std::int64_t UnixSeconds() override;
    std::uint32_t IdlePollMs(std::uint64_t) override { return 2; }

    void Advance(std::uint64_t ms);
    void SetUnixSeconds(std::int64_t seconds);

    // Threads other than the driver that are asleep on this clock now. A sleep whose end an
    // Advance reached no longer counts from the moment Advance returns, so a test can wait for
    // a woken worker to go back to sleep (one pass of its loop done) instead of guessing.
    int SleepingThreads();
    // Waits, in real time up to timeout, until at least count threads sleep on the clock.
    bool WaitForSleepers(int count, std::chrono::milliseconds timeout);

private:
    std::atomic<std::uint64_t> m_now;
    std::uint64_t m_start;
    std::atomic<std::int64_t> m_unixStart;
    std::thread::id m_driver;
    std::mutex m_mutex;
    std::condition_variable m_advanced;
    std::condition_variable m_sleepersChanged;
    std::multiset<std::uint64_t> m_sleepEnds;  // ends of the sleeps still under way
};

Clock& GetClock();
// Installs a manual clock for the rest of the process and returns it. The calling thread
// becomes the one whose Sleep drives time.
ManualClock& UseManualClock();

}  // namespace platform

// The handheld's calls over the platform clock.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// The current time in whole seconds since 1 January 1970 UTC, from the platform clock (so a test
// sets it with ManualClock::SetUnixSeconds); also stored through t when t is not null.
using __time64_t = std::int64_t;
__time64_t _time64(__time64_t* t);
