// The platform services under the kiosk guard: the run-time library registry, the low-level
// keyboard hook chain and the shell's full-screen call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/shell/shell.h"
#include "platform/win/internal.h"
#include "platform/win/win.h"

// The host the hook chain asks to hold the keyboard; this test stands in for the host back end.
namespace platform::device {
// Collects, in call order, every argument the hook chain passes to the host's holdKeyboard.
// Nothing in this file clears it, so each test's expectation sees everything recorded by the tests
// that ran before it.
std::vector<bool> g_hostKioskCalls;
}  // namespace platform::device

namespace {
// Runs during static initialization, before any test, so the recording holdKeyboard is already
// installed for every test in this binary. The bool exists only to make the lambda run.
const bool g_hostRegistered = [] {
    platform::detail::HostLoop host;
    host.holdKeyboard = [](bool on) { platform::device::g_hostKioskCalls.push_back(on); };
    platform::detail::SetHostLoop(host);
    return true;
}();
}  // namespace

namespace {

// Turns a function pointer into a FARPROC by way of a plain void() function pointer, so the tests
// can compare what GetProcAddressW returns with the address of the real entry.
template <typename F>
FARPROC AsFarProc(F* f) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

TEST(KioskModules, CoreLibraryIsFoundWhateverTheLetterCase) {
    struct Row {
        const char16_t* name;
        bool found;
    };
    // Any letter case of the full file name finds the library. The name without its extension, a
    // different library and the empty name all find nothing.
    const Row rows[] = {{u"coredll.dll", true}, {u"COREDLL.DLL", true}, {u"CoreDll.Dll", true},
                        {u"coredll", false},    {u"aygshell.dll", false}, {u"", false}};
    // Holds the first handle found. Every later successful load must return this same handle, so
    // names that differ only in letter case lead to one module.
    HMODULE first = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.name).ToUtf8());
        HMODULE module = LoadLibraryW(row.name);
        EXPECT_EQ(module != nullptr, row.found);
        if (!module) continue;
        if (!first) first = module;
        EXPECT_EQ(module, first);
        // Each successful load is paired with a free before the next row runs.
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST(KioskModules, CoreLibraryOffersTheHookEntriesByExactName) {
    HMODULE core = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(core, nullptr);
    struct Row {
        const char16_t* name;
        FARPROC expected;
    };
    // Names are matched exactly. A lower-case spelling or a name without the W suffix finds
    // nothing, and so does a name that the module does not offer.
    const Row rows[] = {{u"SetWindowsHookExW", AsFarProc(&SetWindowsHookExW)},
                        {u"CallNextHookEx", AsFarProc(&CallNextHookEx)},
                        {u"UnhookWindowsHookEx", AsFarProc(&UnhookWindowsHookEx)},
                        {u"setwindowshookexw", nullptr},
                        {u"SetWindowsHookEx", nullptr},
                        {u"PlaySoundW", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(CString(row.name).ToUtf8());
        EXPECT_EQ(GetProcAddressW(core, row.name), row.expected);
    }
    EXPECT_TRUE(FreeLibrary(core));
    // Freed for good: the handle leads nowhere any more.
    EXPECT_EQ(GetProcAddressW(core, u"SetWindowsHookExW"), nullptr);
    // Freeing the same handle a second time fails, and so does freeing an address that never was a
    // module handle.
    EXPECT_FALSE(FreeLibrary(core));
    int notAModule = 0;
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
}

TEST(KioskModules, TheSettingTakesTheHookEntriesAway) {
    // With this variable set, the library still loads but offers none of the three hook entries.
    // Nothing here unsets it, so it stays set for any test that runs after this one in the same
    // process.
    setenv("VAMORA_NO_HOOK_ENTRIES", "1", 1);
    HMODULE core = LoadLibraryW(u"coredll.dll");
    ASSERT_NE(core, nullptr);
    for (const char16_t* name : {u"SetWindowsHookExW", u"CallNextHookEx", u"UnhookWindowsHookEx"}) {
        SCOPED_TRACE(CString(name).ToUtf8());
        EXPECT_EQ(GetProcAddressW(core, name), nullptr);
    }
    FreeLibrary(core);
}

// ---- hook chain ----

struct Seen {
    // The N of the RecordingHook that ran, which tells the hooks apart in g_seen.
    int hook;
    int code;
    WPARAM message;
    KBDLLHOOKSTRUCT record;
    // The thread the hook ran on, compared with the thread that installed it.
    DWORD thread;
};
std::vector<Seen> g_seen;
// RecordingHook<N> returns g_results[N]. In the chain test, a nonzero value stops the chain and
// keeps the key from reaching the window.
LRESULT g_results[3] = {0, 0, 0};

template <int N>
LRESULT RecordingHook(int code, WPARAM wParam, LPARAM lParam) {
    // The record is copied so it can still be checked after the delivery has finished.
    g_seen.push_back({N, code, wParam, *reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam), GetCurrentThreadId()});
    return g_results[N];
}

