#include "WindowsMobileLibraries/KelDeWindows/KelDeWindows.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/core/notice.h"
#include "platform/core/trace.h"
#include "platform/shell/shell.h"

CKelDeWindows* CKelDeWindows::s_pGuard = nullptr;
CString CKelDeWindows::s_defaultFontName;

namespace {

constexpr DWORD kRefreshKeyA = 0xEA;  // 234
constexpr DWORD kRefreshKeyB = 0xED;  // 237
constexpr int kFontFaceChars = 256;
const CString kCompanionTitle = _T("Tulkaro");

// The hook entries are taken from the core library at run time, not linked.
using SetWindowsHookExProc = HHOOK (*)(int, HOOKPROC, HINSTANCE, DWORD);
using CallNextHookExProc = LRESULT (*)(HHOOK, int, WPARAM, LPARAM);
using UnhookWindowsHookExProc = BOOL (*)(HHOOK);

HMODULE s_hCoreDll = nullptr;
HHOOK s_hHook = nullptr;
SetWindowsHookExProc s_pSetWindowsHookEx = nullptr;
CallNextHookExProc s_pCallNextHookEx = nullptr;
UnhookWindowsHookExProc s_pUnhookWindowsHookEx = nullptr;

template <typename F>
F EntryPoint(const char16_t* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(s_hCoreDll, name)));
}

}  // namespace

bool ActivateKeyboardHook(HINSTANCE hInstance, HOOKPROC proc) {
    s_pSetWindowsHookEx = nullptr;
    s_pCallNextHookEx = nullptr;
    s_pUnhookWindowsHookEx = nullptr;

    s_hCoreDll = LoadLibraryW(_T("coredll.dll"));
    if (!s_hCoreDll) return false;
    s_pSetWindowsHookEx = EntryPoint<SetWindowsHookExProc>(_T("SetWindowsHookExW"));
    if (!s_pSetWindowsHookEx) return false;
    s_hHook = s_pSetWindowsHookEx(WH_KEYBOARD_LL, proc, hInstance, 0);
    if (!s_hHook) return false;
    s_pCallNextHookEx = EntryPoint<CallNextHookExProc>(_T("CallNextHookEx"));
    s_pUnhookWindowsHookEx = EntryPoint<UnhookWindowsHookExProc>(_T("UnhookWindowsHookEx"));
    return s_pCallNextHookEx && s_pUnhookWindowsHookEx;
}

bool DeactivateKeyboardHook() {
    if (s_hHook) {
        if (s_pUnhookWindowsHookEx) s_pUnhookWindowsHookEx(s_hHook);
        s_hHook = nullptr;
    }
    if (s_hCoreDll) {
        FreeLibrary(s_hCoreDll);
        s_hCoreDll = nullptr;
    }
    return true;
}

CKelDeWindows::CKelDeWindows(CWnd* pView) : CKelDeWindows(13, 5, pView) {}

CKelDeWindows::CKelDeWindows(int watchKey, int holdLimit, CWnd* pView)
    : m_pView(pView),
      m_watchKey(watchKey),
      m_holdLimit(holdLimit),
      m_repeatLimit(2),
      m_screenWidth(0),
      m_screenHeight(0),
      m_timerId(0),
      m_heldTicks(0),
      m_keyHeld(false) {
    s_pGuard = this;

    m_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = GetSystemMetrics(SM_CYSCREEN);
    TRACE("W,H = %d %d\n", m_screenWidth, m_screenHeight);

    CDC* pDC = m_pView->GetDC();
    TCHAR face[kFontFaceChars] = {};
    pDC->GetTextFace(kFontFaceChars, face);
    s_defaultFontName = face;

    if (!ActivateKeyboardHook(AfxGetInstanceHandle(), KeyboardProc)) {
        // The program never runs without the hook: the device would not be held. The box is
        // closed before the process ends; trace output is flushed, nothing else is torn down.
        AfxMessageBox(_T("Couldn't intall hook...Terminating"), MB_OK);
        std::fflush(nullptr);
        std::_Exit(1);
    }

    m_timerId = static_cast<UINT>(SetTimer(nullptr, 0, 1000, HoldTimerProc));

    // Every field the watch thread reads is written by now.
    const int before = m_threads.m_threadCount;
    m_threads.StartThread(TimingThread, this, 3);
    if (m_threads.m_threadCount == before) {
        // Too few tasks allowed: the program runs on, held full screen and its keys taken, but
        // nothing brings it back to the front should another window take it.
        platform::notice::Say("no thread could be started for the kiosk's watch: the program is not brought back to "
                              "the front if another window takes it");
    }

    m_pView->ReleaseDC(pDC);
}

