/*
 * Starts each worker on a detached std::thread that takes over its CWinThread and deletes it when
 * the thread function returns. The caller blocks on a promise until the new thread has filled in
 * its id and handle. A test counter can make the next starts fail before any object is made.
 */
#include "platform/thread/afxthread.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/core/trace.h"

namespace {
std::atomic<int> g_failNextStarts{0};

bool TakeInjectedFailure() {
    int left = g_failNextStarts.load();
    // compare_exchange_weak reloads left when it fails, so two racing starts cannot both take the
    // last injected failure.
    while (left > 0) {
        if (g_failNextStarts.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}
}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT, DWORD createFlags, void*) {
    ASSERT(proc != nullptr);
    ASSERT(priority >= THREAD_PRIORITY_TIME_CRITICAL && priority <= THREAD_PRIORITY_IDLE);
    if (!proc || (createFlags & CREATE_SUSPENDED) || TakeInjectedFailure()) return nullptr;

    auto owned = std::make_unique<CWinThread>();
    CWinThread* thread = owned.get();
    thread->m_pfnThreadProc = proc;
    thread->m_pThreadParams = param;
    thread->m_nPriority = priority;
    // The id is known only inside the new thread; the caller waits for it, briefly, so that the
    // object it gets back is complete.
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    try {
        std::thread([thread, started = std::move(started)]() mutable {
            // From here the new thread owns the object; it is deleted when run returns.
            std::unique_ptr<CWinThread> self(thread);
            self->m_nThreadID = static_cast<DWORD>(gettid());
            self->m_hThread = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(self->m_nThreadID));
            const AFX_THREADPROC run = self->m_pfnThreadProc;
            LPVOID arg = self->m_pThreadParams;
            started.set_value();
            run(arg);
        }).detach();
    } catch (const std::system_error&) {
        // owned still holds the object here and frees it, and proc is never called.
        return nullptr;
    }
    owned.release();  // the thread owns it now
    ready.wait();
    return thread;
}

namespace platform::thread {
// Negative counts are stored as 0.
void FailNextStarts(int count) { g_failNextStarts.store(count > 0 ? count : 0); }
}  // namespace platform::thread
