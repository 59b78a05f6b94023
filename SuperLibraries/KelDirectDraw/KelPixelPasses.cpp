#include "SuperLibraries/KelDirectDraw/KelPixelPasses.h"

#include <vector>

namespace kelpixels {

namespace {

// Never leaves 16 bits, so that the compiler blends a vector of bytes to an instruction. Inlined
// into each variant below, so that each is vectorised for its own unit.
inline __attribute__((always_inline)) void BlendBytesLoop(std::uint8_t* out, const std::uint8_t* s,
                                                          const std::uint8_t* d, std::size_t n, unsigned weight) {
    const auto w = static_cast<std::uint16_t>(weight);
    const auto rest = static_cast<std::uint16_t>(256 - weight);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(w * s[i] + rest * d[i]) >> 8);
}

}  // namespace

void BlendBytesPlain(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight) {
    BlendBytesLoop(out, s, d, n, weight);
}

// One build for every x86-64: only this function is compiled for AVX2, and it is called only
// where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void BlendBytesWide(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d,
                                                    std::size_t n, unsigned weight) {
    BlendBytesLoop(out, s, d, n, weight);
}

bool WideBytesAvailable() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#else
void BlendBytesWide(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight) {
    BlendBytesLoop(out, s, d, n, weight);
}

bool WideBytesAvailable() { return false; }
#endif

void BlendBytes(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight) {
    if (WideBytesAvailable()) {
        BlendBytesWide(out, s, d, n, weight);
    } else {
        BlendBytesPlain(out, s, d, n, weight);
    }
}

void BlendRows(platform::Pixels to, platform::Pixels from, BYTE opacity, DWORD key, Masks masks) {
    const DWORD alpha = opacity;
    // Unsigned on purpose: the wrap-around of sc - dc is what makes the shift floor.
    auto channel = [alpha](DWORD s, DWORD d, DWORD mask) {
        const DWORD sc = s & mask;
        const DWORD dc = d & mask;
        return (((alpha * (sc - dc)) >> 8) + dc) & mask;
    };
    const bool byteChannels = masks.red == 0x00FF0000 && masks.green == 0x0000FF00 && masks.blue == 0x000000FF;
    // No pixel can have the colour 0xFFFFFFFF: without a key every pixel is blended in place.
    const bool keyed = key != 0xFFFFFFFF;
    const auto width = static_cast<std::size_t>(from.width);
    std::vector<DWORD> blended(keyed || !byteChannels ? width : 0);
    for (int y = 0; y < from.height; ++y) {
        const std::uint32_t* s = from.Row(y);
        std::uint32_t* d = to.Row(y);
        if (byteChannels) {
            auto* out = reinterpret_cast<std::uint8_t*>(keyed ? blended.data() : d);
            BlendBytes(out, reinterpret_cast<const std::uint8_t*>(s), reinterpret_cast<const std::uint8_t*>(d),
                       width * 4, alpha);
            if (!keyed) {
                for (std::size_t x = 0; x < width; ++x) d[x] &= 0x00FFFFFF;  // the alpha byte is cleared
            }
        } else {
            for (std::size_t x = 0; x < width; ++x)
                blended[x] = channel(s[x], d[x], masks.red) | channel(s[x], d[x], masks.green) |
                             channel(s[x], d[x], masks.blue);
        }
        if (keyed || !byteChannels) {
            // A source pixel of the key's colour leaves its destination as it was; any other gets
            // the blend with its alpha byte cleared.
            for (std::size_t x = 0; x < width; ++x) d[x] = (s[x] & 0x00FFFFFF) == key ? d[x] : blended[x] & 0x00FFFFFF;
        }
    }
}

void KeyOutDarkRows(platform::Pixels pixels) {
    for (int y = 0; y < pixels.height; ++y) {
        auto* p = reinterpret_cast<std::uint8_t*>(pixels.Row(y));  // blue, green, red, alpha
        for (int x = 0; x < pixels.width; ++x, p += 4) p[3] = (p[2] < 100 && p[1] < 100 && p[0] < 100) ? 0 : 255;
    }
}

}  // namespace kelpixels
