// A WAV file's shape, as the sound player checks it before anything trusts it.
#include <cstdint>
#include <cstring>

#include "platform/sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = [&](std::uint64_t offset, void* out, std::size_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
    const auto info = platform::sound::detail::ParseWav(size, read);
    if (!info) return 0;
    // What it accepts lies inside the file and is whole frames.
    if (info->dataOffset + info->dataBytes > size) __builtin_trap();
    if (info->dataBytes % static_cast<std::uint32_t>(info->channels * info->bits / 8) != 0) __builtin_trap();
    return 0;
}
