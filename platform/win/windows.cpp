// Window classes, windows and the desktop: creation and destruction, z-order, geometry, titles,
// visibility, foreground and focus.
//
// Choices of this window system: a new window goes to the top of its siblings (top-level
// windows: to the top of their band, where WS_EX_TOPMOST windows form the upper band); the
// foreground window is only changed by SetForegroundWindow and is null after it is destroyed;
// focus changes only by SetFocus, which activation calls through default processing. A window with changed geometry or visibility repaints the
// uncovered area bottom to top. DestroyWindow works only on the owning thread: WM_DESTROY goes
// to the window and then to its children (parents first), WM_NCDESTROY to the children first
// and the window last.
#include <algorithm>
#include <functional>

#include "platform/core/trace.h"
#include "platform/gdi/screen.h"
#include "platform/win/internal.h"
#include "platform/win/state.h"
#include "platform/win/win.h"

namespace platform::win {

// Builds the state on first use; a function-local static is initialised once even when several
// threads call at the same time. The desktop takes the first handle, and because handles only grow
// by 4 (0x10000 for the desktop, then 0x10004 for the first window), a handle is not handed out
// twice.
State& S() {
    static State* state = [] {
        auto* st = new State();  // threads may still post to it while the process exits
        st->desktop.handle = reinterpret_cast<HWND>(st->nextHandle);
        st->nextHandle += 4;
        st->desktop.visible = true;
        st->desktop.rect = CRect(0, 0, st->screenWidth, st->screenHeight);
        // The device screen gets the state's size and the desktop colour before any window exists,
        // so the first expose paints over a known background.
        ResizeDeviceScreen(st->screenWidth, st->screenHeight);
        FillScreenRect(st->desktop.rect, kDesktopColor);
        return st;
    }();
    return *state;
}

// A window that is being destroyed is still found until its WM_NCDESTROY has returned and
// RemoveLocked erases it.
Window* Find(State& s, HWND hwnd) {
    if (!hwnd) return nullptr;
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

// Out may be the same object as a or b (callers write Intersect(r, r, x)), because the result is
// built in a temporary first. Example: (0,0,10,10) and (5,5,20,20) give (5,5,10,10); disjoint
// inputs give right < left, which is turned into an all-zero rectangle.
bool Intersect(CRect& out, const RECT& a, const RECT& b) {
    out = CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    if (out.IsRectEmpty()) {
        out.SetRectEmpty();
        return false;
    }
    return true;
}

// A window's client area is its whole rectangle, so each ancestor's top-left is the origin of its
// children. Example: a child at (5,5) in a parent at (10,20) lands at (15,25) on the screen.
CRect ScreenRect(State& s, const Window& w) {
    CRect r = w.rect;
    for (Window* p = Find(s, w.parent); p; p = Find(s, p->parent)) r.OffsetRect(p->rect.left, p->rect.top);
    return r;
}

// The result may be empty, for instance for a child placed wholly outside its parent. Callers test
// it with Intersect rather than trusting IsVisibleLocked alone.
CRect VisibleRect(State& s, const Window& w) {
    CRect r = ScreenRect(s, w);
    for (Window* p = Find(s, w.parent); p; p = Find(s, p->parent)) Intersect(r, r, ScreenRect(s, *p));
    Intersect(r, r, CRect(0, 0, s.screenWidth, s.screenHeight));
    return r;
}

// The walk ends at a top-level window, whose parent is null, so the desktop itself is never asked.
bool IsVisibleLocked(State& s, const Window& w) {
    for (const Window* p = &w; p; p = Find(s, p->parent)) {
        if (!p->visible) return false;
    }
    return true;
}

// Sibling lists are top first, so each one is walked from its end. Example: topLevel {A, B} with
// B's children {c1, c2} gives B, c2, c1, A. Hidden windows are included, and callers filter them
// out.
std::vector<Window*> PaintOrder(State& s) {
    std::vector<Window*> order;
    std::function<void(const std::vector<HWND>&)> walk = [&](const std::vector<HWND>& zTopFirst) {
        for (auto it = zTopFirst.rbegin(); it != zTopFirst.rend(); ++it) {
            if (Window* w = Find(s, *it)) {
                order.push_back(w);
                walk(w->children);
            }
        }
    };
    walk(s.topLevel);
    return order;
}

// The update area is a bounding box, not a region. Example: a pending (0,0,10,10) plus
// (20,20,30,30) becomes (0,0,30,30). The erase flag only accumulates here; EraseBackground and
// BeginPaint clear it. The owner's thread is woken so its loop notices the pending paint.
void InvalidateLocked(State& s, Window& w, const CRect& clientRect, bool erase) {
    CRect r;
    if (!Intersect(r, clientRect, CRect(0, 0, w.rect.Width(), w.rect.Height()))) return;
    if (w.invalid) {
        w.update = CRect(std::min(w.update.left, r.left), std::min(w.update.top, r.top), std::max(w.update.right, r.right),
                         std::max(w.update.bottom, r.bottom));
    } else {
        w.update = r;
        w.invalid = true;
    }
    w.erase = w.erase || erase;
    WakeThread(s, w.thread);
}

// Every window after w in paint order counts as above it: its own children, the subtrees of the
// siblings above it, and every higher top-level window. Each of them is asked to erase, so its
// background is filled again after w has painted over it.
void InvalidateAboveLocked(State& s, const Window& w, const CRect& screenRect) {
    bool above = false;
    for (Window* other : PaintOrder(s)) {
        if (other == &w) {
            above = true;
            continue;
        }
        if (!above || !IsVisibleLocked(s, *other)) continue;
        CRect hit;
        if (!Intersect(hit, screenRect, VisibleRect(s, *other))) continue;
        const CRect sr = ScreenRect(s, *other);
        hit.OffsetRect(-sr.left, -sr.top);
        InvalidateLocked(s, *other, hit, true);
    }
}

// The desktop colour is put on the screen at once; every visible window over the area, bottom to
// top, then gets an erasing invalidation. The windows repaint later on their own threads, in the
// order their loops run.
void ExposeLocked(State& s, const CRect& screenRect) {
    CRect area;
    if (!Intersect(area, screenRect, CRect(0, 0, s.screenWidth, s.screenHeight))) return;
    FillScreenRect(area, kDesktopColor);
    for (Window* w : PaintOrder(s)) {
        if (!IsVisibleLocked(s, *w)) continue;
        CRect hit;
        if (!Intersect(hit, area, VisibleRect(s, *w))) continue;
        const CRect sr = ScreenRect(s, *w);
        hit.OffsetRect(-sr.left, -sr.top);
        InvalidateLocked(s, *w, hit, true);
    }
}

namespace {

// How a change of position, size, z-order or visibility is asked for (the handheld's SetWindowPos
// flags); ShowWindow, MoveWindow and deferred batches all come here.
constexpr UINT kNoSize = 0x0001;
constexpr UINT kNoMove = 0x0002;
constexpr UINT kNoZOrder = SWP_NOZORDER;
constexpr UINT kNoRedraw = 0x0008;
// ShowWindow passes exactly one of these two. SetPosLocked tests show before hide.
constexpr UINT kShow = 0x0040;
constexpr UINT kHide = 0x0080;

// The returned list is the live one, so callers that change it change the real z-order.
std::vector<HWND>& SiblingsOf(State& s, const Window& w) {
    if (Window* p = Find(s, w.parent)) return p->children;
    return s.topLevel;
}

// Only a top-level window forms the upper band; a child carrying WS_EX_TOPMOST is ordered like any
// other child.
bool IsTopmost(const Window& w) { return !w.parent && (w.exStyle & WS_EX_TOPMOST); }

// Puts the window at the top of its siblings (of its band, for top-level windows).
void RaiseLocked(State& s, Window& w) {
    // The handle is removed before the new place is chosen, so a window already at the top is put
    // back where it was. Example: topLevel {T (topmost), A, B}; raising B skips past T and gives
    // {T, B, A}.
    std::vector<HWND>& sibs = SiblingsOf(s, w);
    sibs.erase(std::remove(sibs.begin(), sibs.end(), w.handle), sibs.end());
    auto pos = sibs.begin();
    if (!w.parent && !IsTopmost(w)) {
        while (pos != sibs.end()) {
            Window* o = Find(s, *pos);
            if (!o || !IsTopmost(*o)) break;
            ++pos;
        }
    }
    sibs.insert(pos, w.handle);
}

// The handle is looked up again after the erase, because erasing invalidates the first iterator.
// Inserting at it + 1 puts the window just below after, since the lists are top first.
void PlaceAfterLocked(State& s, Window& w, HWND after) {
    std::vector<HWND>& sibs = SiblingsOf(s, w);
    auto it = std::find(sibs.begin(), sibs.end(), after);
    if (it == sibs.end() || after == w.handle) return;
    sibs.erase(std::remove(sibs.begin(), sibs.end(), w.handle), sibs.end());
    it = std::find(sibs.begin(), sibs.end(), after);
    sibs.insert(it + 1, w.handle);
}

// Only changes to top-level windows are counted; moving a child inside its frame leaves
// DesktopGeneration alone.
void Bump(State& s, const Window& w) {
    if (!w.parent) ++s.generation;
}

bool IsOwnThread(const Window& w) { return w.thread == GetCurrentThreadId(); }

// The procedure is copied under the lock and called without it. That lets it call back into this
// API, which takes the same mutex. A window that is already gone gives 0.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        State& s = S();
        std::lock_guard lock(s.mutex);
        if (Window* w = Find(s, hwnd)) proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Pre-order, with each level's children top first. DestroyWindow sends WM_DESTROY in this order
// and WM_NCDESTROY in reverse.
void CollectSubtree(State& s, HWND hwnd, std::vector<HWND>& preOrder) {
    Window* w = Find(s, hwnd);
    if (!w) return;
    preOrder.push_back(hwnd);
    for (HWND c : w->children) CollectSubtree(s, c, preOrder);
}

// Called children first, so the parent is still there when SiblingsOf looks for it. The window's
// timers are dropped from every queue, whichever thread armed them. Erasing the map entry frees
// the Window, so no pointer to it may be held past this call.
void RemoveLocked(State& s, HWND hwnd) {
    Window* w = Find(s, hwnd);
    if (!w) return;
    std::vector<HWND>& sibs = SiblingsOf(s, *w);
    sibs.erase(std::remove(sibs.begin(), sibs.end(), hwnd), sibs.end());
    if (s.foreground == hwnd) s.foreground = nullptr;
    if (s.focus == hwnd) s.focus = nullptr;
    for (auto& [thread, q] : s.queues) {
        auto& t = q->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
    }
    s.windows.erase(hwnd);
}

// Records what SetPosLocked actually changed, so that NotifyChange can send the messages after the
// lock has been released.
struct Change {
    bool moved = false;
    bool sized = false;
    bool zChanged = false;
    bool shown = false;
    bool hidden = false;
};

// Applies a position change under the lock; the caller notifies afterwards.
Change SetPosLocked(State& s, Window& w, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Change c;
    // The old visible area is kept so it can be exposed afterwards: the desktop and the windows
    // under it show through where the window no longer is.
    const bool wasVisible = IsVisibleLocked(s, w);
    const CRect before = wasVisible ? VisibleRect(s, w) : CRect();
    CRect r = w.rect;
    // A move to the same position does not count as a move, so it sends no WM_MOVE.
    if (!(flags & kNoMove) && (x != r.left || y != r.top)) {
        r = CRect(CPoint(x, y), r.Size());
        c.moved = true;
    }
    if (!(flags & kNoSize)) {
        // Negative sizes are clamped, so a window's rectangle never has right < left.
        cx = std::max(cx, 0);
        cy = std::max(cy, 0);
        if (cx != r.Width() || cy != r.Height()) {
            r = CRect(r.TopLeft(), CSize(cx, cy));
            c.sized = true;
        }
    }
    w.rect = r;
    if (!(flags & kNoZOrder)) {
        // Taking a copy before the change lets the compare after it find whether anything really
        // moved. Raising the window that is already on top gives zChanged false and no repaint.
        std::vector<HWND> old = SiblingsOf(s, w);
        if (after) PlaceAfterLocked(s, w, after);
        else RaiseLocked(s, w);
        c.zChanged = old != SiblingsOf(s, w);
    }
    if ((flags & kShow) && !w.visible) {
        w.visible = true;
        c.shown = true;
    }
    if ((flags & kHide) && w.visible) {
        w.visible = false;
        c.hidden = true;
    }
    const bool nowVisible = IsVisibleLocked(s, w);
    // When nothing changed there is no generation bump, no expose and no invalidation.
    if (c.moved || c.sized || c.zChanged || c.shown || c.hidden) {
        Bump(s, w);
        // The old area is exposed even when the window stays put and only its z-order changed.
        // That exposure also invalidates the window itself where it still overlaps.
        if (wasVisible) ExposeLocked(s, before);
        if (nowVisible) {
            const CRect now = VisibleRect(s, w);
            // kNoRedraw holds back only the repaint of a plain move or resize. Showing and z-order
            // changes always repaint, and the old area is exposed either way.
            if (!(flags & kNoRedraw) || c.shown || c.zChanged) {
                InvalidateLocked(s, w, CRect(0, 0, w.rect.Width(), w.rect.Height()), true);
                // Children sit on top of their parent; they repaint after it.
                InvalidateAboveLocked(s, w, now);
            }
        }
    }
    return c;
}

// On the owning thread, notifiedSize catches sizes set earlier by other threads. Example: another
// thread resized the window to 100x50 while notifiedSize was still 80x40; the owner's next
// ShowWindow finds sized false but the sizes different, so it sends WM_SIZE 100x50. The messages
// go out in the order show or hide, then move, then size.
void NotifyChange(HWND hwnd, const Change& change) {
    State& s = S();
    CRect r;
    Change c = change;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return;
        r = w->rect;
        if (w->thread == GetCurrentThreadId()) {
            c.sized = c.sized || w->notifiedSize != r.Size();
            if (c.sized) w->notifiedSize = r.Size();
        }
    }
    if (c.shown) Notify(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (c.hidden) Notify(hwnd, WM_SHOWWINDOW, FALSE, 0);
    if (c.moved) Notify(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (c.sized) Notify(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.Width(), r.Height()));
}

}  // namespace

// SendMessageW decides between calling the procedure now and posting, so Notify itself never
// blocks.
void Notify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { SendMessageW(hwnd, message, wParam, lParam); }

}  // namespace platform::win

using namespace platform::win;

// A class needs a procedure and a non-empty name. A duplicate name keeps the first class and drops
// the new one.
BOOL RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) return FALSE;
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->proc = wc->lpfnWndProc;
    cls->background = wc->background;
    cls->noBackground = wc->noBackground != FALSE;
    cls->style = wc->style;
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.classes.emplace(cls->name, cls).second ? TRUE : FALSE;
}

