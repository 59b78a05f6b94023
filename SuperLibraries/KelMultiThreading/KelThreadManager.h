// Starts worker threads, counts them, and at shutdown asks them to stop and waits until every
// counted worker has left its loop. A worker calls KeepRunning(false) at the top of each pass and
// leaves as soon as it returns false, without calling it again.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread/afxthread.h"

class CKelThreadManager {
public:
    CKelThreadManager();
    ~CKelThreadManager();

    void StartThread(AFX_THREADPROC function, LPVOID param, int priority);
    bool KeepRunning(bool stopNow);
    // Blocks until every counted thread has left its loop, then 50 ms more. No time limit.
    void StopMyThreads();

    // Shared with the workers without a lock: one indivisible word each.
    std::atomic<std::int32_t> m_threadCount;
    std::atomic<bool> m_stopRequested;
};
