/*
 * Keeps one process-wide Session, reached through S(), that holds two locks, the list of stop
 * functions and two flags. SDL start and stop share one lock, so no two threads change SDL
 * subsystems at once. End copies the stop list under its own lock, then calls each function newest
 * first with no lock held.
 */
#include "platform/session/session.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform::session {
namespace {

// Never destroyed: a service may stop during exit.
struct Session {
    std::mutex sdlMutex;
    std::mutex endMutex;
    std::vector<void (*)()> stops;
    std::atomic<bool> headless{false};
    std::atomic<bool> silent{false};
};

Session& S() {
    static Session* session = new Session;
    return *session;
}

}  // namespace

bool StartSdl(std::uint32_t subsystem) {
    std::lock_guard guard(S().sdlMutex);
    return SDL_InitSubSystem(subsystem) == 0;
}

void StopSdl(std::uint32_t subsystem) {
    std::lock_guard guard(S().sdlMutex);
    SDL_QuitSubSystem(subsystem);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

void SetHeadless(bool headless) { S().headless = headless; }
bool IsHeadless() { return S().headless.load(); }
void SetSilent(bool silent) { S().silent = silent; }
bool IsSilent() { return S().silent.load(); }

void OnEnd(void (*stop)()) {
    Session& s = S();
    std::lock_guard guard(s.endMutex);
    // A repeated registration changes nothing, so a function keeps the place in the call order
    // from when it was first given.
    if (std::find(s.stops.begin(), s.stops.end(), stop) == s.stops.end()) s.stops.push_back(stop);
}

void End() {
    std::vector<void (*)()> stops;
    {
        Session& s = S();
        std::lock_guard guard(s.endMutex);
        // Calling from a copy lets a stop function call OnEnd or End without deadlocking on the
        // non-recursive endMutex.
        stops = s.stops;
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) (*it)();
}

}  // namespace platform::session