// The window is entered into the desktop under the lock. WM_CREATE, WM_SIZE and WM_MOVE are then
// called without it, and the window is shown last, through ShowWindow.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU idOrMenu, HINSTANCE, LPVOID lpParam) {
    if (!className) return nullptr;
    State& s = S();
    HWND hwnd;
    {
        std::lock_guard lock(s.mutex);
        auto cls = s.classes.find(className);
        if (cls == s.classes.end()) return nullptr;
        // Naming the desktop as parent makes a top-level window.
        if (parent == s.desktop.handle) parent = nullptr;
        if (parent && !Find(s, parent)) return nullptr;
        // WS_CHILD without a parent fails. A parent given without WS_CHILD still makes the window
        // one of that parent's children.
        if ((style & WS_CHILD) && !parent) return nullptr;
        auto w = std::make_unique<Window>();
        hwnd = reinterpret_cast<HWND>(s.nextHandle);
        s.nextHandle += 4;
        w->handle = hwnd;
        w->cls = cls->second;
        w->proc = cls->second->proc;
        w->title = title ? title : u"";
        // WS_VISIBLE is stripped here and applied at the end through ShowWindow, so the first
        // showing paints and notifies like any other.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->parent = parent;
        w->rect = CRect(x, y, x + std::max(width, 0), y + std::max(height, 0));
        w->thread = GetCurrentThreadId();
        // Only child windows keep the id; GetDlgItem searches for it.
        if (style & WS_CHILD) w->id = static_cast<int>(reinterpret_cast<std::uintptr_t>(idOrMenu));
        QueueOf(s, w->thread);
        Window* raw = w.get();
        s.windows.emplace(hwnd, std::move(w));
        if (parent) {
            // A new child goes to the front of the list, which is the top of its siblings.
            Find(s, parent)->children.insert(Find(s, parent)->children.begin(), hwnd);
        } else {
            // The push_back only gives RaiseLocked an entry to remove; RaiseLocked then places it
            // at the top of its band.
            s.topLevel.push_back(hwnd);
            RaiseLocked(s, *raw);
        }
    }
    // A procedure that answers WM_CREATE with -1 refuses creation, and the window is destroyed
    // again.
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(lpParam)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may already have destroyed the window during WM_CREATE.
    if (!IsWindow(hwnd)) return nullptr;
    CRect r;
    {
        std::lock_guard lock(s.mutex);
        if (Window* w = Find(s, hwnd)) {
            r = w->rect;
            // Recording the size before WM_SIZE keeps the next NotifyChange from sending that same
            // size again.
            w->notifiedSize = r.Size();
        }
    }
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.Width(), r.Height()));
    {
        std::lock_guard lock(s.mutex);
        // The rectangle is read again because the WM_SIZE handler may have moved the window.
        if (Window* w = Find(s, hwnd)) r = w->rect;
    }
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy a window, and only once. A second call from WM_DESTROY, or
// from a child's handler, sees destroying and returns FALSE. Marking the whole subtree also hides
// it from WindowAtLocked while the messages run.
BOOL DestroyWindow(HWND hwnd) {
    State& s = S();
    std::vector<HWND> subtree;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w || w->destroying || !IsOwnThread(*w)) return FALSE;
        CollectSubtree(s, hwnd, subtree);
        for (HWND h : subtree) Find(s, h)->destroying = true;
        // Only the root's visible flag is cleared; its children count as hidden through it. The
        // area is repainted before any message is sent.
        if (IsVisibleLocked(s, *w)) {
            const CRect area = VisibleRect(s, *w);
            w->visible = false;
            ExposeLocked(s, area);
        }
        Bump(s, *w);
    }
    for (HWND h : subtree) CallProc(h, WM_DESTROY, 0, 0);
    // The lock is taken once for each window, so every WM_NCDESTROY runs unlocked and the window
    // is removed right after its own message.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        CallProc(*it, WM_NCDESTROY, 0, 0);
        std::lock_guard lock(s.mutex);
        RemoveLocked(s, *it);
    }
    return TRUE;
}

