#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/trace.h"
#include "platform/shell/shell.h"
#include "tests/WindowsMobileLibraries/KelDeWindows/KioskWindows.h"

namespace {

using kiosktest::KioskWindows;
using kiosktest::Received;

// Trace lines of the whole process. It outlives the test: the watch thread writes its last line
// after the guard has let it go.
struct TraceLog {
    std::mutex mutex;
    std::vector<std::string> lines;
};
TraceLog& Log() {
    static TraceLog* log = new TraceLog;
    return *log;
}

class KelDeWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VAMORA_BACKEND", "headless", 1);
        platform::SetTraceSink([](const std::string& line) {
            std::lock_guard lock(Log().mutex);
            Log().lines.push_back(line);
        });
        m_clock = &platform::UseManualClock();
        m_windows = std::make_unique<KioskWindows>();
    }
    void TearDown() override {
        m_guard.reset();
        m_windows.reset();
    }

    void MakeGuard() {
        m_guard = std::make_unique<CKelDeWindows>(&m_windows->viewWnd);
        platform::PumpMessages();
        // Let the watch thread's first pass settle, so that each test starts from a covered screen.
        ASSERT_TRUE(AdvanceUntil([&] { return Covered() && GetForegroundWindow() == m_windows->frame; }, 600));
        m_windows->received.clear();
    }

    bool Covered() const {
        RECT r{};
        GetWindowRect(m_windows->frame, &r);
        return r.left == 0 && r.top == 0 && r.right == 480 && r.bottom == 640 &&
               !IsWindowVisible(platform::shell::TaskBarWindow());
    }

    bool Traced(const std::string& line) {
        std::lock_guard lock(Log().mutex);
        for (const std::string& l : Log().lines) {
            if (l == line) return true;
        }
        return false;
    }

    // Moves the clock in 10 ms steps, dispatching on the way. Before each look at the condition
    // it waits until the watch thread sleeps on the clock again, so that a pass the last step
    // woke has run to its end.
    bool AdvanceUntil(const std::function<bool()>& condition, DWORD maxMs) {
        for (DWORD advanced = 0;; advanced += 10) {
            EXPECT_TRUE(m_clock->WaitForSleepers(1, std::chrono::seconds(10))) << "the watch thread never slept";
            if (condition()) return true;
            if (advanced >= maxMs) return false;
            platform::RunFor(10);
        }
    }

    void Key(DWORD vk, bool down) {
        platform::DeliverKeyEvent(vk, down);
        platform::PumpMessages();
        platform::PumpMessages();
    }

    platform::ManualClock* m_clock = nullptr;
    std::unique_ptr<KioskWindows> m_windows;
    std::unique_ptr<CKelDeWindows> m_guard;
};

TEST_F(KelDeWindowsTest, ConstructorRecordsTheDeviceAndStartsWhatItOwns) {
    MakeGuard();
    EXPECT_EQ(m_guard->m_watchKey, 13);
    EXPECT_EQ(m_guard->m_holdLimit, 5);
    EXPECT_EQ(m_guard->m_repeatLimit, 2);
    EXPECT_EQ(CKelDeWindows::s_pGuard, m_guard.get());
    EXPECT_EQ(CKelDeWindows::GetScreenWidth(), 480);
    EXPECT_EQ(CKelDeWindows::GetScreenHeight(), 640);
    EXPECT_EQ(CKelDeWindows::GetDefaultFontName(), CString(_T("Tahoma")));
    EXPECT_TRUE(Traced("W,H = 480 640\n"));
    EXPECT_TRUE(Traced("CKelDeWindows::TimingThread starting...\n"));
    EXPECT_NE(m_guard->m_timerId, 0u);
}

TEST_F(KelDeWindowsTest, EveryKeyEventReachesTheViewOnlyAsAHardButtonReport) {
    MakeGuard();
    for (DWORD vk : {0x41u, 0x26u, 0x70u, 13u}) {
        SCOPED_TRACE(vk);
        m_windows->received.clear();
        Key(vk, true);
        Key(vk, false);
        EXPECT_FALSE(m_windows->AnyKeyMessage());
        const std::vector<Received> reports = m_windows->Of(WM_HARDBUTTON);
        ASSERT_EQ(reports.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(reports[i].hwnd, m_windows->view);
            EXPECT_EQ(reports[i].wParam, vk);
            EXPECT_EQ(reports[i].lParam, i == 0 ? 1 : 0);
        }
    }
}

