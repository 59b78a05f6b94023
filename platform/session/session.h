// The host session: what the services that face the host share, so that none of them reaches
// into another.
//
// SDL: the window back end (video, on the user-interface thread) and the sound player (audio, on
// its worker thread) both use it. SDL's start and stop of a subsystem must not run on two threads
// at once, and only SDL_Quit, once nothing runs, closes SDL entirely (its hints and its
// session-bus connection). Both start and stop their subsystem here, in either order; the last one
// out quits SDL.
//
// Headless: the device says whether its back end shows anything on the host; the sound player
// makes no sound while it does not, nor while the device was started silent.
//
// The end: the device's shutdown ends the session. A service that holds host resources past a
// call (the sound player's worker and audio device) says how it stops, and is stopped then.
#pragma once

#include <cstdint>

namespace platform::session {

// SDL_InitSubSystem under the shared lock; false when it failed (SDL_GetError on the same thread
// says why).
bool StartSdl(std::uint32_t subsystem);
// SDL_QuitSubSystem under the shared lock, then SDL_Quit when no subsystem is left. Call it once
// for each successful StartSdl: SDL takes the events subsystem down with video even when video
// was never started, and so from under audio.
void StopSdl(std::uint32_t subsystem);

// Set by the device when it starts; stays as it is after the device's shutdown. False until then.
void SetHeadless(bool headless);
bool IsHeadless();
// Set by the device when it starts, from its sound option; stays after its shutdown.
void SetSilent(bool silent);
bool IsSilent();

// stop is called by every End from then on, the newest first; a function given again is kept
// once. It may start again later on its own.
void OnEnd(void (*stop)());
// Calls each stop function (none is called under a lock of the session's).
void End();

}  // namespace platform::session