CKelDeWindows::~CKelDeWindows() {
    m_threads.StopMyThreads();
    KillTimer(nullptr, m_timerId);
    DeactivateKeyboardHook();
    // The static accessors fall back to the system metrics rather than read a freed guard.
    if (s_pGuard == this) s_pGuard = nullptr;
}

int CKelDeWindows::GetScreenWidth() { return s_pGuard ? s_pGuard->m_screenWidth : GetSystemMetrics(SM_CXSCREEN); }

int CKelDeWindows::GetScreenHeight() {
    return s_pGuard ? s_pGuard->m_screenHeight : GetSystemMetrics(SM_CYSCREEN);
}

CString CKelDeWindows::GetDefaultFontName() { return s_defaultFontName; }

// The view's parent frame, found through the window system alone: the watch thread asks for it
// too, and the window system's calls are the ones safe from any thread.
HWND CKelDeWindows::MainWindow() const {
    HWND window = m_pView->m_hWnd;
    for (HWND parent = GetParent(window); parent; parent = GetParent(window)) window = parent;
    return window;
}

void CKelDeWindows::SetFullScreen(bool on) {
    HWND frame = MainWindow();
    if (on) {
        ShowWindow(frame, SW_SHOWNORMAL);
        SetForegroundWindow(frame);
        ShellFullScreen(true);
        CoverScreen();
    } else {
        // The task bar stays hidden.
        ShowWindow(frame, SW_HIDE);
    }
}

void CKelDeWindows::ShellFullScreen(bool on) {
    SHFullScreen(MainWindow(), on ? (SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON) : (SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON));
}

void CKelDeWindows::CoverScreen() {
    // Read anew: the recorded size is what the layout was made for, this is what the screen is.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    MoveWindow(MainWindow(), 0, 0, width, height, FALSE);
}

LRESULT CKelDeWindows::KeyboardProc(int, WPARAM wParam, LPARAM lParam) {
    CKelDeWindows* guard = s_pGuard;
    const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (!guard || !record) return 1;
    const int key = static_cast<int>(record->vkCode);
    // Key-up messages, system or not, have odd numbers.
    const bool up = (wParam & 1) != 0;
    const bool down = !up;

    if (key == guard->m_watchKey && down) {
        guard->m_keyHeld = true;
        guard->m_pView->PostMessage(WM_HARDBUTTON, static_cast<WPARAM>(key), 1);
        return 1;
    }
    if (key == guard->m_watchKey && up) {
        guard->m_heldTicks = 0;
        guard->m_keyHeld = false;
    }
    // These keys bring up parts of the shell; give them time to appear, then cover them again.
    if (static_cast<DWORD>(key) == kRefreshKeyA && up) {
        Sleep(500);
        guard->SetFullScreen(true);
    }
    if (static_cast<DWORD>(key) == kRefreshKeyB && up) {
        Sleep(500);
        guard->SetFullScreen(true);
    }
    guard->m_pView->PostMessage(WM_HARDBUTTON, static_cast<WPARAM>(key), down ? 1 : 0);
    // Every event is taken from the rest of the system; the next hook is never called.
    return 1;
}

void CKelDeWindows::HoldTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    CKelDeWindows* guard = s_pGuard;
    if (!guard || id != guard->m_timerId) {
        TRACE("Urk!\n");
        ASSERT(FALSE);
        return;
    }
    if (guard->m_keyHeld) ++guard->m_heldTicks;
    if (guard->m_heldTicks >= guard->m_repeatLimit) guard->m_pView->PostMessage(WM_KEYHELD, 0, 0);
    if (guard->m_heldTicks >= guard->m_holdLimit) PostMessageW(guard->MainWindow(), WM_CLOSE, 0, 0);
}

UINT CKelDeWindows::TimingThread(LPVOID pParam) {
    auto* guard = static_cast<CKelDeWindows*>(pParam);
    TRACE("CKelDeWindows::TimingThread starting...\n");
    while (guard->m_threads.KeepRunning(false)) {
        // No foreground window at all counts as someone else's: the program comes back.
        HWND foreground = GetForegroundWindow();
        CString title;
        if (foreground) {
            TCHAR text[64] = {};
            GetWindowTextW(foreground, text, 64);
            title = text;
        }
        if (!foreground || title != kCompanionTitle) {
            HWND frame = guard->MainWindow();
            ShowWindow(frame, SW_SHOWNORMAL);
            SetForegroundWindow(frame);
            guard->ShellFullScreen(true);
            guard->CoverScreen();
        }

        RECT client{};
        GetClientRect(guard->m_pView->m_hWnd, &client);
        if (client.right != guard->m_screenWidth || client.bottom != guard->m_screenHeight) {
            guard->ShellFullScreen(true);
            guard->CoverScreen();
        }

        Sleep(500);
    }
    TRACE("CKelDeWindows::TimingThread exiting...\n");
    return 1;
}
