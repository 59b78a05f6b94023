// The handheld's sound player: PlaySoundW with a file path, no module and SND_ASYNC.
//
// A play returns at once; the file is read and converted off the calling thread and replaces
// whatever is playing. WAV files only (PCM 8, 16, 24 and 32-bit and float, mono or stereo, any
// rate), played through SDL audio converted to the device's format. A missing, malformed or
// oversized file is refused: the call returns FALSE and nothing plays. Where no audio device
// can be opened, headless, or with VAMORA_SOUND=off, plays are recorded but nothing is heard.
//
// Not provided: SND_SYNC, SND_LOOP, SND_MEMORY, SND_RESOURCE, sounds by alias, PlaySound(NULL)
// to stop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/wintypes.h"

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;

// TRUE when the file was found and is a well-formed WAV within the size bound.
BOOL PlaySoundW(LPCWSTR path, HMODULE module, DWORD flags);

namespace platform::sound {

struct PlayRecord {
    std::string path;        // the resolved path (UTF-8), or the path as asked when not found
    std::uint64_t timeMs;    // the platform clock when the play was asked for
    bool played;             // false: refused (missing, malformed, too large)
};

// Every play since the start of the process (or the last ClearRecord), in order.
std::vector<PlayRecord> Record();
void ClearRecord();
// Waits (real time, bounded) until every play asked for so far has been read and handed to
// the device, so a test sees settled results.
void WaitIdle();
// Stops playing and closes the audio device (the device's shutdown calls it).
void Shutdown();

}  // namespace platform::sound