TEST_F(KelDeWindowsTest, OddMessageNumbersCountAsKeyUp) {
    MakeGuard();
    struct Row {
        UINT message;
        LPARAM expected;
    };
    const Row rows[] = {{WM_KEYDOWN, 1}, {WM_KEYUP, 0}, {WM_SYSKEYDOWN, 1}, {WM_SYSKEYUP, 0}, {0x0103, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        m_windows->received.clear();
        KBDLLHOOKSTRUCT record{0x42, 0, 0, 0, 0};
        EXPECT_EQ(CKelDeWindows::KeyboardProc(HC_ACTION, row.message, reinterpret_cast<LPARAM>(&record)), 1);
        platform::PumpMessages();
        const std::vector<Received> reports = m_windows->Of(WM_HARDBUTTON);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].wParam, 0x42u);
        EXPECT_EQ(reports[0].lParam, row.expected);
    }
}

TEST_F(KelDeWindowsTest, HoldingTheWatchKeyRepeatsFromTheSecondTickAndClosesFromTheFifth) {
    MakeGuard();
    struct Row {
        const char* name;
        int downs;        // key-down events before the first tick; a held host key repeats its down
        int repeatsEach;  // further key-downs between ticks
    };
    const Row rows[] = {{"one press", 1, 0}, {"press with key repeats", 3, 0}, {"repeating all along", 3, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ticks count from the guard's construction, less than a period ago: each step of
        // 1000 ms from here passes exactly one tick.
        m_windows->received.clear();
        for (int i = 0; i < row.downs; ++i) Key(13, true);
        EXPECT_EQ(m_windows->Of(WM_HARDBUTTON).size(), static_cast<size_t>(row.downs));
        EXPECT_EQ(m_guard->m_heldTicks, 0);
        for (int tick = 1; tick <= 6; ++tick) {
            SCOPED_TRACE(tick);
            m_windows->received.clear();
            platform::RunFor(1000);
            for (int i = 0; i < row.repeatsEach; ++i) Key(13, true);
            EXPECT_EQ(m_guard->m_heldTicks, tick);
            EXPECT_EQ(m_windows->Of(WM_KEYHELD).size(), tick >= 2 ? 1u : 0u);
            const std::vector<Received> closes = m_windows->Of(WM_CLOSE);
            EXPECT_EQ(closes.size(), tick >= 5 ? 1u : 0u);
            for (const Received& r : closes) EXPECT_EQ(r.hwnd, m_windows->frame);
            for (const Received& r : m_windows->Of(WM_KEYHELD)) {
                EXPECT_EQ(r.hwnd, m_windows->view);
                EXPECT_EQ(r.wParam, 0u);
                EXPECT_EQ(r.lParam, 0);
            }
        }
        Key(13, false);
    }
}

TEST_F(KelDeWindowsTest, ReleasingTheWatchKeyBeforeTheFifthTickClosesNothing) {
    MakeGuard();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Key(13, true);
        platform::RunFor(4000);
        Key(13, false);
        EXPECT_EQ(m_guard->m_heldTicks, 0);
        EXPECT_FALSE(m_guard->m_keyHeld);
    }
    m_windows->received.clear();
    platform::RunFor(10000);
    EXPECT_TRUE(m_windows->Of(WM_CLOSE).empty());
    EXPECT_TRUE(m_windows->Of(WM_KEYHELD).empty());
}

TEST_F(KelDeWindowsTest, ATimerTickThatIsNotTheGuardsIsReportedAndIgnored) {
    MakeGuard();
    m_guard->m_keyHeld = true;
    m_guard->m_heldTicks = 7;
    const int failures = platform::AssertionFailures();
    CKelDeWindows::HoldTimerProc(nullptr, WM_TIMER, m_guard->m_timerId + 1000, 0);
    platform::PumpMessages();
    EXPECT_TRUE(Traced("Urk!\n"));
    EXPECT_EQ(platform::AssertionFailures(), failures + 1);
    EXPECT_EQ(m_guard->m_heldTicks, 7);
    EXPECT_TRUE(m_windows->Of(WM_CLOSE).empty());
}

