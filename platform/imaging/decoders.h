// The decoders behind the imaging factory: each reads a header from the file's bytes, and then
// decodes the picture straight into memory the caller owns, as rows of 4 bytes per pixel (blue,
// green, red, alpha): the whole picture, or a few rows at a time (a band of a JPEG, a row of a PNG).
// Each call works on its own state only, so different threads may decode at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/picture_size.h"
#include "platform/core/wintypes.h"

namespace platform::imaging {

// Progressive files cost a full pass over the picture per scan; real ones have about ten.
constexpr int kMaxScans = 100;
// Photos are read whole before decoding; a file far beyond the largest allowed picture is
// refused unread.
constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

enum class Format { Jpeg, Png };

// The words for a decode that could not have the memory it needs; the factory answers
// E_OUTOFMEMORY for it.
inline constexpr char kNotEnoughMemory[] = "there is not enough memory for it";

// Records, for this thread, why the load under way fails (LastLoadFailure reads it).
void SetFailure(std::string why);
// The words for a picture beyond the limits.
std::string TooLarge(std::uint64_t width, std::uint64_t height);

struct Header {
    Format format;
    UINT width;   // the size decoded: a JPEG over the limits is decoded at a reduced scale
    UINT height;
    int scaleEighths = 8;  // that scale, in eighths (JPEG only)
    UINT fullWidth = 0;    // the size the file claims, before that scale
    UINT fullHeight = 0;
    // A JPEG of several scans (progressive, or colours in scans of their own): the bytes of
    // coefficients its decoder holds for the whole picture while it decodes; 0 otherwise.
    std::uint64_t coefficientBytes = 0;
};

// Memory the JPEG decoder may take besides the picture: a progressive file keeps all its
// coefficients at full size (two bytes each), which is what a header claiming a huge picture
// would make it reserve. Such a file is refused from its header when its coefficients alone
// would take more than kMaxCoefficientBytes, and the decodes that hold them wait for each other so
// that together they never hold more: two photos of that size decode one at a time, small ones
// side by side.
constexpr std::uint64_t kMaxCoefficientBytes = 256ull * 1024 * 1024;
constexpr long kMaxJpegWorkBytes = kMaxCoefficientBytes + 64L * 1024 * 1024;


// Decode into width * height * 4 bytes at out, rows without gaps. False on any damage, warning or
// limit; out is then partly written.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* out);
bool DecodePng(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* out);

// Takes decoded rows in picture order as they come out: count rows of 4 bytes per pixel, stride
// bytes apart, the first of them row `first` of the picture. The rows are lent for the call only.
class RowSink {
public:
    virtual void Take(UINT first, const std::uint8_t* rows, UINT count, std::size_t stride) = 0;
    // Part of row y of an interlaced picture, as one pass of it brings it: its pixels at columns
    // firstColumn, firstColumn + step, ..., packed. Passes come one after the other, each from the
    // top, and between them every pixel comes exactly once.
    virtual void TakeSpaced(UINT y, const std::uint8_t* pixels, UINT firstColumn, UINT step) = 0;
    // The first row it still needs (the picture's height when none): rows before it may be left
    // out. 0 takes every row.
    virtual UINT NextNeededRow() const { return 0; }

protected:
    ~RowSink() = default;
};

// A JPEG decoded a few rows at a time into a band, each batch handed to sink at once, so that the
// whole picture is never in memory and its rows are still in the cache when the sink reads them.
// Same pixels and same failures as DecodeJpeg; on failure the sink has had part of the rows.
// band: JpegBandBytes(header.width) bytes, 16-byte aligned.
constexpr UINT kBandRows = 16;
std::size_t JpegBandBytes(UINT width);
bool DecodeJpegRows(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* band,
                    RowSink& sink);

// The header of a JPEG or PNG file, or nothing when the data is not one, is damaged, or describes
// a picture beyond the limits (why is then set, SetFailure). A JPEG beyond them is decoded at the
// largest of the decoder's reduced scales (7/8 ... 1/8) that brings it within them, and its
// header gives that size.
// A PNG decoded a row at a time into row (PngRowBytes(header.width) bytes), each handed to sink:
// in order, or pass by pass for an interlaced one, which is so never put together whole. Same
// pixels and same failures as DecodePng.
std::size_t PngRowBytes(UINT width);
bool DecodePngRows(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* row,
                   RowSink& sink);

std::optional<Header> ReadJpegHeader(const std::uint8_t* data, std::size_t size);
std::optional<Header> ReadPngHeader(const std::uint8_t* data, std::size_t size);

}  // namespace platform::imaging