// The desktop counts as a window even though Find never returns it.
BOOL IsWindow(HWND hwnd) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return Find(s, hwnd) || (hwnd && hwnd == s.desktop.handle) ? TRUE : FALSE;
}

namespace {

// An activation gives the window the focus, unless the focus is already on it or on one of its
// children (a frame's view keeps it). An activation that arrives after the window has lost the
// foreground again (posted from another thread) changes nothing.
void FocusOnActivation(HWND hwnd) {
    // The lock is released before SetFocus, which takes it itself and sends WM_KILLFOCUS and
    // WM_SETFOCUS.
    State& s = S();
    {
        std::lock_guard lock(s.mutex);
        if (s.foreground != hwnd) return;
        for (Window* f = Find(s, s.focus); f; f = Find(s, f->parent)) {
            if (f->handle == hwnd) return;
        }
    }
    SetFocus(hwnd);
}

}  // namespace

// Default WM_PAINT fills the background and clears the update area through BeginPaint, so a window
// is not reported as needing paint over and over. Every message not listed returns 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) FocusOnActivation(hwnd);
        return 0;
    default:
        return 0;
    }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_USERDATA: return w->userData;
    default: return 0;
    }
}

// Returns the previous value. It is 0 for an unknown window or an index other than GWLP_USERDATA.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
    default:
        break;
    }
    return old;
}