TEST_F(KelDeWindowsTest, ReleasingAShellKeyCoversTheScreenAgainBeforeItIsReported) {
    MakeGuard();
    // With the companion in front and the view whole, the watch thread changes nothing, so what
    // changes here is the hook's doing.
    HWND companion = m_windows->MakeOther(u"Tulkaro");
    struct Row {
        DWORD vk;
        bool covers;
    };
    for (const Row& row : {Row{234, true}, Row{237, true}, Row{0x41, false}}) {
        SCOPED_TRACE(row.vk);
        const auto disturb = [&] {
            SetForegroundWindow(companion);
            ShowWindow(platform::shell::TaskBarWindow(), SW_SHOW);
            MoveWindow(m_windows->frame, 5, 5, 480, 640, FALSE);
            platform::PumpMessages();
        };
        const auto disturbed = [&] {
            RECT r{};
            GetWindowRect(m_windows->frame, &r);
            return GetForegroundWindow() == companion && IsWindowVisible(platform::shell::TaskBarWindow()) &&
                   CRect(r) == CRect(5, 5, 485, 645);
        };
        // A pass begun before the disturbance may still undo it; disturb until a whole pass keeps it.
        for (int attempt = 0; attempt < 5; ++attempt) {
            disturb();
            if (!AdvanceUntil([&] { return !disturbed(); }, 600)) break;
        }
        ASSERT_TRUE(disturbed());
        m_windows->received.clear();
        const DWORD released = GetTickCount();
        Key(row.vk, false);
        const std::vector<Received> reports = m_windows->Of(WM_HARDBUTTON);
        ASSERT_EQ(reports.size(), 1u);
        const Received& r = reports[0];
        EXPECT_EQ(r.wParam, row.vk);
        EXPECT_EQ(r.lParam, 0);
        if (row.covers) {
            EXPECT_GE(r.tick - released, 500u);
            EXPECT_FALSE(r.taskBarVisible);
            EXPECT_EQ(CRect(r.frameRect), CRect(0, 0, 480, 640));
            EXPECT_EQ(r.foreground, m_windows->frame);
        } else {
            EXPECT_EQ(r.tick, released);
            EXPECT_TRUE(r.taskBarVisible);
            EXPECT_EQ(CRect(r.frameRect), CRect(5, 5, 485, 645));
            EXPECT_EQ(r.foreground, companion);
        }
    }
}

TEST_F(KelDeWindowsTest, TheWatchThreadBringsTheProgramBackUnlessTheCompanionIsInFront) {
    struct Row {
        const char16_t* title;  // of another window brought in front; null: the program stays in front
        bool leftInFront;
        CRect frame;  // where the frame is put
    };
    // A shrunk frame makes every pass act, so one pass is seen whatever the title. A frame only
    // moved leaves the view's client size whole: only the foreground rule puts it back.
    const CRect shrunk(0, 0, 200, 300);
    const Row rows[] = {{u"Tulkaro", true, shrunk}, {u"tulkaro", false, shrunk},
                        {u"Tulkaro 2", false, shrunk}, {u"", false, shrunk},
                        {u"Notes", false, shrunk},     {nullptr, false, CRect(30, 40, 510, 680)}};
    MakeGuard();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title ? CString(row.title).ToUtf8() : std::string("(the program)"));
        HWND other = row.title ? m_windows->MakeOther(row.title) : nullptr;
        ShowWindow(platform::shell::TaskBarWindow(), SW_SHOW);
        MoveWindow(m_windows->frame, row.frame.left, row.frame.top, row.frame.Width(), row.frame.Height(), FALSE);
        platform::PumpMessages();
        ASSERT_EQ(GetForegroundWindow(), other ? other : m_windows->frame);
        if (row.leftInFront) {
            EXPECT_TRUE(AdvanceUntil([&] { return Covered(); }, 500));
            EXPECT_FALSE(AdvanceUntil([&] { return GetForegroundWindow() != other; }, 1000));
        } else {
            // A pass under way when the other window came may cover the screen without raising
            // the frame; the next pass raises it, within 500 ms of the disturbance.
            EXPECT_TRUE(AdvanceUntil([&] { return Covered() && GetForegroundWindow() == m_windows->frame; }, 500));
        }
        if (other) DestroyWindow(other);
        SetForegroundWindow(m_windows->frame);
        platform::PumpMessages();
    }
}

