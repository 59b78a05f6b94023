// Command targets, window objects, the handle map and the framework's window procedure.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/gdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/mfc_internal.h"

namespace {

// Handles of windows with a permanent object; any thread may look a handle up (the watch thread
// walks from the view to its frame), so the map has its own lock.
struct HandleMap {
    std::mutex mutex;
    // Maps each handle to the one object attached to it; Attach inserts entries and Detach removes
    // only its own.
    std::unordered_map<HWND, CWnd*> permanent;
};
HandleMap& Handles() {
    static HandleMap map;
    return map;
}

// Wrappers for handles without an object, made by FromHandle; each thread owns its own.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_tempMap;

// The message being handled on this thread, for Default().
struct CurrentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
// Saved and restored around each dispatch, so a message sent during another message's handling
// does not lose the outer one for Default.
thread_local CurrentMessage t_current;

// The object whose window is being created on this thread: its first message attaches it.
thread_local CWnd* t_pWndInit = nullptr;
// The handle attached during the current CreateEx, so a failed creation can tell whether the
// object ever met its window.
thread_local HWND t_hWndAttached = nullptr;

}  // namespace

void platform::mfc::DeleteTempMap() {
    // Handles are cleared before the wrappers go, so each wrapper's destructor finds no handle and
    // leaves the real window alone.
    for (auto& [hwnd, wnd] : t_tempMap) wnd->m_hWnd = nullptr;
    t_tempMap.clear();
}

// ---- CCmdTarget ------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The null pfn of the terminating entry is what ends FindEntry's scan.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT message, UINT id) const {
    // Walks from the most derived map to the base maps, so a subclass entry hides the base's.
    // Commands match on id too; every other message matches on the message alone.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage == message && (message != WM_COMMAND || e->nID == id)) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, nID);
    if (!e) return FALSE;
    // The command id is passed as the handler's wParam.
    e->pfn(this, nID, 0);
    return TRUE;
}

// ---- CWnd: objects and handles ---------------------------------------------------------------
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Only the object mapped to the handle destroys the window. A temporary wrapper or a detached
    // object leaves it.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The object goes first: the window's last messages get default processing only.
        HWND h = Detach();
        if (::IsWindow(h)) ::DestroyWindow(h);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    HandleMap& map = Handles();
    std::lock_guard lock(map.mutex);
    auto it = map.permanent.find(hWnd);
    return it == map.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd)) return p;
    // A handle without a permanent object gets a wrapper in this thread's temporary map. The
    // wrapper is reused until DeleteTempMap drops it, so callers must not keep the pointer past
    // that.
    auto& slot = t_tempMap[hWnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hWnd;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hWnd) {
    // A null handle, or an object already holding one, is refused. A handle already mapped to
    // another object is reassigned to this one.
    if (!hWnd || m_hWnd) return FALSE;
    HandleMap& map = Handles();
    std::lock_guard lock(map.mutex);
    map.permanent[hWnd] = this;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        HandleMap& map = Handles();
        std::lock_guard lock(map.mutex);
        auto it = map.permanent.find(h);
        // Only this object's own entry is erased, so detaching a stale object cannot drop another
        // object's mapping.
        if (it != map.permanent.end() && it->second == this) map.permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// ---- CWnd: creation and destruction ----------------------------------------------------------
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AFX_WND_CLASS;
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void* pContext) {
    // Always a child window, with the control id carried in the menu slot. For example, rect {10,
    // 20, 110, 70} gives x 10, y 20, width 100 and height 50.
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    CREATESTRUCT cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                    static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    // A refused PreCreateWindow still runs PostNcDestroy, so self-deleting classes free themselves
    // here.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    AfxRegisterFrameworkClasses();
    // The pending object and attached handle are saved and restored, so a window created during
    // another window's creation cannot claim the outer window's pending object.
    CWnd* savedInit = t_pWndInit;
    HWND savedAttached = t_hWndAttached;
    t_pWndInit = this;
    t_hWndAttached = nullptr;
    HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                               cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, &cs);
    // If t_pWndInit is still this, no message reached AfxWndProc and the object never got a
    // handle.
    const bool neverAttached = t_pWndInit == this;
    const HWND attached = t_hWndAttached;
    t_pWndInit = savedInit;
    t_hWndAttached = savedAttached;
    if (!h) {
        // A refused WM_CREATE: the object cleans up once, whether or not the window system told
        // it that the window is gone.
        if (neverAttached) {
            // An object never attached gets only PostNcDestroy. One still mapped gets the full
            // OnNcDestroyed. If WM_NCDESTROY already ran OnNcDestroyed, the mapping is gone and
            // nothing runs twice.
            PostNcDestroy();
        } else if (attached && FromHandlePermanent(attached) == this) {
            OnNcDestroyed();
        }
        return FALSE;
    }
    // Usually the first message has already attached the window; this covers one whose messages
    // never came through AfxWndProc.
    if (!m_hWnd) Attach(h);
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    // If WM_NCDESTROY passed through AfxWndProc, the object is already detached and the lookup
    // below finds nothing.
    BOOL ok = ::DestroyWindow(h);
    // When no WM_NCDESTROY reached the object, it finishes here.
    if (ok && FromHandlePermanent(h) == this) OnNcDestroyed();
    return ok;
}

