/*
 * Tests CKelThreadManager's thread counting and stop handshake against a manual clock, with trace
 * output captured by TraceLines. Workers run WorkerLoop, which polls KeepRunning(false) and counts
 * its passes until told to leave. The tests expect StopMyThreads to set m_stopRequested, wait for
 * the counted threads to go, and then spend a final 50 ms on the clock. Each KeepRunning that
 * answers false should lower m_threadCount and trace kStop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SuperLibraries/KelMultiThreading/KelThreadManager.h"
#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/thread/afxthread.h"

namespace {

// Each KeepRunning that answers false traces this line once, so the expected trace holds one copy
// per worker that left.
const std::string kStop = "========> Stop...\n";

class TraceLines {
public:
    TraceLines() {
        // The sink runs on whichever thread traces, workers included, so every push is taken under
        // m_mutex.
        platform::SetTraceSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    // The sink is reset to empty, so a later trace cannot reach the captured this of a destroyed
    // object.
    ~TraceLines() { platform::SetTraceSink({}); }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        // A copy is taken under the lock, so comparing it never races with a worker that is still
        // tracing.
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

std::string StopMine(int threads) {
    char text[64];
    // For example, 3 gives "========> StopMyThreads (3 threads)...\n"; 64 bytes hold the fixed
    // text and any int.
    std::snprintf(text, sizeof text, "========> StopMyThreads (%d threads)...\n", threads);
    return text;
}

struct Worker {
    CKelThreadManager* manager;
    std::atomic<int> passes{0};
};

// param is a Worker owned by the test and must outlive the thread. passes proves the loop has been
// entered at least once.
UINT WorkerLoop(LPVOID param) {
    auto* worker = static_cast<Worker*>(param);
    while (worker->manager->KeepRunning(false)) {
        worker->passes++;
        Sleep(10);  // waits for the test to move the manual clock
    }
    return 0;
}

TEST(CKelThreadManager, StopWithNoThreadReturnsAfterFiftyMilliseconds) {
    platform::ManualClock& clock = platform::UseManualClock();
    TraceLines traces;
    CKelThreadManager manager;
    const auto start = clock.NowMs();
    manager.StopMyThreads();
    // Exact equality shows that with no threads nothing is polled: only the final 50 ms pass.
    EXPECT_EQ(clock.NowMs() - start, 50u);
    EXPECT_TRUE(manager.m_stopRequested);
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{StopMine(0)});
}

TEST(CKelThreadManager, StopReturnsOnlyAfterEveryWorkerHasTracedItsStop) {
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        platform::ManualClock& clock = platform::UseManualClock();
        TraceLines traces;
        CKelThreadManager manager;
        // The vector is sized once and never grows, so the addresses handed to the threads stay
        // valid.
        std::vector<Worker> workers(static_cast<size_t>(count));
        for (Worker& worker : workers) {
            worker.manager = &manager;
            manager.StartThread(WorkerLoop, &worker, THREAD_PRIORITY_NORMAL);
        }
        EXPECT_EQ(manager.m_threadCount, count);
        // Each worker must be inside its loop before the stop, so that every one traces kStop.
        for (Worker& worker : workers) {
            while (worker.passes == 0) std::this_thread::yield();
        }
        const auto start = clock.NowMs();
        manager.StopMyThreads();
        EXPECT_GE(clock.NowMs() - start, 70u);  // at least one poll, then the 50 ms
        EXPECT_EQ(manager.m_threadCount, 0);
        std::vector<std::string> expected{StopMine(count)};
        // With count 3 this expects StopMine(3) followed by three kStop lines: the stop's own line
        // comes before any worker's.
        expected.insert(expected.end(), static_cast<size_t>(count), kStop);
        EXPECT_EQ(traces.Lines(), expected);
    }
}

TEST(CKelThreadManager, KeepRunningTrueUncountsWithoutAStopRequest) {
    TraceLines traces;
    CKelThreadManager manager;
    // No thread is really started; only the count is set.
    manager.m_threadCount = 2;  // as if two workers had been started
    EXPECT_TRUE(manager.KeepRunning(false));
    EXPECT_EQ(manager.m_threadCount, 2);
    // Leaving on its own answers false, counts 2 down to 1 and traces kStop, yet sets no stop
    // request.
    EXPECT_FALSE(manager.KeepRunning(true));
    EXPECT_EQ(manager.m_threadCount, 1);
    EXPECT_FALSE(manager.m_stopRequested);
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{kStop});
}

TEST(CKelThreadManager, EveryKeepRunningAfterStopReturnsFalseAndUncounts) {
    platform::UseManualClock();
    TraceLines traces;
    CKelThreadManager manager;
    manager.StopMyThreads();
    int expected = 0;
    // After a stop, every call answers false whatever stopNow is, and the count keeps falling
    // below zero: -1, -2, -3.
    for (bool stopNow : {false, true, false}) {
        SCOPED_TRACE(stopNow);
        EXPECT_FALSE(manager.KeepRunning(stopNow));
        EXPECT_EQ(manager.m_threadCount, --expected);
    }
}

TEST(CKelThreadManager, FailedStartIsNotCounted) {
    platform::ManualClock& clock = platform::UseManualClock();
    TraceLines traces;
    CKelThreadManager manager;
    Worker worker{&manager};
    const int assertions = platform::AssertionFailures();
    // Only the next start fails. The manager is expected to assert once and not count it, so the
    // stop waits just 50 ms and the worker never runs.
    platform::thread::FailNextStarts(1);
    manager.StartThread(WorkerLoop, &worker, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(manager.m_threadCount, 0);
    EXPECT_EQ(platform::AssertionFailures(), assertions + 1);
    const auto start = clock.NowMs();
    manager.StopMyThreads();
    EXPECT_EQ(clock.NowMs() - start, 50u);
    EXPECT_EQ(worker.passes, 0);
}

}  // namespace