// The result is the window's own earlier flag, ignoring its parents. Any command other than
// SW_HIDE shows the window.
BOOL ShowWindow(HWND hwnd, int command) {
    State& s = S();
    Change c;
    bool wasVisible;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return FALSE;
        wasVisible = w->visible;
        c = SetPosLocked(s, *w, nullptr, 0, 0, 0, 0,
                         kNoMove | kNoSize | kNoZOrder | (command == SW_HIDE ? kHide : kShow));
    }
    NotifyChange(hwnd, c);
    return wasVisible ? TRUE : FALSE;
}

// The desktop always counts as visible.
BOOL IsWindowVisible(HWND hwnd) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (hwnd && hwnd == s.desktop.handle) return TRUE;
    Window* w = Find(s, hwnd);
    return w && IsVisibleLocked(s, *w) ? TRUE : FALSE;
}

// Every existing window counts as enabled.
BOOL IsIconic(HWND hwnd) { return IsWindow(hwnd) ? FALSE : TRUE; }

// Moves never change the z-order. A repaint of FALSE still exposes the old area.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    State& s = S();
    Change c;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        if (!w) return FALSE;
        c = SetPosLocked(s, *w, nullptr, x, y, width, height, kNoZOrder | (repaint ? 0 : kNoRedraw));
    }
    NotifyChange(hwnd, c);
    return TRUE;
}

