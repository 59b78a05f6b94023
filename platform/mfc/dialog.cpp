// Dialogs from resource templates, their controls, icon and bitmap handles, and the re-layout of
// a dialog for the screen's orientation.
//
// The controls are plain child windows that keep their title, their image (static controls) and
// their selection (list and combo boxes); they draw nothing of their own.
#include <mutex>
#include <set>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/mfc_internal.h"

namespace {

// A handle to an icon or bitmap is the address of one of these records, which holds only the
// resource id and its kind; no pixels are copied.
struct ImageHandle {
    UINT id;
    bool icon;
};

// Every handle not yet freed, under a mutex because images may be loaded and freed from any
// thread. Lookups go by address, so a pointer that was never handed out or was already freed is
// simply not found.
struct ImageHandles {
    std::mutex mutex;
    std::set<ImageHandle*> live;
};
// A function-local static, so the set exists on first use, whichever thread or static initialiser
// gets there first.
ImageHandles& Images() {
    static ImageHandles images;
    return images;
}

// Allocates the record and registers it under the lock; an allocation failure throws before
// anything is registered.
void* NewImage(UINT id, bool icon) {
    auto* h = new ImageHandle{id, icon};
    ImageHandles& images = Images();
    std::lock_guard lock(images.mutex);
    images.live.insert(h);
    return h;
}

// Frees only a live handle of the stated kind: a bitmap handle passed as an icon returns FALSE and
// stays live.
BOOL FreeImage(void* handle, bool icon) {
    auto* h = static_cast<ImageHandle*>(handle);
    ImageHandles& images = Images();
    std::lock_guard lock(images.mutex);
    auto it = images.live.find(h);
    if (it == images.live.end() || (*it)->icon != icon) return FALSE;
    images.live.erase(it);
    delete h;
    return TRUE;
}

// Frees a live handle of either kind, for the static control, which does not record which kind it
// holds.
BOOL FreeAnyImage(void* handle) {
    auto* h = static_cast<ImageHandle*>(handle);
    ImageHandles& images = Images();
    std::lock_guard lock(images.mutex);
    if (!images.live.erase(h)) return FALSE;
    delete h;
    return TRUE;
}

// A static control keeps its image in the window's user data and frees it with the window, as
// the images of a dialog's template are the control's own.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // STM_SETIMAGE ignores the image type in wParam and returns the previous image without freeing
    // it, so the caller owns the old handle.
    switch (message) {
    case STM_SETIMAGE:
        return ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    case STM_GETIMAGE:
        return ::GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    case WM_NCDESTROY:
        // Swapping in 0 before freeing means the image is freed at most once, and a control
        // without an image frees nothing.
        if (LONG_PTR image = ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0)) FreeAnyImage(reinterpret_cast<void*>(image));
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// List and combo boxes keep their selection (plus one, so that 0 is "none") in the user data.
LRESULT ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The selection is stored plus one: LB_SETCURSEL with 2 stores 3, and LB_GETCURSEL then
    // returns 3 - 1 = 2. A wParam of (WPARAM)-1 stores 0, which reads back as -1.
    switch (message) {
    case LB_SETCURSEL:
    case CB_SETCURSEL:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam) + 1);
        return static_cast<LRESULT>(wParam);
    case LB_GETCURSEL:
    case CB_GETCURSEL:
        return ::GetWindowLongPtrW(hwnd, GWLP_USERDATA) - 1;  // -1 while nothing is selected
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

struct ControlClass {
    const char16_t* name;
    WNDPROC proc;
};
// BUTTON and EDIT get plain default processing, so they keep only their window text.
constexpr ControlClass kControlClasses[] = {{u"STATIC", &StaticProc},
                                            {u"BUTTON", &::DefWindowProcW},
                                            {u"EDIT", &::DefWindowProcW},
                                            {u"LISTBOX", &ListProc},
                                            {u"COMBOBOX", &ListProc}};

}  // namespace

// Each class gets the button-face background. A registration that fails is not reported.
void platform::mfc::RegisterControlClasses() {
    for (const ControlClass& cls : kControlClasses) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = cls.proc;
        wc.hInstance = ::GetModuleInstance();
        wc.background = ::GetSysColor(COLOR_BTNFACE);
        wc.lpszClassName = cls.name;
        ::RegisterClassW(&wc);  // a class the window system already has is kept
    }
}

