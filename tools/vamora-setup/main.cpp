// vamora-setup-screen: the setup screen, started by the kiosk session before the program while no
// phone is paired. Ends with 0 once a phone is paired or the kiosk is started without one (both
// write `done` in the pairing folder), 1 when stopped (SIGTERM), 2 on a wrong command line.
// The device's settings (VAMORA_BACKEND, VAMORA_KIOSK, VAMORA_ROTATE, VAMORA_FRAME_DIR, ...) are
// the program's.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/device/device.h"
#include "platform/win/win.h"
#include "tools/vamora-setup/screen.h"

namespace {

constexpr UINT kStopRequest = WM_USER + 1;

constexpr char kUsage[] =
    "usage: vamora-setup-screen [--dir FOLDER]\n"
    "Shows the device's setup screen: its name, a QR code and a short code that pair a phone with\n"
    "the studio, and a button that starts the kiosk without a phone. FOLDER is the pairing folder\n"
    "(default /var/lib/vamora/pairing). See vamora-setup(8).\n";

}  // namespace

int main(int argc, char** argv) {
    std::string folder = "/var/lib/vamora/pairing";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        std::fprintf(stderr, "vamora-setup-screen: %s is not understood\n%s", argv[i], kUsage);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM and SIGINT withdraw the offer before the screen goes: a waiting thread asks the
    // user-interface thread, which owns the screen.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const DWORD ui = GetCurrentThreadId();
    std::thread([stops, ui] {
        int sig = 0;
        while (sigwait(&stops, &sig) != 0) {
        }
        PostThreadMessageW(ui, kStopRequest, 0, 0);
        // A second one ends it at once.
        while (sigwait(&stops, &sig) != 0) {
        }
        std::_Exit(128 + sig);
    }).detach();

    platform::device::Options options = platform::device::OptionsFromSettings();
    options.sound = false;
    platform::device::Start(options);
    vamora_setup::SetupScreen screen(folder, vamora_setup::LanguageFromLocale());
    screen.Open();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message == kStopRequest && !msg.hwnd) {
            screen.Stop();
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    platform::device::Shutdown();
    return screen.Result() == vamora_setup::Outcome::Stopped ? 1 : 0;
}