namespace {
struct DeferredPos {
    HWND hwnd;
    HWND after;
    int x, y, cx, cy;
    UINT flags;
};
struct DeferBatch {
    std::vector<DeferredPos> items;
};
}  // namespace

// The handle is the batch object's own address. A negative count only skips the reserve.
HDWP BeginDeferWindowPos(int count) {
    auto* batch = new DeferBatch();
    batch->items.reserve(static_cast<std::size_t>(std::max(count, 0)));
    return reinterpret_cast<HDWP>(batch);
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!batch) return nullptr;
    auto* b = reinterpret_cast<DeferBatch*>(batch);
    if (!IsWindow(hwnd)) {
        delete b;  // a failed batch is ended, as the handheld does
        return nullptr;
    }
    b->items.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return batch;
}

// Every entry is applied under one lock, so no other thread sees half a batch. Windows destroyed
// since DeferWindowPos are skipped. Notifications follow in batch order after the lock is
// released, and the handle is freed here.
BOOL EndDeferWindowPos(HDWP batch) {
    if (!batch) return FALSE;
    auto* b = reinterpret_cast<DeferBatch*>(batch);
    State& s = S();
    std::vector<std::pair<HWND, Change>> changes;
    {
        std::lock_guard lock(s.mutex);
        for (const DeferredPos& p : b->items) {
            if (Window* w = Find(s, p.hwnd)) changes.emplace_back(p.hwnd, SetPosLocked(s, *w, p.after, p.x, p.y, p.cx, p.cy, p.flags));
        }
    }
    delete b;
    for (auto& [hwnd, c] : changes) NotifyChange(hwnd, c);
    return TRUE;
}

