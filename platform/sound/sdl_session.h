// SDL shared by two services: the window back end (video, on the user-interface thread) and the
// sound player (audio, on its worker thread). SDL's start and stop of a subsystem must not run on
// two threads at once, and only SDL_Quit, once nothing runs, closes SDL entirely (its hints and
// its session-bus connection). Both services start and stop their subsystem here, in either
// order; the last one out quits SDL.
#pragma once

#include <cstdint>

namespace platform::sdl {

// SDL_InitSubSystem under the shared lock; false when it failed (SDL_GetError on the same thread
// says why).
bool StartSubsystem(std::uint32_t subsystem);
// SDL_QuitSubSystem under the shared lock, then SDL_Quit when no subsystem is left. Call it once
// for each successful StartSubsystem: SDL takes the events subsystem down with video even when
// video was never started, and so from under audio.
void StopSubsystem(std::uint32_t subsystem);

}  // namespace platform::sdl
