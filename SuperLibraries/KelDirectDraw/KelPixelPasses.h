// The per-row work of the surfaces' software pixel passes, over pixel views: what BlendFrom and
// KeyOutDarkPixels do between their locks, kept apart so that it can be tried on rows of a
// test's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/pixels.h"
#include "platform/core/wintypes.h"

namespace kelpixels {

// The colour masks of a pixel format: red, green and blue.
struct Masks {
    DWORD red;
    DWORD green;
    DWORD blue;
};

// Blends every pixel of from into the pixel of to at the same place (both views the same width
// and height): each channel becomes dc + floor(opacity * (sc - dc) / 256) in unsigned 32-bit
// arithmetic, the other bits (alpha) 0; a source pixel whose colour equals key leaves its
// destination as it was (0xFFFFFFFF: no key).
void BlendRows(platform::Pixels to, platform::Pixels from, BYTE opacity, DWORD key, Masks masks);

// out[i] = (weight * s[i] + (256 - weight) * d[i]) >> 8 for n bytes; out may be d. With byte
// channels this is the blend above. Uses the widest vector unit the processor has: the AVX2
// variant where WideBytesAvailable, the plain one (SSE2, every x86-64) otherwise.
void BlendBytes(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight);
void BlendBytesPlain(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight);
// Only to be called where WideBytesAvailable.
void BlendBytesWide(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* d, std::size_t n, unsigned weight);
bool WideBytesAvailable();

// Alpha 0 for a pixel whose red, green and blue are all below 100, 255 for any other.
void KeyOutDarkRows(platform::Pixels pixels);

}  // namespace kelpixels