// The desktop has no Window entry, so its rectangle is the screen.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (hwnd && hwnd == s.desktop.handle) {
        *rect = CRect(0, 0, s.screenWidth, s.screenHeight);
        return TRUE;
    }
    Window* w = Find(s, hwnd);
    if (!w) return FALSE;
    *rect = ScreenRect(s, *w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    CRect r;
    if (!GetWindowRect(hwnd, &r)) return FALSE;
    *rect = CRect(0, 0, r.Width(), r.Height());
    return TRUE;
}

// The client origin is the window's screen top-left. Example: a window at (10,20) turns the client
// point (3,4) into (13,24).
BOOL ClientToScreen(HWND hwnd, POINT* point) {
    CRect r;
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    CRect r;
    if (!point || !GetWindowRect(hwnd, &r)) return FALSE;
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

// The copy is cut to maxCount - 1 characters and always terminated. Example: the title "Hello"
// with maxCount 3 gives "He" and returns 2.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    const int n = std::min(maxCount - 1, static_cast<int>(w->title.size()));
    std::copy_n(w->title.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

int GetWindowTextLengthW(HWND hwnd) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    return w ? static_cast<int>(w->title.size()) : 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w) return FALSE;
    w->title = text ? text : u"";
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    return w ? w->parent : nullptr;
}

// Only direct children are searched, from the top down; the first one with the id wins.
HWND GetDlgItem(HWND dialog, int id) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* d = Find(s, dialog);
    if (!d) return nullptr;
    for (HWND c : d->children) {
        if (Window* w = Find(s, c); w && w->id == id) return c;
    }
    return nullptr;
}

HWND GetDesktopWindow() { return S().desktop.handle; }

