// The shape of a WAV file, checked before anything trusts it: private to platform/sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform::sound::detail {

// Larger files are refused: the whole file is read into memory to be played.
constexpr std::uint64_t kMaxWavBytes = 64ull * 1024 * 1024;

struct WavInfo {
    bool isFloat = false;
    int channels = 0;     // 1 or 2
    int rate = 0;         // frames per second, 1000 .. 384000
    int bits = 0;         // 8, 16, 24 or 32 (float: 32)
    std::uint64_t dataOffset = 0;
    std::uint32_t dataBytes = 0;  // a whole number of frames
};

// Reads n bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t n)>;

// The format of a well-formed RIFF/WAVE file of fileSize bytes: a RIFF header whose size fits
// the file, chunks that fit the RIFF, one "fmt " chunk before the "data" chunk, PCM of 8, 16, 24
// or 32 bits or 32-bit float (plain or in the extensible form), mono or stereo, a block size that
// matches, and data of whole frames. Nothing for anything else, or a file over kMaxWavBytes.
std::optional<WavInfo> ParseWav(std::uint64_t fileSize, const ReadAt& read);

}  // namespace platform::sound::detail