void CWnd::OnNcDestroyed() {
    CWinApp* app = AfxGetApp();
    // Closing the main window clears m_pMainWnd and posts the quit message that ends the message
    // loop.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    // Detach comes first because PostNcDestroy may delete the object.
    Detach();
    PostNcDestroy();
}

// ---- CWnd: dispatch --------------------------------------------------------------------------
LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // A window's first message has no mapped object yet. The object CreateEx left in t_pWndInit
    // takes the handle, and the slot is cleared so later windows on this thread are not claimed by
    // it.
    if (!pWnd && t_pWndInit) {
        pWnd = t_pWndInit;
        t_pWndInit = nullptr;
        pWnd->Attach(hWnd);
        t_hWndAttached = hWnd;
    }
    // Framework-class windows with no object get plain default handling.
    if (!pWnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    const CurrentMessage saved = t_current;
    t_current = {hWnd, message, wParam, lParam};
    LRESULT result = pWnd->WindowProc(message, wParam, lParam);
    t_current = saved;
    // An object still mapped after WM_NCDESTROY is finished with OnNcDestroyed, which may delete
    // it, so pWnd is not used afterwards.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) pWnd->OnNcDestroyed();
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Messages with no map entry fall back to the window system's default.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        // WM_COMMAND goes through command routing rather than the message map; an unclaimed
        // command gets default processing.
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0);
    if (!e) return FALSE;
    *pResult = e->pfn(this, wParam, lParam);
    return TRUE;
}

// Only the low word, the command id, is routed. For example, wParam 0x00010005 routes id 5.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam)); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Replays the message being dispatched on this thread, so handlers can call it without
    // parameters.
    const CurrentMessage& m = t_current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

// WM_CREATE's default result is passed through; a handler returning -1 refuses creation.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }

// ---- CWnd: thin wrappers ---------------------------------------------------------------------
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::GetWindowText(CString& rString) const {
    // GetWindowTextW is given n + 1, counting the terminator; ReleaseBuffer then sets the string's
    // length from the text.
    const int n = ::GetWindowTextLengthW(m_hWnd);
    LPTSTR buf = rString.GetBuffer(n);
    ::GetWindowTextW(m_hWnd, buf, n + 1);
    rString.ReleaseBuffer();
}
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
// A parent without an object comes back as a temporary wrapper.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

// Walks permanent objects only, so that any thread may ask.
CFrameWnd* CWnd::GetParentFrame() const {
    // Skips ancestors that are not frames, so a view nested inside another child still finds its
    // frame; null when no ancestor is a frame.
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        CWnd* p = FromHandlePermanent(h);
        if (p && p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
    }
    return nullptr;
}

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
// Returns the window that had focus before, possibly as a temporary wrapper.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

// The caller gives the context back with ReleaseDC, which frees the object.
CDC* CWnd::GetDC() {
    HDC hdc = ::GetDC(m_hWnd);
    if (!hdc) return nullptr;
    CDC* dc = new CDC;
    dc->m_hDC = hdc;
    return dc;
}

int CWnd::ReleaseDC(CDC* pDC) {
    if (!pDC) return 0;
    int r = ::ReleaseDC(m_hWnd, pDC->m_hDC);
    delete pDC;
    return r;
}

// ---- window classes --------------------------------------------------------------------------
LPCTSTR AfxRegisterFrameworkClasses() {
    static std::once_flag once;
    // call_once registers the classes once per process, even when several threads create their
    // first windows together.
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &AfxWndProc;
        wc.hInstance = ::GetModuleInstance();
        wc.background = RGB(255, 255, 255);
        wc.lpszClassName = AFX_WND_CLASS;
        ::RegisterClassW(&wc);
        // All three classes share AfxWndProc and differ only in background: white for ordinary
        // windows, none for views, and the button-face colour for dialogs.
        wc.noBackground = TRUE;
        wc.lpszClassName = AFX_VIEW_CLASS;
        ::RegisterClassW(&wc);
        wc.noBackground = FALSE;
        wc.background = ::GetSysColor(COLOR_BTNFACE);
        wc.lpszClassName = AFX_DIALOG_CLASS;
        ::RegisterClassW(&wc);
        // The control classes are registered in the same once-only step.
        platform::mfc::RegisterControlClasses();
    });
    return AFX_WND_CLASS;
}
