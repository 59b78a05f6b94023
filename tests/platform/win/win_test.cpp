/*
 * Exercises the window layer through one recording window procedure: messages to windows of class
 * Rec are appended under a mutex to a global log, and each test drains that log with Take() and
 * compares it with the expected sequence. SetUp resets the desktop and registers the class before
 * every test, so each test starts with no windows and an empty log. The tests cover the order of
 * sent and posted messages, creation and destruction, painting, z-order, activation and focus, tap
 * hit-testing and geometry. They also cover calls from other threads, which are queued for the
 * owner's loop, and timers driven by a manual clock, whose ticks go to a second global list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/win/internal.h"
#include "platform/win/win.h"
#include "tests/support/ScreenPixels.h"

namespace {

// The thread field records which thread ran the procedure, but operator== ignores it, so expected
// rows put 0 there.
struct Record {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
    bool operator==(const Record& o) const {
        return hwnd == o.hwnd && message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// Guards both g_log and g_ticks, since window procedures and timer callbacks can run on threads
// other than the test's.
std::mutex g_mutex;
std::vector<Record> g_log;
// WM_CREATE returns this value; a test sets it to -1 to make creation fail and then puts it back
// to 0.
LRESULT g_createResult = 0;
std::vector<std::pair<UINT_PTR, DWORD>> g_ticks;  // timer id, thread
bool g_recordAll = false;  // off: only the messages a test asks about

// WM_ACTIVATE, WM_SETFOCUS and WM_KILLFOCUS are not in this list, so the focus test turns on
// g_recordAll to see them.
bool Interesting(UINT m) {
    return g_recordAll || m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY || m == WM_PAINT || m >= WM_USER ||
           m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_SIZE || m == WM_MOVE || m == WM_KEYDOWN || m == WM_CLOSE;
}

// Each message is logged before it is handled, so the log order is the dispatch order, including
// messages sent while another is being handled.
LRESULT CALLBACK_Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (Interesting(m)) {
        std::lock_guard lock(g_mutex);
        g_log.push_back({h, m, w, l, GetCurrentThreadId()});
    }
    if (m == WM_CREATE) return g_createResult;
    // The nonzero answer lets a test tell a direct send's result from the 0 returned when a send
    // is queued instead.
    if (m == WM_USER + 50) return 1234;
    return DefWindowProcW(h, m, w, l);
}

// Found by gtest to print a Record in failure messages, with the message number shown in hex.
void PrintTo(const Record& r, std::ostream* os) {
    *os << "{" << r.hwnd << ", 0x" << std::hex << r.message << std::dec << ", " << r.wParam << ", " << r.lParam << "}";
}

// The swap empties the log under the lock, so each call returns only what arrived since the
// previous one; tests also call it just to discard.
std::vector<Record> Take() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_log, {});
}

std::vector<UINT> Messages(const std::vector<Record>& log) {
    std::vector<UINT> out;
    for (const Record& r : log) out.push_back(r.message);
    return out;
}

// With noBackground set, a class's windows leave their area unfilled; the exposure test relies on
// the desktop showing through such a window.
void Register(LPCWSTR name, COLORREF background, bool noBackground = false) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CALLBACK_Record;
    wc.background = background;
    wc.noBackground = noBackground ? TRUE : FALSE;
    wc.lpszClassName = name;
    // Classes outlive a desktop reset: a name an earlier test of this process registered is kept.
    RegisterClassW(&wc);
}

// Top-level windows are popups and children are child windows, always visible, always of class
// Rec.
HWND Make(int x, int y, int w, int h, HWND parent = nullptr, LPCWSTR title = u"", DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, u"Rec", title, (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE, x, y, w, h, parent,
                           nullptr, GetModuleInstance(), nullptr);
}

class WinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop is 480 wide and 640 high, as the metrics test shows by reading the screen
        // size after a reset.
        platform::ResetDesktop(480, 640);
        Register(u"Rec", RGB(255, 0, 0));
        // Discards anything logged before this test began.
        Take();
        g_ticks.clear();
    }
};

// SendMessageW on the owning thread runs the procedure before returning, so its message leads the
// log. The posted ones wait in the queue until PumpMessages and keep their posting order.
TEST_F(WinTest, PostedMessagesArriveInOrderAndSentOnesAtOnce) {
    HWND w = Make(0, 0, 10, 10);
    Take();
    PostMessageW(w, WM_USER + 1, 1, 0);
    PostMessageW(w, WM_USER + 2, 2, 0);
    EXPECT_EQ(SendMessageW(w, WM_USER + 50, 3, 0), 1234);  // direct, before the posted ones
    PostMessageW(w, WM_USER + 3, 4, 0);
    ASSERT_TRUE(platform::PumpMessages());
    std::vector<Record> log = Take();
    // A visible new window may receive WM_PAINT during the pump; only the user messages are
    // compared.
    std::erase_if(log, [](const Record& r) { return r.message == WM_PAINT; });
    const std::vector<Record> expected = {{w, WM_USER + 50, 3, 0, 0},
                                          {w, WM_USER + 1, 1, 0, 0},
                                          {w, WM_USER + 2, 2, 0, 0},
                                          {w, WM_USER + 3, 4, 0, 0}};
    EXPECT_EQ(log, expected);
}

TEST_F(WinTest, CreateGetsItsParameterAndMinusOneFailsCreation) {
    int cookie = 0;
    HWND w = CreateWindowExW(0, u"Rec", u"t", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, &cookie);
    ASSERT_NE(w, nullptr);
    std::vector<Record> log = Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].message, WM_CREATE);
    // The creation parameter arrives as WM_CREATE's lParam itself, so it compares equal to the
    // cookie's address.
    EXPECT_EQ(log[0].lParam, reinterpret_cast<LPARAM>(&cookie));

    g_createResult = -1;
    EXPECT_EQ(CreateWindowExW(0, u"Rec", u"t", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr), nullptr);
    g_createResult = 0;
    // A failed creation still sends the destroy pair after WM_CREATE before CreateWindowExW
    // returns null.
    EXPECT_EQ(Messages(Take()), (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // An unregistered class name returns null.
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WinTest, DestroyReachesWindowThenChildrenAndCloseDestroys) {
    HWND parent = Make(0, 0, 100, 100);
    HWND child = Make(0, 0, 10, 10, parent);
    Take();
    SendMessageW(parent, WM_CLOSE, 0, 0);  // default processing destroys
    const std::vector<Record> log = Take();
    std::vector<std::pair<HWND, UINT>> seen;
    for (const Record& r : log) {
        if (r.message != WM_CLOSE) seen.emplace_back(r.hwnd, r.message);
    }
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    // A handle already destroyed makes DestroyWindow return FALSE.
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(WinTest, SeveralInvalidationsGiveOnePaintAfterPostedMessages) {
    HWND w = Make(0, 0, 50, 50);
    // Clears the paint that creation left pending, so only the invalidations below count.
    platform::PumpMessages();
    Take();
    InvalidateRect(w, nullptr, FALSE);
    InvalidateRect(w, nullptr, FALSE);
    PostMessageW(w, WM_USER + 7, 0, 0);
    CRect part(1, 1, 5, 5);
    InvalidateRect(w, part, FALSE);
    platform::PumpMessages();
    // Three invalidations, one of them partial, merge into a single WM_PAINT, which is dispatched
    // after the message posted between them.
    EXPECT_EQ(Messages(Take()), (std::vector<UINT>{WM_USER + 7, WM_PAINT}));
    platform::PumpMessages();
    // The second pump shows that the one paint left nothing invalid.
    EXPECT_TRUE(Take().empty());
}

TEST_F(WinTest, BeginPaintValidatesAndReportsTheUpdateRectangle) {
    HWND w = Make(0, 0, 50, 50);
    platform::PumpMessages();
    CRect part(2, 3, 10, 20);
    InvalidateRect(w, part, FALSE);
    CRect update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    // The update rectangle is exactly the invalidated rectangle, with no rounding or growth.
    EXPECT_EQ(update, part);
    PAINTSTRUCT ps{};
    EXPECT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(CRect(ps.rcPaint), part);
    // BeginPaint validates the window, so no update remains and the later pump dispatches no
    // WM_PAINT.
    EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
    EndPaint(w, &ps);
    Take();
    platform::PumpMessages();
    EXPECT_TRUE(Take().empty());
}

TEST_F(WinTest, ExposedWindowsAreFilledWithTheirBackgroundBottomToTop) {
    Register(u"Blue", RGB(0, 0, 255));
    Register(u"Bare", RGB(0, 255, 0), true);
    HWND lower = Make(10, 10, 40, 40);  // red, 10..50
    // The later-created upper window is above the lower one; together they cover 10 to 70,
    // overlapping on 30 to 50.
    HWND upper = CreateWindowExW(0, u"Blue", u"", WS_POPUP | WS_VISIBLE, 30, 30, 40, 40, nullptr, nullptr, nullptr, nullptr);
    HWND bare = CreateWindowExW(0, u"Bare", u"", WS_POPUP | WS_VISIBLE, 100, 100, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(upper && bare);
    platform::PumpMessages();
    InvalidateRect(lower, nullptr, TRUE);  // the lower window repaints; the upper one after it
    platform::PumpMessages();
    // The desktop colour is sampled at 400,400, where no window lies.
    const COLORREF desktop = testsupport::ScreenColor(400, 400);
    struct Row {
        int x, y;
        COLORREF color;
    };
    // The bare window paints nothing itself, so the desktop shows through it.
    const Row rows[] = {{15, 15, RGB(255, 0, 0)}, {35, 35, RGB(0, 0, 255)}, {65, 65, RGB(0, 0, 255)},
                        {5, 5, desktop}, {105, 105, desktop}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "at " << r.x << "," << r.y);
        EXPECT_EQ(testsupport::ScreenColor(r.x, r.y), r.color);
    }
}

TEST_F(WinTest, ZOrderForegroundAndTopmostBand) {
    HWND bar = Make(0, 0, 480, 26, nullptr, u"bar", WS_EX_TOPMOST);
    HWND a = Make(0, 0, 100, 100, nullptr, u"a");
    HWND b = Make(0, 0, 100, 100, nullptr, u"b");
    HWND c = Make(0, 0, 100, 100, nullptr, u"c");
    auto order = [] {
        std::vector<HWND> v;
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
        return v;
    };
    // The topmost window stays first, and the other top-level windows follow newest first.
    EXPECT_EQ(order(), (std::vector<HWND>{bar, c, b, a}));
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    // The foreground window rises to the top of the ordinary band but stays below the topmost bar,
    // and b, the oldest left, becomes last.
    EXPECT_EQ(order(), (std::vector<HWND>{bar, a, c, b}));
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    // The desktop window's top child is the same first window that a null parent gives.
    EXPECT_EQ(GetTopWindow(GetDesktopWindow()), bar);

    HWND child1 = Make(0, 0, 5, 5, a);
    HWND child2 = Make(0, 0, 5, 5, a);
    // Children are ordered like top-level windows: the newest comes first.
    EXPECT_EQ(GetTopWindow(a), child2);
    EXPECT_EQ(GetWindow(child2, GW_HWNDNEXT), child1);
    EXPECT_EQ(GetParent(child1), a);
    EXPECT_EQ(GetParent(a), nullptr);
    const unsigned before = platform::DesktopGeneration();
    SetForegroundWindow(a);  // nothing changes
    // Making the foreground window foreground again leaves the desktop generation counter
    // unchanged.
    EXPECT_EQ(platform::DesktopGeneration(), before);
    SetForegroundWindow(child1);  // its top-level window comes to the front
    EXPECT_EQ(GetForegroundWindow(), a);
}

// Drains the log and keeps only activation and focus messages; they appear only while g_recordAll
// is on.
std::vector<Record> FocusLog() {
    std::vector<Record> log = Take();
    std::erase_if(log, [](const Record& r) {
        return r.message != WM_ACTIVATE && r.message != WM_SETFOCUS && r.message != WM_KILLFOCUS;
    });
    return log;
}

TEST_F(WinTest, ActivationFocusesTheNewForegroundUnlessTheFocusIsInsideIt) {
    g_recordAll = true;
    HWND a = Make(0, 0, 100, 100, nullptr, u"a");
    HWND inA = Make(0, 0, 5, 5, a);
    HWND b = Make(0, 0, 100, 100, nullptr, u"b");
    Take();
    const auto lp = [](HWND h) { return reinterpret_cast<LPARAM>(h); };
    const auto wp = [](HWND h) { return reinterpret_cast<WPARAM>(h); };

    SetForegroundWindow(a);
    // The first activation has no previous window, so lParam is 0, and the focus comes from no
    // window, so WM_SETFOCUS has wParam 0.
    EXPECT_EQ(FocusLog(), (std::vector<Record>{{a, WM_ACTIVATE, WA_ACTIVE, 0, 0}, {a, WM_SETFOCUS, 0, 0, 0}}));
    SetFocus(inA);
    Take();
    SetForegroundWindow(inA);  // the same top-level window: no activation at all
    EXPECT_TRUE(FocusLog().empty());

    SetForegroundWindow(b);
    // Each activation message names the other window in lParam, and each focus message names the
    // other focus window in wParam. Deactivation comes before activation, and the focus leaves inA
    // only after both.
    EXPECT_EQ(FocusLog(), (std::vector<Record>{{a, WM_ACTIVATE, WA_INACTIVE, lp(b), 0},
                                               {b, WM_ACTIVATE, WA_ACTIVE, lp(a), 0},
                                               {inA, WM_KILLFOCUS, wp(b), 0, 0},
                                               {b, WM_SETFOCUS, wp(inA), 0, 0}}));
    SetFocus(inA);  // the focus already inside the window that comes to the front stays there
    Take();
    SetForegroundWindow(a);
    EXPECT_EQ(GetFocus(), inA);
    // Focus was already inside a, so only the two activation messages are sent and inA keeps the
    // focus.
    EXPECT_EQ(FocusLog(), (std::vector<Record>{{b, WM_ACTIVATE, WA_INACTIVE, lp(a), 0},
                                               {a, WM_ACTIVATE, WA_ACTIVE, lp(b), 0}}));
    // The flag is global, so it is turned off again for the tests that follow.
    g_recordAll = false;
}

TEST_F(WinTest, ActivationFromAnotherThreadFocusesOnTheOwnersLoopUnlessOvertaken) {
    HWND a = Make(0, 0, 100, 100, nullptr, u"a");
    HWND b = Make(0, 0, 100, 100, nullptr, u"b");
    SetForegroundWindow(a);
    ASSERT_EQ(GetFocus(), a);
    // The watch thread brings b to the front; its activation waits for this thread's loop.
    std::thread([&] { SetForegroundWindow(b); }).join();
    EXPECT_EQ(GetForegroundWindow(), b);
    // The foreground changes at once, but the focus moves only when the owning thread pumps its
    // queue.
    EXPECT_EQ(GetFocus(), a);
    platform::PumpMessages();
    EXPECT_EQ(GetFocus(), b);

    // An activation still in the queue when its window has lost the front again changes nothing.
    std::thread([&] { SetForegroundWindow(a); }).join();
    SetForegroundWindow(b);
    platform::PumpMessages();
    EXPECT_EQ(GetForegroundWindow(), b);
    // The queued activation of a runs after b is already in front again, so it moves neither the
    // foreground nor the focus.
    EXPECT_EQ(GetFocus(), b);
}

TEST_F(WinTest, TapsReachTheDeepestVisibleWindowUnderThePoint) {
    HWND frame = Make(10, 20, 200, 200);
    HWND view = Make(5, 5, 100, 100, frame);
    HWND hidden = CreateWindowExW(0, u"Rec", u"", WS_CHILD, 0, 0, 50, 50, view, nullptr, nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    platform::PumpMessages();
    Take();
    struct Row {
        POINT p;
        HWND expected;
    };
    // The frame covers screen 10..209 by 20..219 and the view 15..114 by 25..124, with right and
    // bottom edges outside. 115,125 misses the view and falls to the frame; the hidden child never
    // receives a tap.
    const Row rows[] = {{{15, 25}, view},   {{114, 124}, view},  {{115, 125}, frame},
                        {{209, 219}, frame}, {{210, 220}, nullptr}, {{5, 5}, nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "point " << r.p.x << "," << r.p.y);
        platform::DeliverTap(r.p);
        platform::PumpMessages();
        std::vector<Record> log = Take();
        std::erase_if(log, [](const Record& x) { return x.message != WM_LBUTTONDOWN; });
        if (!r.expected) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].hwnd, r.expected);
        }
    }
    CPoint pt(0, 0);
    ClientToScreen(view, &pt);
    // The view's client origin is its offset 5,5 added to the frame's position 10,20.
    EXPECT_EQ(pt, CPoint(15, 25));
    ScreenToClient(view, &pt);
    EXPECT_EQ(pt, CPoint(0, 0));

    platform::PumpMessages();
    Take();
    platform::DeliverTap(POINT{40, 60});
    platform::PumpMessages();
    std::vector<Record> log = Take();
    std::erase_if(log, [](const Record& r) { return r.message == WM_PAINT; });
    // A tap arrives as a button press with MK_LBUTTON and then a release with 0, both in client
    // coordinates: 40 - 15 = 25 and 60 - 25 = 35.
    const std::vector<Record> expected = {{view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 35), 0},
                                          {view, WM_LBUTTONUP, 0, MAKELPARAM(25, 35), 0}};
    EXPECT_EQ(log, expected);
}

TEST_F(WinTest, GeometryTitlesAndDeferredBatches) {
    HWND a = Make(0, 0, 10, 10, nullptr, u"Tulkaro");
    HWND b = Make(0, 0, 10, 10);
    WCHAR buf[16];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // A buffer of 4 holds three characters plus a terminator, and the call returns the 3
    // characters copied, not the full length of 7.
    EXPECT_EQ(GetWindowTextW(a, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"Tul");
    EXPECT_EQ(GetWindowTextLengthW(a), 7);
    SetWindowTextW(a, u"x");
    EXPECT_EQ(GetWindowTextW(a, buf, 16), 1);

    Take();
    EXPECT_TRUE(MoveWindow(a, 5, 6, 70, 80, FALSE));  // owning thread: sent at once
    // The move comes before the size; lParam holds the new position and then the new width and
    // height.
    EXPECT_EQ(Take(), (std::vector<Record>{{a, WM_MOVE, 0, MAKELPARAM(5, 6), 0}, {a, WM_SIZE, SIZE_RESTORED, MAKELPARAM(70, 80), 0}}));
    MoveWindow(a, 5, 6, 70, 80, FALSE);  // no change, no message
    EXPECT_TRUE(Take().empty());

    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, a, nullptr, 1, 2, 3, 4, SWP_NOZORDER);
    batch = DeferWindowPos(batch, b, nullptr, 7, 8, 10, 10, SWP_NOZORDER);
    // Neither window moves until EndDeferWindowPos applies the whole batch.
    EXPECT_TRUE(EndDeferWindowPos(batch));
    CRect ra, rb, rc;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    GetClientRect(a, &rc);
    // x 1, y 2, width 3, height 4 give the rectangle 1,2 to 4,6.
    EXPECT_EQ(ra, CRect(1, 2, 4, 6));
    EXPECT_EQ(rb, CRect(7, 8, 17, 18));
    // The client rectangle has the window's full size, so these windows have no border or caption
    // area.
    EXPECT_EQ(rc, CRect(0, 0, 3, 4));
    ShowWindow(a, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(a));
    // ShowWindow returns whether the window was visible before the call.
    EXPECT_TRUE(ShowWindow(b, SW_SHOWNORMAL));  // was visible
}

TEST_F(WinTest, SendToAnotherThreadIsPostedAndReturnsZero) {
    HWND w = Make(0, 0, 10, 10);
    platform::PumpMessages();
    Take();
    LRESULT fromOther = -5;
    std::thread([&] { fromOther = SendMessageW(w, WM_USER + 50, 9, 0); }).join();
    // A send from a thread that does not own the window does not wait for an answer; it returns 0
    // at once.
    EXPECT_EQ(fromOther, 0);
    EXPECT_TRUE(Take().empty());
    platform::PumpMessages();
    const std::vector<Record> log = Take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].message, WM_USER + 50u);
    // The message then runs on the owner's thread when it pumps.
    EXPECT_EQ(log[0].thread, GetCurrentThreadId());
}

TEST_F(WinTest, OwnersChangeSendsTheSizeAnotherThreadsChangeOnlyPosted) {
    HWND w = Make(0, 26, 480, 614);
    platform::PumpMessages();
    Take();
    std::thread([&] { MoveWindow(w, 0, 0, 480, 640, FALSE); }).join();
    // The other thread's move already changed the geometry, but the messages for it are only
    // queued.
    EXPECT_TRUE(Take().empty());  // posted, not yet seen
    // The owner puts the window where it already is: it hears of the new size before the call
    // returns, as a frame must to lay out its view.
    MoveWindow(w, 0, 0, 480, 640, FALSE);
    const std::vector<Record> sent = Take();
    // The owner has not yet been told of the size the other thread set, so a move to that same
    // place still sends one WM_SIZE. No WM_MOVE is sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(sent[0].lParam, MAKELPARAM(480, 640));
    MoveWindow(w, 0, 0, 480, 640, FALSE);
    EXPECT_TRUE(Take().empty());  // told once
}

TEST_F(WinTest, WindowCallsFromAnotherThreadCompleteWhileTheOwnerIsBlocked) {
    HWND frame = Make(0, 30, 100, 100, nullptr, u"Vamora");
    platform::PumpMessages();
    Take();
    // The owner thread is blocked in join() and pumps nothing meanwhile.
    std::thread watch([&] {
        ShowWindow(frame, SW_SHOWNORMAL);
        SetForegroundWindow(frame);
        MoveWindow(frame, 0, 0, 480, 640, FALSE);
        CRect client;
        GetClientRect(frame, &client);
        // Geometry changes made from the watch thread can be read back at once, before the owner
        // has pumped anything.
        EXPECT_EQ(client, CRect(0, 0, 480, 640));
        WCHAR title[32];
        // The foreground window is the frame, whose six-character title is counted.
        EXPECT_EQ(GetWindowTextW(GetForegroundWindow(), title, 32), 6);
        InvalidateRect(frame, nullptr, FALSE);
    });
    watch.join();
    EXPECT_TRUE(Take().empty());  // nothing ran on the watch thread
    platform::PumpMessages();
    std::vector<Record> log = Take();
    std::erase_if(log, [](const Record& r) { return r.message == WM_PAINT; });
    // Showing, activating and invalidating add nothing to this log once paints are removed; only
    // the move and size reach the procedure.
    EXPECT_EQ(log, (std::vector<Record>{{frame, WM_MOVE, 0, MAKELPARAM(0, 0), 0},
                                        {frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(480, 640), 0}}));
}

// ---- timers ----

void CALLBACK_Tick(HWND, UINT, UINT_PTR id, DWORD) {
    // Ticks may come from a worker thread, so the list is changed under the lock.
    std::lock_guard lock(g_mutex);
    g_ticks.emplace_back(id, GetCurrentThreadId());
}
std::size_t TickCount() {
    std::lock_guard lock(g_mutex);
    return g_ticks.size();
}

TEST_F(WinTest, ThreadTimersGetNewIdsAndFireEveryPeriodUntilKilled) {
    platform::ManualClock& clock = platform::UseManualClock();
    std::vector<UINT_PTR> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(SetTimer(nullptr, 0, 1000, CALLBACK_Tick));
    for (UINT_PTR id : ids) EXPECT_NE(id, 0u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_TRUE(KillTimer(nullptr, ids[1]));
    EXPECT_TRUE(KillTimer(nullptr, ids[2]));
    EXPECT_FALSE(KillTimer(nullptr, ids[2]));
    // The id argument of a thread timer is ignored, and a new id is larger than every id issued so
    // far.
    EXPECT_GT(SetTimer(nullptr, ids[0], 1000, CALLBACK_Tick), ids[2]);  // never reused; id argument ignored
    g_ticks.clear();
    // This kills the timer just set. The tick counts below require that timer to have id ids[2] +
    // 1, so that only ids[0] keeps ticking.
    KillTimer(nullptr, ids[2] + 1);

    struct Row {
        std::uint64_t advance;
        std::size_t ticks;
    };
    // One pending tick at most; the next one is due a period after the tick fired.
    const Row rows[] = {{999, 0}, {1, 1}, {5000, 2}, {999, 2}, {1, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "advance " << r.advance);
        clock.Advance(r.advance);
        platform::PumpMessages();
        EXPECT_EQ(TickCount(), r.ticks);
    }
    EXPECT_EQ(g_ticks.front().first, ids[0]);
    EXPECT_EQ(g_ticks.front().second, GetCurrentThreadId());
    KillTimer(nullptr, ids[0]);
    clock.Advance(5000);
    platform::PumpMessages();
    // A killed timer stays silent however far the clock moves.
    EXPECT_EQ(TickCount(), 3u);
}

// Holds the id of the latest timer the chain set, so the test can kill it afterwards.
UINT_PTR g_chainTimer = 0;
// Each tick kills its own timer and sets a fresh 1000 ms one, so only the chain of one-shot timers
// keeps the ticks coming.
void CALLBACK_Chain(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_chainTimer = SetTimer(nullptr, 0, 1000, CALLBACK_Chain);
    CALLBACK_Tick(nullptr, WM_TIMER, id, 0);
}

TEST_F(WinTest, RunForFiresEveryDueTimeOfPeriodicAndChainedTimers) {
    platform::UseManualClock();
    struct Row {
        const char* name;
        TIMERPROC proc;
    };
    const Row rows[] = {{"periodic", CALLBACK_Tick}, {"chain", CALLBACK_Chain}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_ticks.clear();
        const UINT_PTR id = SetTimer(nullptr, 0, 1000, r.proc);
        const DWORD start = GetTickCount();
        platform::RunFor(8000);
        // RunFor fires every due time within the 8000 ms, 1000 ms apart, both for a periodic timer
        // and for a chain of timers each set from the previous one's callback.
        EXPECT_EQ(TickCount(), 8u);
        // The manual clock moves by exactly the run length.
        EXPECT_EQ(GetTickCount() - start, 8000u);
        KillTimer(nullptr, id);
        KillTimer(nullptr, g_chainTimer);
    }
}

TEST_F(WinTest, TimerFiresOnTheLoopOfTheThreadThatSetIt) {
    platform::ManualClock& clock = platform::UseManualClock();
    std::atomic<DWORD> workerId{0};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        SetTimer(nullptr, 0, 100, CALLBACK_Tick);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    });
    while (!workerId.load()) std::this_thread::yield();
    // Advancing in 100 ms steps until a tick appears keeps the test from depending on when the
    // worker entered its loop.
    while (TickCount() == 0) {
        clock.Advance(100);  // the blocked loop notices the moved clock by itself
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (!PostThreadMessageW(workerId, WM_QUIT, 0, 0)) std::this_thread::yield();
    worker.join();
    std::lock_guard lock(g_mutex);
    // The tick ran on the worker thread that set the timer, not on the thread that moved the
    // clock.
    EXPECT_EQ(g_ticks.front().second, workerId.load());
    EXPECT_NE(g_ticks.front().second, GetCurrentThreadId());
}

TEST_F(WinTest, GetMessageBlocksUntilAPostFromAnotherThread) {
    HWND w = Make(0, 0, 10, 10);
    platform::PumpMessages();
    std::thread poster([&] { PostMessageW(w, WM_USER + 9, 0, 0); });
    MSG msg{};
    EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    poster.join();
    EXPECT_EQ(msg.message, WM_USER + 9u);
    PostQuitMessage(3);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    // PostQuitMessage makes GetMessageW return FALSE, with the exit code in wParam.
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WinTest, KeyEventMessageRunsTheKeyEventOnDispatch) {
    HWND w = Make(0, 0, 10, 10);
    SetFocus(w);
    platform::PumpMessages();
    Take();
    // A thread message with no window, carrying the key code in wParam.
    PostThreadMessageW(GetCurrentThreadId(), platform::detail::kMsgKeyEvent, 'A', 1);
    platform::PumpMessages();
    const std::vector<Record> log = Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, WM_KEYDOWN);
    // On dispatch it becomes exactly one WM_KEYDOWN for the focused window, with the same key
    // code.
    EXPECT_EQ(log[0].wParam, static_cast<WPARAM>('A'));
}

TEST_F(WinTest, MetricsColoursAndHeadlessMessageBox) {
    platform::ResetDesktop(320, 240);
    // A second reset inside the test changes the screen size the metrics report.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    EXPECT_EQ(COLOR_WINDOW, 0x40000005);  // the value the program passes on the handheld
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    // GetSysColor gives the same colour with the flag bit set in the index or with the plain
    // index.
    EXPECT_EQ(GetSysColor(5), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE & ~SYS_COLOR_INDEX_FLAG), RGB(192, 192, 192));
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"Couldn't intall hook...Terminating", u"Vamora", MB_OK), IDOK);
    // With no screen to show it on, the message box writes title and text to stderr and answers
    // IDOK.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox: Vamora: Couldn't intall hook...Terminating\n");
    EXPECT_NE(GetModuleInstance(), nullptr);
}

}  // namespace