TEST_F(KelDeWindowsTest, NoForegroundWindowBringsTheProgramBack) {
    MakeGuard();
    HWND other = m_windows->MakeOther(u"Notes");
    ShowWindow(m_windows->frame, SW_HIDE);
    DestroyWindow(other);
    platform::PumpMessages();
    if (GetForegroundWindow() != nullptr) GTEST_SKIP() << "the desktop always names a foreground window";
    EXPECT_TRUE(AdvanceUntil([&] { return GetForegroundWindow() == m_windows->frame && Covered(); }, 500));
    EXPECT_TRUE(IsWindowVisible(m_windows->frame));
}

TEST_F(KelDeWindowsTest, AViewShrunkBelowTheScreenIsRestoredOnTheNextPass) {
    MakeGuard();
    // A pass already under way may undo the shrink at once; shrink until it is seen to hold.
    RECT client{};
    for (int attempt = 0; attempt < 50 && client.right != 300; ++attempt) {
        MoveWindow(m_windows->frame, 0, 0, 300, 200, FALSE);
        platform::PumpMessages();
        GetClientRect(m_windows->view, &client);
        if (client.right != 300) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(client.right, 300);
    EXPECT_TRUE(AdvanceUntil(
        [&] {
            platform::PumpMessages();
            RECT c{};
            GetClientRect(m_windows->view, &c);
            return c.right == 480 && c.bottom == 640;
        },
        500));
}

TEST_F(KelDeWindowsTest, SetFullScreenShowsAndCoversOrHidesTheFrame) {
    MakeGuard();
    m_guard->SetFullScreen(false);
    EXPECT_FALSE(IsWindowVisible(m_windows->frame));
    EXPECT_FALSE(IsWindowVisible(platform::shell::TaskBarWindow()));

    MoveWindow(m_windows->frame, 10, 10, 100, 100, FALSE);
    ShowWindow(platform::shell::TaskBarWindow(), SW_SHOW);
    ShowWindow(platform::shell::InputPanelButton(), SW_SHOW);
    m_guard->SetFullScreen(true);
    EXPECT_TRUE(IsWindowVisible(m_windows->frame));
    EXPECT_EQ(GetForegroundWindow(), m_windows->frame);
    EXPECT_TRUE(Covered());
    EXPECT_FALSE(IsWindowVisible(platform::shell::InputPanelButton()));
}

TEST_F(KelDeWindowsTest, DestructorStopsTheThreadMidPassAndLetsGoOfEverything) {
    MakeGuard();
    // Wake the watch thread into a pass with work to do and delete the guard at once.
    m_windows->MakeOther(u"Notes");
    platform::RunFor(500);
    m_guard.reset();
    // The thread has left its loop; its last line follows as soon as it is scheduled.
    bool exited = false;
    for (int i = 0; i < 5000 && !exited; ++i) {
        exited = Traced("CKelDeWindows::TimingThread exiting...\n");
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(exited);
    EXPECT_EQ(CKelDeWindows::s_pGuard, nullptr);

    HWND other = m_windows->MakeOther(u"Notes 2");
    SetFocus(other);
    m_windows->received.clear();
    Key(0x41, true);
    platform::RunFor(3000);
    EXPECT_EQ(GetForegroundWindow(), other);
    EXPECT_EQ(m_windows->Of(WM_KEYDOWN).size(), 1u);
    EXPECT_TRUE(m_windows->Of(WM_HARDBUTTON).empty());
    EXPECT_FALSE(Traced("Urk!\n"));
}

TEST(KelDeWindowsStatics, ScreenSizeWithoutAGuardIsTheSystemMetrics) {
    platform::ResetDesktop(320, 240);
    EXPECT_EQ(CKelDeWindows::GetScreenWidth(), 320);
    EXPECT_EQ(CKelDeWindows::GetScreenHeight(), 240);
    EXPECT_TRUE(CKelDeWindows::GetDefaultFontName().IsEmpty());
}

}  // namespace
