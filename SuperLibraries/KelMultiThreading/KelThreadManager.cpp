#include "SuperLibraries/KelMultiThreading/KelThreadManager.h"

#include "platform/core/clock.h"
#include "platform/core/trace.h"

CKelThreadManager::CKelThreadManager() : m_threadCount(0), m_stopRequested(false) {}

CKelThreadManager::~CKelThreadManager() {}

void CKelThreadManager::StartThread(AFX_THREADPROC function, LPVOID param, int priority) {
    CWinThread* thread = AfxBeginThread(function, param, priority, 0, 0, nullptr);
    // A thread that never started would never uncount itself, and StopMyThreads would wait
    // for ever.
    ASSERT(thread != nullptr);
    if (!thread) return;
    m_threadCount++;  // after the start: the new thread may already be running
}

bool CKelThreadManager::KeepRunning(bool stopNow) {
    const bool stop = m_stopRequested || stopNow;
    if (stop) {
        // Traced before uncounting, so that StopMyThreads, which waits for the count, returns
        // only after the line is out.
        TRACE("========> Stop...\n");
        m_threadCount--;
    }
    return !stop;
}

void CKelThreadManager::StopMyThreads() {
    TRACE("========> StopMyThreads (%d threads)...\n", static_cast<int>(m_threadCount));
    m_stopRequested = true;
    while (m_threadCount > 0) Sleep(20);
    Sleep(50);  // threads that have left their loop finish returning
}
