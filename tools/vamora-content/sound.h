// Sounds: whether the program will play a file, and recordings turned into files it plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vamora_content {

struct SoundVerdict {
    bool plays = false;
    std::string why;  // empty when it plays
};

// What the program's player makes of the file: a well-formed WAV of the kinds it plays.
SoundVerdict ExamineSound(const std::string& path);

// A recording (WAV, FLAC, Ogg Vorbis, MP3, or anything else libsndfile reads) as the bytes of a
// 16-bit PCM WAV file, mono or stereo (more channels are mixed down to two). Nothing, with why,
// when it cannot be read, or the result would be one the device does not play.
std::optional<std::vector<std::uint8_t>> ConvertToWav(const std::string& from, std::string& why);

// Whether the program's player takes these bytes as a WAV it plays.
bool PlaysAsWav(const std::vector<std::uint8_t>& bytes);

}  // namespace vamora_content
