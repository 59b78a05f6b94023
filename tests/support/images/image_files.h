// Image files for tests, made by the test itself: small JPEGs written with libjpeg-turbo (baseline
// or progressive with any number of scans; colour, greyscale, CMYK, YCCK), PNGs written with
// libpng (RGB, RGBA, grey, palette, 16-bit, interlaced), raw bytes for broken files, and headers
// patched to claim another size for hostile ones.
//
// Encoders return the file's bytes (empty on failure); Write* put bytes or a picture in a file and
// return whether that worked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

// Pixels row by row from the top left.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture Flat(int width, int height, Rgba colour);
// Four flat quarters split at (splitX, splitY): top left, top right, bottom left, bottom right.
// With splits on multiples of 8 and JpegOptions::fullChroma, a JPEG keeps them nearly exact.
Picture Quarters(int width, int height, int splitX, int splitY, Rgba topLeft, Rgba topRight, Rgba bottomLeft,
                 Rgba bottomRight);
// A photo-like picture: soft gradients and waves in each channel, plus, when grain > 0, a
// repeatable per-pixel noise of up to +-grain. The same on every call.
Picture Pattern(int width, int height, int grain = 0);

// 0.299 R + 0.587 G + 0.114 B, rounded: the grey a greyscale JPEG or PNG stores for a pixel.
std::uint8_t Luma(Rgba colour);

enum class JpegColour {
    YCbCr,  // the usual colour JPEG
    Grey,   // one channel: the pixels' Luma
    Cmyk,   // Adobe's inverted CMYK (255 = no ink), with an Adobe marker
    Ycck,   // the same inks stored as YCCK
};

struct JpegOptions {
    JpegColour colour = JpegColour::YCbCr;
    int quality = 90;
    bool progressive = false;
    // Progressive only: exactly this many scans, from 1 + c to 1 + 63 * c for c channels (4 ... 190
    // for colour, 2 ... 64 for grey), made by splitting the AC coefficients into bands; 0 for the
    // library's usual script.
    int scans = 0;
    // No chroma subsampling (4:4:4) instead of the usual 4:2:0.
    bool fullChroma = false;
    // Arithmetic coding instead of Huffman coding.
    bool arithmetic = false;
};

std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, const JpegOptions& options = {});
bool WriteJpeg(const std::string& path, const Picture& picture, const JpegOptions& options = {});

enum class PngKind {
    Rgb,      // alpha dropped
    Rgba,
    Grey,     // the pixels' Luma, alpha dropped
    Palette,  // 8-bit palette of the distinct colours (at most 256), alpha through tRNS when any is below 255
    Rgb16,    // 16 bits per channel (value * 257), alpha dropped
    Rgba16,
};

std::vector<std::uint8_t> EncodePng(const Picture& picture, PngKind kind = PngKind::Rgb, bool interlaced = false);
bool WritePng(const std::string& path, const Picture& picture, PngKind kind = PngKind::Rgb, bool interlaced = false);

// An 8-bit RGBA PNG made a row at a time, row(y, pixels) filling the width pixels of row y, so
// that a large picture is never in memory whole; an interlaced one asks for each row once a pass.
std::vector<std::uint8_t> EncodePngRows(int width, int height, bool interlaced,
                                        const std::function<void(int y, std::vector<Rgba>& pixels)>& row);

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool WriteBytes(const std::string& path, const std::string& bytes);

// The same file claiming another size: the first frame header (SOFn) of a JPEG, or the IHDR of a
// PNG with its CRC made right again, so only the size check can refuse it. False when no such
// header is found.
bool SetJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height);
bool SetPngSize(std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height);

// The number of scans (SOS markers) in a JPEG, to check a fixture.
int CountJpegScans(const std::vector<std::uint8_t>& jpeg);

}  // namespace testsupport