struct KeyMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<KeyMessage> g_keys;

LRESULT KeyWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the four key messages are kept. Every message, kept or not, still goes on to
    // DefWindowProcW.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP)
        g_keys.push_back({hwnd, message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class KioskHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the manual clock the tick can be read before a delivery and then compared with the
        // time in the hook record.
        platform::UseManualClock();
        platform::ResetDesktop(480, 640);
        WNDCLASSW wc{};
        wc.lpfnWndProc = KeyWindowProc;
        wc.lpszClassName = u"KioskKeyWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"KioskKeyWindow", u"Keys", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        // Pumping here lets the messages from creation, activation and focus be handled, so later
        // keys go to m_window.
        platform::PumpMessages();
    }
    void Key(DWORD vk, bool down) {
        platform::DeliverKeyEvent(vk, down);
        // Pumping after the delivery lets the hooks and the window procedure run before Key
        // returns.
        platform::PumpMessages();
    }
    HWND m_window = nullptr;
};

TEST_F(KioskHookTest, OnlyTheLowLevelKeyboardHookIsOffered) {
    // These raw hook-type numbers are all refused with a null handle.
    for (int type : {2, 13, 14, 19, 21}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SetWindowsHookExW(type, RecordingHook<0>, nullptr, 0), nullptr);
    }
    // Even the low-level keyboard type is refused when no procedure is given.
    EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, nullptr, nullptr, 0), nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(reinterpret_cast<HHOOK>(0x1234)));
    // None of these failed calls asks the host to hold the keyboard.
    EXPECT_TRUE(platform::device::g_hostKioskCalls.empty());
}

