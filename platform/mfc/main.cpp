// The program's entry: starts the device, runs the one application object and shuts the device
// down again. The program takes no options; only --help and --version are answered, before
// anything starts, and every other word is left alone.
//
// SIGTERM and SIGINT close the program the orderly way: a small thread waits for them and asks
// the user-interface thread to close the main window, as a WM_CLOSE from the system would. A
// second one ends the process at once, for a program that no longer answers.
//
// SIGPIPE is ignored: a reader of stderr that has gone (a pipe into `head`, a journal restarted)
// must never end a kiosk; the lost line is simply not written.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/com/classes.h"
#include "platform/core/notice.h"
#include "platform/device/device.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/mfc_internal.h"

namespace {

constexpr std::size_t kThreadStackBytes = 2u << 20;

class TerminationWatch {
public:
    explicit TerminationWatch(DWORD uiThreadId) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGTERM);
        sigaddset(&m_signals, SIGINT);
        // Blocked before any other thread starts, so that every thread inherits it and only
        // this one receives the signals.
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        try {
            Start(uiThreadId);
        } catch (const std::system_error& e) {
            // No thread to wait for them: the signals end the process at once, as by default.
            pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
            platform::notice::Say(std::string("SIGTERM ends the program at once, not the orderly way: no thread could "
                                              "be started to wait for it (") +
                                  e.what() + ")");
        }
    }
    void Start(DWORD uiThreadId) {
        m_thread = std::thread([this, uiThreadId] {
            for (;;) {
                int sig = 0;
                if (sigwait(&m_signals, &sig) != 0) continue;
                if (m_stopping.load()) return;
                if (m_asked) std::_Exit(128 + sig);
                m_asked = true;
                ::PostThreadMessageW(uiThreadId, platform::mfc::kCloseRequest, 0, 0);
            }
        });
    }
    ~TerminationWatch() {
        if (!m_thread.joinable()) return;
        m_stopping.store(true);
        pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    sigset_t m_signals{};
    std::atomic<bool> m_stopping{false};
    bool m_asked = false;  // touched by the watching thread only
    std::thread m_thread;
};

// Whether the command line asked for the short text or the version, which is then written.
bool Answered(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: vamora\n"
                       "The full-screen picture suggestion program. It has no options: it shows the content folder\n"
                       "UserData beside it, and holding Enter for about five seconds closes it. Its settings are\n"
                       "environment variables (VAMORA_SCREEN, VAMORA_BACKEND, VAMORA_KIOSK, VAMORA_SOUND,\n"
                       "VAMORA_FRAME_DIR); see vamora(1). vamora-content checks and edits the content folder.\n",
                       stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("vamora " VAMORA_VERSION "\n", stdout);
            return true;
        }
    }
    return false;
}

// Every thread's stack is reserved whole, by default as large as the main thread's may grow
// (8 MB), and a memory limit (RLIMIT_DATA, a small device) counts what is reserved: the few
// threads of the program would take the room of the photos. None of them needs more than a
// little (the decoders keep their buffers on the heap).
void KeepThreadStacksSmall() {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

}  // namespace

int main(int argc, char** argv) {
    if (Answered(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
    std::signal(SIGPIPE, SIG_IGN);
    KeepThreadStacksSmall();
    TerminationWatch watch(::GetCurrentThreadId());
    platform::com::RegisterPlatformClasses();
    platform::device::Start();
    const int exitCode = AfxWinMain();
    platform::device::Shutdown();
    return exitCode;
}
