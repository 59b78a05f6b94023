/*
 * Writes a picture as an 8-bit RGB PNG through libpng's row-by-row writer, and reads a PNG back
 * through libpng's simplified reader as 0x00RRGGBB pixels. WritePng packs each picture row into
 * one reused byte buffer before handing it to libpng. ReadPng asks for BGRA bytes, which on a
 * little-endian machine line up as 0xAARRGGBB words, then clears the alpha byte.
 */
#include "tools/vamora-content/png_io.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace vamora_content {

bool WritePng(const std::string& path, const Picture& picture) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
    bool ok = png && info;
    // libpng jumps back here on any error after this point; ok turns false, but the structs are
    // still destroyed and the file closed below.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const std::uint32_t p = picture.At(x, y);
                row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<png_byte>((p >> 16) & 0xFF);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>((p >> 8) & 0xFF);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p & 0xFF);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed whatever happened, and the result is true only when both the writing and
    // the closing succeeded, since closing flushes what is still buffered.
    return std::fclose(file) == 0 && ok;
}

std::optional<Picture> ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Stride 0 below lets libpng pack the rows tightly, one word per pixel.
    image.format = PNG_FORMAT_BGRA;
    Picture p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    for (auto& px : p.pixels) px &= 0x00FFFFFF;
    return p;
}

}  // namespace vamora_content