HWND GetTopWindow(HWND parent) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // The front of a sibling list is its top window.
    if (!parent || parent == s.desktop.handle) return s.topLevel.empty() ? nullptr : s.topLevel.front();
    Window* p = Find(s, parent);
    return p && !p->children.empty() ? p->children.front() : nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    Window* w = Find(s, hwnd);
    if (!w || command != GW_HWNDNEXT) return nullptr;
    const std::vector<HWND>& sibs = SiblingsOf(s, *w);
    auto it = std::find(sibs.begin(), sibs.end(), hwnd);
    // The next entry in a top-first list is the sibling just below. The bottom one gives null.
    return (it == sibs.end() || it + 1 == sibs.end()) ? nullptr : *(it + 1);
}

namespace platform::win {
// The deepest visible window under a screen point, or null.
HWND WindowAtLocked(State& s, POINT p) {
    // At each level the first, and so topmost, shown window that is not being destroyed and whose
    // clipped rectangle holds the point is taken. The search then goes down into its children.
    // Each window's own flag is enough, because a parent has already passed the test on the way
    // down.
    const std::vector<HWND>* level = &s.topLevel;
    HWND found = nullptr;
    for (;;) {
        HWND next = nullptr;
        for (HWND h : *level) {
            Window* w = Find(s, h);
            if (w && w->visible && !w->destroying && VisibleRect(s, *w).PtInRect(p)) {
                next = h;
                break;
            }
        }
        if (!next) return found;
        found = next;
        level = &Find(s, next)->children;
    }
}
}  // namespace platform::win

HWND GetForegroundWindow() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.foreground;
}

// A child passed in stands for its top-level ancestor, which is the window raised and made
// foreground.
BOOL SetForegroundWindow(HWND hwnd) {
    State& s = S();
    HWND previous;
    HWND activated;
    {
        std::lock_guard lock(s.mutex);
        Window* w = Find(s, hwnd);
        while (w && w->parent) w = Find(s, w->parent);
        if (!w) return FALSE;
        const std::vector<HWND> old = s.topLevel;
        RaiseLocked(s, *w);
        const bool raised = old != s.topLevel;
        // Raising paints the window again, and also whatever stays above it, such as topmost
        // windows.
        if (raised && IsVisibleLocked(s, *w)) {
            InvalidateLocked(s, *w, CRect(0, 0, w->rect.Width(), w->rect.Height()), true);
            InvalidateAboveLocked(s, *w, VisibleRect(s, *w));
        }
        if (raised || s.foreground != w->handle) ++s.generation;
        previous = s.foreground;
        activated = w->handle;
        s.foreground = activated;
    }
    // Only a change activates: the watch thread asks for the same window twice a second.
    if (previous != activated) {
        if (previous) Notify(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(activated));
        Notify(activated, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
    return TRUE;
}

// A null hwnd clears the focus. An unknown window fails with null and leaves the focus as it is.
// Asking for the current focus sends no messages.
HWND SetFocus(HWND hwnd) {
    State& s = S();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        if (hwnd && !Find(s, hwnd)) return nullptr;
        old = s.focus;
        if (old == hwnd) return old;
        s.focus = hwnd;
    }
    // The old window is told first, and each message names the other window.
    if (old) Notify(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) Notify(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.focus;
}

// The result is written even when the rectangles do not overlap; it is all zeros then.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    CRect r;
    const bool hit = Intersect(r, *a, *b);
    *out = r;
    return hit ? TRUE : FALSE;
}

namespace platform {

unsigned DesktopGeneration() {
    win::State& s = win::S();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

// The windows are dropped without any WM_DESTROY. nextHandle is kept, so a handle from before the
// reset cannot name a new window. The screen is resized and filled only after the lock is
// released.
void ResetDesktop(int screenWidth, int screenHeight) {
    win::State& s = win::S();
    {
        std::lock_guard lock(s.mutex);
        s.windows.clear();
        s.topLevel.clear();
        s.foreground = nullptr;
        s.focus = nullptr;
        s.screenWidth = std::max(screenWidth, 1);
        s.screenHeight = std::max(screenHeight, 1);
        s.desktop.rect = CRect(0, 0, s.screenWidth, s.screenHeight);
        win::ClearMessagesLocked(s);
        ++s.generation;
    }
    ResizeDeviceScreen(s.screenWidth, s.screenHeight);
    FillScreenRect(CRect(0, 0, s.screenWidth, s.screenHeight), win::kDesktopColor);
}

}  // namespace platform
