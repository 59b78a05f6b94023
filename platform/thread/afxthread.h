// Worker threads of the framework: AfxBeginThread starts a function with one pointer argument
// on a real thread of its own, running at once.
//
// Priorities use the handheld's scale, 0 (time-critical) to 7 (idle), 3 being normal. They are
// recorded on the thread object and not applied: Linux gives ordinary processes no higher
// priorities, and the program's only worker runs at normal priority.
// Not provided: suspended starts (CREATE_SUSPENDED fails), chosen stack sizes (the argument is
// ignored), user-interface threads with message maps, exit codes, security attributes.
#pragma once

#include "platform/core/wintypes.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;
constexpr int THREAD_PRIORITY_NORMAL = 3;
constexpr int THREAD_PRIORITY_IDLE = 7;

constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

// The framework's thread object. It deletes itself when the thread function returns, so a
// caller may read it only while it knows the thread to be running.
class CWinThread {
public:
    virtual ~CWinThread() = default;

    HANDLE m_hThread = nullptr;  // non-null while the object exists; no calls take it
    DWORD m_nThreadID = 0;       // the Linux thread id (gettid)
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
    int m_nPriority = THREAD_PRIORITY_NORMAL;
};

// Returns nullptr when the thread cannot be started; the function is then never called.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0, void* security = nullptr);

namespace platform::thread {
// For tests: the next count starts fail as if the system had no threads left.
void FailNextStarts(int count);
}  // namespace platform::thread
