#include "platform/sound/sdl_session.h"

#include <SDL.h>

#include <mutex>

namespace platform::sdl {
namespace {

std::mutex& Lock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: a service may stop during exit
    return *lock;
}

}  // namespace

bool StartSubsystem(std::uint32_t subsystem) {
    std::lock_guard guard(Lock());
    return SDL_InitSubSystem(subsystem) == 0;
}

void StopSubsystem(std::uint32_t subsystem) {
    std::lock_guard guard(Lock());
    SDL_QuitSubSystem(subsystem);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

}  // namespace platform::sdl
