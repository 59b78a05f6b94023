// The emulated shell's own windows: the task bar across the top of the device screen and the
// input-panel button at its bottom right, both top-most, drawn in plain colours (their class
// backgrounds). They belong to the thread that started the shell. Not provided: the start
// menu, the clock, notification icons, an input panel behind the button.
#include <atomic>

#include "platform/shell/shell.h"
#include "platform/win/win.h"

namespace {

constexpr int kInputPanelWidth = 40;
std::atomic<HWND> g_taskBar{nullptr};
std::atomic<HWND> g_inputPanel{nullptr};

void RegisterShellClasses() {
    WNDCLASSW bar{};
    bar.lpfnWndProc = DefWindowProcW;
    bar.background = RGB(0, 0, 0x80);
    bar.lpszClassName = u"HHTaskBar";
    RegisterClassW(&bar);  // already there after a desktop reset
    WNDCLASSW sip{};
    sip.lpfnWndProc = DefWindowProcW;
    sip.background = RGB(0xC0, 0xC0, 0xC0);
    sip.lpszClassName = u"MS_SIPBUTTON";
    RegisterClassW(&sip);
}

}  // namespace

namespace platform::shell {

void Start() {
    if (IsWindow(g_taskBar.load()) && IsWindow(g_inputPanel.load())) return;
    RegisterShellClasses();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    g_taskBar = CreateWindowExW(WS_EX_TOPMOST, u"HHTaskBar", u"Task Bar", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                kTaskBarHeight, nullptr, nullptr, GetModuleInstance(), nullptr);
    g_inputPanel = CreateWindowExW(WS_EX_TOPMOST, u"MS_SIPBUTTON", u"Input Panel", WS_POPUP | WS_VISIBLE,
                                   width - kInputPanelWidth, height - kTaskBarHeight, kInputPanelWidth, kTaskBarHeight,
                                   nullptr, nullptr, GetModuleInstance(), nullptr);
}

HWND TaskBarWindow() {
    HWND h = g_taskBar.load();
    return IsWindow(h) ? h : nullptr;
}

HWND InputPanelButton() {
    HWND h = g_inputPanel.load();
    return IsWindow(h) ? h : nullptr;
}

}  // namespace platform::shell
