// The handheld's sound player: PlaySoundW with a file path, no module and SND_ASYNC.
//
// A play returns at once: the caller only finds the file and checks its header; the file is read
// and handed to the audio device by a worker thread, and replaces whatever is playing (plays
// asked for while the worker is busy are skipped, all but the newest). WAV files only: PCM of 8,
// 16, 24 or 32 bits or 32-bit float, mono or stereo, 1000 to 384000 frames a second, converted
// by SDL to the format of the audio device, which SDL chooses as it normally does. A missing,
// malformed or oversized (over 64 MB) file is refused: the call returns FALSE and what was
// playing stops. Headless (VAMORA_BACKEND=headless, or the device fell back to headless and says
// so to the host session), with VAMORA_SOUND=off, or where no audio device can be opened (one line
// on stderr says so), plays are checked and recorded as usual but nothing is heard.
//
// Not provided: SND_SYNC, SND_LOOP, SND_MEMORY, SND_RESOURCE and other flags, sounds by alias or
// from a module, PlaySoundW(NULL) to stop; such calls return FALSE and change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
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

// The last 10,000 plays since the start of the process (or the last ClearRecord), in order.
std::vector<PlayRecord> Record();
void ClearRecord();

// Waits (real time, up to 10 s) until the worker has dealt with every play asked for so far,
// so that a test sees settled results; false when it has not (as while the worker is held).
bool WaitIdle();

// Stops playing, stops the worker and closes the audio device. The end of the host session (the
// device's shutdown) calls it; a later play starts everything again.
void Shutdown();

// What the player is doing, for tests.
struct Status {
    bool deviceOpen = false;
    std::string playing;     // resolved path of the sound the device is playing now; "" when none
    unsigned filesRead = 0;  // files the worker has read since the process started
};
Status GetStatus();

// Whether the file would play: "" when it would, "missing" when it is not there; otherwise why not,
// which is also said once on stderr. Nothing is played.
std::string CheckSound(const CString& path);

// For tests: while held, the worker takes no plays, so that what the caller alone did is seen.
void HoldWorker(bool hold);

}  // namespace platform::sound