// Returns null when the module has no icon group with that id; otherwise a new handle that the
// caller or a static control must free.
HICON AfxLoadIcon(UINT nIDResource) {
    if (!platform::res::FindIconGroup(nIDResource)) return nullptr;
    return static_cast<HICON>(NewImage(nIDResource, true));
}

HBITMAP AfxLoadBitmap(UINT nIDResource) {
    if (!platform::res::FindBitmap(nIDResource)) return nullptr;
    return static_cast<HBITMAP>(NewImage(nIDResource, false));
}

// Returns 0 for a freed handle, an unknown one or a bitmap handle.
UINT AfxIconResourceId(HICON hIcon) {
    ImageHandles& images = Images();
    std::lock_guard lock(images.mutex);
    auto* h = reinterpret_cast<ImageHandle*>(hIcon);
    auto it = images.live.find(h);
    return it != images.live.end() && (*it)->icon ? (*it)->id : 0;
}

// Edges are converted, not sizes, so controls sharing an edge in dialog units share it in pixels.
// For example, y=1, cy=1 gives top 26/8=3 and bottom 52/8=6. With x=10, cx=160 the result is left
// 30, right 510.
RECT AfxDialogUnitsToPixels(short x, short y, short cx, short cy) {
    auto px = [](int units) { return units * CDialog::kDialogBaseUnitX / 4; };
    auto py = [](int units) { return units * CDialog::kDialogBaseUnitY / 8; };
    return RECT{px(x), py(y), px(x + cx), py(y + cy)};
}

// ---- CDialog ---------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    m_bModal = false;
    return CreateFromTemplate();
}

// Returns FALSE when there is no template with that id. A template of 160 x 100 units becomes 480
// x 325 pixels. A dialog larger than the screen gets a negative x or y.
BOOL CDialog::CreateFromTemplate() {
    const platform::res::DialogTemplate* t = platform::res::FindDialog(m_nIDTemplate);
    if (!t) return FALSE;
    m_bEnded = false;
    const RECT size = AfxDialogUnitsToPixels(0, 0, t->cx, t->cy);
    const int width = size.right;
    const int height = size.bottom;
    // Centred on the screen.
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // Of the template's style only the caption and system-menu bits are kept; WS_VISIBLE is
    // applied later through ShowWindow.
    const DWORD style = WS_POPUP | (t->style & (WS_CAPTION | WS_SYSMENU));
    if (!CreateEx(0, AFX_DIALOG_CLASS, t->caption.c_str(), style, x, y, width, height, nullptr, nullptr)) {
        return FALSE;
    }
    for (const platform::res::DialogItem& item : t->items) {
        const RECT r = AfxDialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        // An item with a resource number gets an empty title; its image, if any, is attached
        // below.
        HWND child = ::CreateWindowExW(0, item.className.c_str(), item.titleResource ? u"" : item.title.c_str(),
                                       WS_CHILD | (item.style & ~WS_POPUP), r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                                       AfxGetInstanceHandle(), nullptr);
        // A control that cannot be made is skipped, and the dialog is still created.
        if (!child) continue;
        const DWORD type = item.style & SS_TYPEMASK;
        // Only static controls of icon or bitmap type get an image. When the load finds no
        // resource, the control stores null.
        if (item.titleResource && item.className == u"STATIC" && type == SS_ICON) {
            ::SendMessageW(child, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(AfxLoadIcon(item.titleResource)));
        } else if (item.titleResource && item.className == u"STATIC" && type == SS_BITMAP) {
            ::SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP,
                           reinterpret_cast<LPARAM>(AfxLoadBitmap(item.titleResource)));
        }
    }
    // The dialog learns its size once its controls exist, so that a re-layout finds them.
    SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    // Sent after WM_SIZE, so that OnInitDialog sees the dialog at its final size.
    SendMessage(WM_INITDIALOG, 0, 0);
    // A modal dialog is always shown; a modeless one only when its template has WS_VISIBLE.
    if (m_bModal || (t->style & WS_VISIBLE)) ShowWindow(SW_SHOW);
    return TRUE;
}

// The loop ends when EndDialog sets m_bEnded or the window is destroyed by other means. The saved
// handle is checked because m_hWnd may already be cleared. Closing without EndDialog yields -1.
INT_PTR CDialog::DoModal() {
    m_bModal = true;
    m_nModalResult = -1;
    if (!CreateFromTemplate()) return -1;
    const HWND self = m_hWnd;
    MSG msg{};
    while (!m_bEnded && ::IsWindow(self)) {
        // WM_QUIT is consumed here, so it is posted again for CWinApp::Run to see.
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            // The outer loop ends too.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (m_hWnd) DestroyWindow();
    m_bModal = false;
    return m_nModalResult;
}

// A modal dialog is destroyed by DoModal after its loop ends, so a handler that calls EndDialog
// still returns to a live window.
void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bEnded = true;
    if (!m_bModal && m_hWnd) DestroyWindow();
}