TEST_F(KioskHookTest, UnhookedKeysBecomeKeyMessagesForTheFocusWindow) {
    Key(0x41, true);
    Key(0x41, false);
    ASSERT_EQ(g_keys.size(), 2u);
    EXPECT_EQ(g_keys[0].hwnd, m_window);
    EXPECT_EQ(g_keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(g_keys[0].wParam, 0x41u);
    // An lParam of 1 for key down means a repeat count of 1 in the low 16 bits, with no other bits
    // set.
    EXPECT_EQ(g_keys[0].lParam, 1);
    EXPECT_EQ(g_keys[1].message, WM_KEYUP);
    EXPECT_EQ(static_cast<DWORD>(g_keys[1].lParam) & 0xFFFFu, 1u);
    // Key up keeps the repeat count of 1 and sets bit 31, the transition-state bit of a key
    // message.
    EXPECT_NE(static_cast<DWORD>(g_keys[1].lParam) & 0x80000000u, 0u);
}

TEST_F(KioskHookTest, HooksRunNewestFirstOnTheInstallingThreadUntilOneConsumes) {
    HHOOK older = SetWindowsHookExW(WH_KEYBOARD_LL, RecordingHook<0>, nullptr, 0);
    HHOOK newer = SetWindowsHookExW(WH_KEYBOARD_LL, RecordingHook<1>, nullptr, 0);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    // Installing two hooks asks the host to hold the keyboard only once, when the first hook goes
    // in.
    EXPECT_EQ(platform::device::g_hostKioskCalls, std::vector<bool>{true});

    struct Row {
        LRESULT olderResult, newerResult;
        std::vector<int> called;
        bool reachesWindow;
    };
    // The newer hook runs first. Row {1, 0}: newer returns 0, so older runs too and returns 1,
    // giving {1, 0} and no window message. When newer returns 1, older never runs. Only when both
    // return 0 does the key reach the window.
    const Row rows[] = {{0, 0, {1, 0}, true}, {1, 0, {1, 0}, false}, {0, 1, {1}, false}, {1, 1, {1}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.olderResult << " " << row.newerResult);
        g_results[0] = row.olderResult;
        g_results[1] = row.newerResult;
        g_seen.clear();
        g_keys.clear();
        // Each record's time must equal this tick, which is read before the delivery.
        const DWORD now = GetTickCount();
        // Delivered from another thread: the chain still runs here, where the hooks were installed.
        std::thread([] { platform::DeliverKeyEvent(0x26, false); }).join();
        platform::PumpMessages();
        std::vector<int> called;
        for (const Seen& s : g_seen) {
            called.push_back(s.hook);
            EXPECT_EQ(s.code, HC_ACTION);
            EXPECT_EQ(s.message, WM_KEYUP);
            EXPECT_EQ(s.record.vkCode, 0x26u);
            // A key up sets LLKHF_UP; the key down checked further on has flags of 0.
            EXPECT_EQ(s.record.flags, LLKHF_UP);
            EXPECT_EQ(s.record.time, now);
            EXPECT_EQ(s.thread, GetCurrentThreadId());
        }
        EXPECT_EQ(called, row.called);
        EXPECT_EQ(g_keys.size(), row.reachesWindow ? 1u : 0u);
    }

    g_seen.clear();
    // g_results still hold the last row's values, both 1, so the chain stops at the newest hook.
    // Only the first call is checked.
    Key(0x26, true);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(g_seen[0].record.flags, 0u);

    // Called outside any delivery and with no record, it is expected to return 0.
    EXPECT_EQ(CallNextHookEx(newer, HC_ACTION, WM_KEYDOWN, 0), 0);
    EXPECT_TRUE(UnhookWindowsHookEx(newer));
    // Removing one of two hooks keeps the keyboard held.
    EXPECT_EQ(platform::device::g_hostKioskCalls, std::vector<bool>{true});
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    EXPECT_FALSE(UnhookWindowsHookEx(older));
    // Removing the last hook sends exactly one holdKeyboard(false). A failed second unhook sends
    // nothing more.
    EXPECT_EQ(platform::device::g_hostKioskCalls, (std::vector<bool>{true, false}));

    g_seen.clear();
    g_keys.clear();
    Key(0x26, true);
    EXPECT_TRUE(g_seen.empty());
    // With no hooks left, the key reaches the window again.
    EXPECT_EQ(g_keys.size(), 1u);
}

// ---- shell ----

TEST(KioskShell, FullScreenCallHidesAndShowsTheShellsWindows) {
    platform::ResetDesktop(480, 640);
    platform::shell::Start();
    HWND bar = platform::shell::TaskBarWindow();
    HWND sip = platform::shell::InputPanelButton();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(sip, nullptr);
    struct Row {
        DWORD state;
        bool barVisible, sipVisible;
    };
    // Each row starts from the state the row before it left. A window whose flags are absent from
    // a state keeps its visibility, so 0 leaves both shown, and a null window handle is accepted.
    const Row rows[] = {
        {SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON, false, false},
        {SHFS_SHOWTASKBAR, true, false},
        {SHFS_SHOWSIPBUTTON, true, true},
        {SHFS_HIDETASKBAR, false, true},
        {SHFS_HIDESIPBUTTON | SHFS_SHOWTASKBAR, true, false},
        {SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON, true, true},
        {0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(SHFullScreen(nullptr, row.state), TRUE);
        EXPECT_EQ(IsWindowVisible(bar) != FALSE, row.barVisible);
        EXPECT_EQ(IsWindowVisible(sip) != FALSE, row.sipVisible);
    }
}

}  // namespace
