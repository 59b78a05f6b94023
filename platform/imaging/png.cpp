// PNG through libpng: every colour type and bit depth comes out as 8-bit blue, green, red, alpha
// (palette and low-bit grey expanded, 16 bits scaled, transparency from tRNS or the alpha
// channel, 255 otherwise); interlaced files too, whole or pass by pass. No gamma or colour-profile
// correction: the pixels are taken as stored.
//
// libpng's warnings are about ancillary chunks that do not touch the pixels, so they are
// ignored; errors (a damaged CRC, data cut short, a size over the limits) jump back with longjmp
// to the one guarded function of each step, and the session's destructor frees what libpng made.
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/decoders.h"

namespace platform::imaging {
namespace {

struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->pos) png_error(png, "data cut short");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

// No object with a destructor may live in this frame: the jump skips it.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    const char* text = message ? message : "";
    const auto* source = static_cast<const PngSource*>(png_get_io_ptr(png));
    if (std::strcmp(text, "data cut short") == 0) {
        SetFailure("the file ends too early");
    } else if (std::strstr(text, "memory")) {  // "Out of memory", "Insufficient memory"
        SetFailure(kNotEnoughMemory);
    } else if (std::strstr(text, "IHDR") && source && source->size >= 24 &&
               !PictureSizeAllowed(png_get_uint_32(source->data + 16), png_get_uint_32(source->data + 20))) {
        SetFailure(TooLarge(png_get_uint_32(source->data + 16), png_get_uint_32(source->data + 20)));
    } else {
        SetFailure("the photo's data is damaged");
    }
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct PngSession {
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngSession(const std::uint8_t* data, std::size_t size) : source{data, size, 0} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngSession() { png_destroy_read_struct(&png, &info, nullptr); }
    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;
    bool ok() const { return png && info; }
};

// Every libpng call that can fail sits in one of these two guarded functions; a failure comes
// back through setjmp, which returns false from the function.
bool StartGuarded(PngSession& s) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_set_user_limits(s.png, kMaxPictureSide, kMaxPictureSide);
    png_set_read_fn(s.png, &s.source, ReadFromMemory);
    png_read_info(s.png, s.info);
    const png_uint_32 width = png_get_image_width(s.png, s.info);
    const png_uint_32 height = png_get_image_height(s.png, s.info);
    if (PictureSizeAllowed(width, height)) return true;
    SetFailure(TooLarge(width, height));
    return false;
}

// Every format comes out as 4 bytes a pixel; false when the transformed rows are not that.
bool Transform(PngSession& s, const Header& header) {
    if (png_get_image_width(s.png, s.info) != header.width || png_get_image_height(s.png, s.info) != header.height) {
        return false;
    }
    const png_byte colourType = png_get_color_type(s.png, s.info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    png_set_expand(s.png);
    png_set_scale_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_bgr(s.png);
    if (!alpha) png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    return true;
}

bool DecodeGuarded(PngSession& s, const Header& header, png_bytep* rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (!Transform(s, header)) return false;
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(header.width) * 4) return false;
    png_read_image(s.png, rows);
    // Reading to the end checks the rest of the file as well; a file cut short does not load.
    png_read_end(s.png, nullptr);
    return true;
}

// Without libpng's interlace handling an interlaced file comes out as its seven passes, each a
// smaller picture of its own, so that one row is all the memory it takes.
bool DecodeRowsGuarded(PngSession& s, const Header& header, png_bytep row, RowSink& sink) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    if (!Transform(s, header)) return false;
    png_read_update_info(s.png, s.info);
    if (png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(header.width) * 4) return false;
    if (png_get_interlace_type(s.png, s.info) == PNG_INTERLACE_NONE) {
        for (UINT y = 0; y < header.height; ++y) {
            png_read_row(s.png, row, nullptr);
            sink.Take(y, row, 1, static_cast<std::size_t>(header.width) * 4);
        }
    } else {
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
            // libpng skips the passes that hold no pixel of a small picture.
            if (PNG_PASS_COLS(header.width, pass) == 0) continue;
            const png_uint_32 rows = PNG_PASS_ROWS(header.height, pass);
            for (png_uint_32 r = 0; r < rows; ++r) {
                png_read_row(s.png, row, nullptr);
                sink.TakeSpaced(PNG_ROW_FROM_PASS_ROW(r, pass), row, PNG_PASS_START_COL(pass),
                                1u << PNG_PASS_COL_SHIFT(pass));
            }
        }
    }
    png_read_end(s.png, nullptr);
    return true;
}

}  // namespace

std::optional<Header> ReadPngHeader(const std::uint8_t* data, std::size_t size) {
    PngSession s(data, size);
    if (!s.ok() || !StartGuarded(s)) return std::nullopt;
    const UINT width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
    return Header{Format::Png, width, height, 8, width, height};
}

bool DecodePng(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* out) {
    // Row pointers are made before any jump can happen: the header's size is already checked.
    std::vector<png_bytep> rows(header.height);
    const std::size_t stride = static_cast<std::size_t>(header.width) * 4;
    for (UINT y = 0; y < header.height; ++y) rows[y] = out + y * stride;
    PngSession s(data, size);
    return s.ok() && StartGuarded(s) && DecodeGuarded(s, header, rows.data());
}

std::size_t PngRowBytes(UINT width) { return static_cast<std::size_t>(width) * 4; }

bool DecodePngRows(const std::uint8_t* data, std::size_t size, const Header& header, std::uint8_t* row,
                   RowSink& sink) {
    PngSession s(data, size);
    return s.ok() && StartGuarded(s) && DecodeRowsGuarded(s, header, row, sink);
}

}  // namespace platform::imaging