BOOL CDialog::OnInitDialog() {
    CDataExchange dx(this, FALSE);
    DoDataExchange(&dx);
    return TRUE;
}

// The message map wins; IDOK and IDCANCEL otherwise fall back to OnOK and OnCancel.
BOOL CDialog::OnCmdMsg(UINT nID) {
    if (CWnd::OnCmdMsg(nID)) return TRUE;
    if (nID == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (nID == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (CWnd::OnWndMsg(message, wParam, lParam, pResult)) return TRUE;
    if (message == WM_INITDIALOG) {
        *pResult = OnInitDialog();
        return TRUE;
    }
    // The close box therefore ends the dialog through OnCancel, with IDCANCEL by default.
    if (message == WM_CLOSE) {
        OnCancel();
        *pResult = 0;
        return TRUE;
    }
    return FALSE;
}

// ---- re-layout -------------------------------------------------------------------------------
// This device's framework lays dialogs out anew when the screen turns.
BOOL AfxIsDRAEnabled() { return TRUE; }

BOOL DRA::RelayoutDialog(HINSTANCE, HWND hDlg, LPCTSTR iddTemplate) {
    // The instance argument is ignored, and only integer template ids are accepted.
    if (!IS_INTRESOURCE(iddTemplate)) return FALSE;
    const platform::res::DialogTemplate* t =
        platform::res::FindDialog(static_cast<UINT>(reinterpret_cast<UINT_PTR>(iddTemplate)));
    if (!t || !::IsWindow(hDlg)) return FALSE;
    bool ok = true;
    // All items with id 0xFFFF are looked up by the same id, so with more than one of them the
    // result is FALSE.
    int withoutId = 0;
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(t->items.size()));
    for (const platform::res::DialogItem& item : t->items) {
        if (item.id == IDC_STATIC) ++withoutId;
        HWND child = ::GetDlgItem(hDlg, item.id);
        if (!child) {
            ok = false;
            continue;
        }
        const RECT r = AfxDialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
        // Once a DeferWindowPos fails the batch becomes null, and later items are not moved. Their
        // images, texts and selections are still refreshed, and the result is FALSE.
        HDWP next = batch ? ::DeferWindowPos(batch, child, nullptr, r.left, r.top, r.right - r.left,
                                             r.bottom - r.top, SWP_NOZORDER)
                          : nullptr;
        if (!next) ok = false;
        batch = next;
        const DWORD type = item.style & SS_TYPEMASK;
        // Each re-layout loads a fresh image and frees the old one only if it is still live and of
        // the same kind.
        if (item.className == u"STATIC" && item.titleResource && (type == SS_ICON || type == SS_BITMAP)) {
            const bool icon = type == SS_ICON;
            void* fresh = icon ? static_cast<void*>(AfxLoadIcon(item.titleResource))
                               : static_cast<void*>(AfxLoadBitmap(item.titleResource));
            LRESULT old = ::SendMessageW(child, STM_SETIMAGE, icon ? IMAGE_ICON : IMAGE_BITMAP,
                                         reinterpret_cast<LPARAM>(fresh));
            if (old) FreeImage(reinterpret_cast<void*>(old), icon);
        } else if ((item.className == u"STATIC" || item.className == u"BUTTON") && !item.titleResource) {
            ::SetWindowTextW(child, item.title.c_str());
        } else if (item.className == u"LISTBOX") {
            ::SendMessageW(child, LB_SETCURSEL, static_cast<WPARAM>(::SendMessageW(child, LB_GETCURSEL, 0, 0)), 0);
        } else if (item.className == u"COMBOBOX") {
            ::SendMessageW(child, CB_SETCURSEL, static_cast<WPARAM>(::SendMessageW(child, CB_GETCURSEL, 0, 0)), 0);
        }
    }
    // All the moves are applied together here, so the controls change position at once.
    if (!batch || !::EndDeferWindowPos(batch)) ok = false;
    // For example, a template with three 0xFFFF statics returns FALSE even when every control
    // moved.
    return ok && withoutId <= 1;
}
