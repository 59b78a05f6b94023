#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>

#include "platform/thread/afxthread.h"

namespace {

// Reports its thread id, then holds the thread (and so its object) until released. Shared, so
// that a thread still leaving the latch never outlives it.
struct Held {
    std::promise<DWORD> ran;
    std::latch release{1};
};

UINT HoldProc(LPVOID param) {
    std::shared_ptr<Held> held = *static_cast<std::shared_ptr<Held>*>(param);
    delete static_cast<std::shared_ptr<Held>*>(param);
    held->ran.set_value(static_cast<DWORD>(gettid()));
    held->release.wait();
    return 0;
}

CWinThread* StartHeld(const std::shared_ptr<Held>& held, int priority = THREAD_PRIORITY_NORMAL) {
    auto* param = new std::shared_ptr<Held>(held);
    CWinThread* thread = AfxBeginThread(HoldProc, param, priority);
    if (!thread) delete param;
    return thread;
}

std::atomic<int> g_calls{0};
UINT CountProc(LPVOID) {
    g_calls.fetch_add(1);
    return 0;
}

TEST(AfxBeginThread, RunsTheFunctionAtOnceOnAThreadOfItsOwn) {
    for (int priority : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_IDLE}) {
        SCOPED_TRACE(priority);
        auto held = std::make_shared<Held>();
        std::future<DWORD> ran = held->ran.get_future();
        CWinThread* thread = StartHeld(held, priority);
        ASSERT_NE(thread, nullptr);
        const DWORD id = ran.get();
        EXPECT_EQ(thread->m_nThreadID, id);
        EXPECT_NE(id, static_cast<DWORD>(gettid()));
        EXPECT_NE(thread->m_hThread, nullptr);
        EXPECT_EQ(thread->m_nPriority, priority);
        held->release.count_down();  // from here on the object is the thread's to delete
    }
}

TEST(AfxBeginThread, FailedStartsNeverCallTheFunction) {
    platform::thread::FailNextStarts(2);
    EXPECT_EQ(AfxBeginThread(CountProc, nullptr), nullptr);
    EXPECT_EQ(AfxBeginThread(CountProc, nullptr), nullptr);
    EXPECT_EQ(AfxBeginThread(CountProc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED), nullptr);
    EXPECT_EQ(g_calls.load(), 0);

    auto held = std::make_shared<Held>();
    std::future<DWORD> ran = held->ran.get_future();
    ASSERT_NE(StartHeld(held), nullptr);  // the third start works again
    ran.get();
    held->release.count_down();
}

}  // namespace
