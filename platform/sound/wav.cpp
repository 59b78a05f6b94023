/*
 * Checks a RIFF/WAVE file through the caller's ReadAt and reports its sample format and where its
 * sample data lies. ParseWav walks the chunks after the 12-byte header. It hands the first "fmt "
 * chunk to ParseFormat and stops at a "data" chunk, which must come after it. Each chunk must fit
 * inside the RIFF size, and the RIFF size must fit inside the file.
 */
#include "platform/sound/wav.h"

#include <cstring>

namespace platform::sound::detail {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Stops the walk after this many chunks, so a file of many small chunks without "data" is refused.
constexpr int kMaxChunksBeforeData = 64;
// The tail of the extensible form's sub-format identifier: the plain format tag comes first.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads little-endian values, as RIFF stores them: the bytes 0x34 0x12 give 0x1234.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// fmt always holds 40 bytes, zero past the chunk body, so size tells whether the extensible fields
// were really read.
std::optional<WavInfo> ParseFormat(const std::uint8_t* fmt, std::uint32_t size) {
    WavInfo info;
    std::uint16_t tag = U16(fmt);
    info.channels = U16(fmt + 2);
    const std::uint32_t rate = U32(fmt + 4);
    const std::uint16_t blockAlign = U16(fmt + 12);
    info.bits = U16(fmt + 14);
    if (tag == kFormatExtensible) {
        if (size < 40 || U16(fmt + 16) < 22) return std::nullopt;
        const int validBits = U16(fmt + 18);
        if (validBits < 1 || validBits > info.bits) return std::nullopt;
        if (std::memcmp(fmt + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) return std::nullopt;
        // The real tag opens the sub-format identifier; from here the extensible form is checked
        // like the plain one.
        tag = U16(fmt + 24);
    }
    if (tag == kFormatPcm) {
        if (info.bits != 8 && info.bits != 16 && info.bits != 24 && info.bits != 32) return std::nullopt;
    } else if (tag == kFormatFloat) {
        if (info.bits != 32) return std::nullopt;
        info.isFloat = true;
    } else {
        return std::nullopt;
    }
    if (info.channels != 1 && info.channels != 2) return std::nullopt;
    if (rate < 1000 || rate > 384000) return std::nullopt;
    info.rate = static_cast<int>(rate);
    // Stereo 16-bit needs 2 * 16 / 8 = 4 bytes per block; any other value is refused.
    if (blockAlign != info.channels * info.bits / 8) return std::nullopt;
    return info;
}

}  // namespace

std::optional<WavInfo> ParseWav(std::uint64_t fileSize, const ReadAt& read) {
    if (fileSize < 12 || fileSize > kMaxWavBytes) return std::nullopt;
    std::uint8_t header[12];
    if (!read(0, header, sizeof header)) return std::nullopt;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return std::nullopt;
    // The size field counts from byte 8, so a field of 36 gives riffEnd 44.
    const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(U32(header + 4));
    if (riffEnd < 12 || riffEnd > fileSize) return std::nullopt;

    std::optional<WavInfo> info;
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < kMaxChunksBeforeData && offset + 8 <= riffEnd; ++chunk) {
        std::uint8_t head[8];
        if (!read(offset, head, sizeof head)) return std::nullopt;
        const std::uint32_t size = U32(head + 4);
        const std::uint64_t body = offset + 8;
        // body is bounded by riffEnd and size by 32 bits, so this 64-bit sum cannot overflow.
        if (body + size > riffEnd) return std::nullopt;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (info || size < 16) return std::nullopt;
            std::uint8_t fmt[40] = {};
            // Reads at most 40 bytes; the rest of a longer chunk is passed over by the offset
            // step.
            if (!read(body, fmt, size < sizeof fmt ? size : sizeof fmt)) return std::nullopt;
            info = ParseFormat(fmt, size);
            if (!info) return std::nullopt;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!info) return std::nullopt;
            const std::uint32_t frameBytes = static_cast<std::uint32_t>(info->channels * info->bits / 8);
            // frameBytes is never zero here, since ParseFormat allows 1 or 2 channels of at least
            // 8 bits. Stereo 24-bit gives 6, so 12 data bytes pass and 13 fail.
            if (size % frameBytes != 0) return std::nullopt;
            info->dataOffset = body;
            info->dataBytes = size;
            return info;
        }
        // A 5-byte chunk at offset 12 has its body at 20, so the next header is at 26.
        offset = body + size + (size & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

}  // namespace platform::sound::detail
