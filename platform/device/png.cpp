/*
 * Writes and reads 8-bit RGB PNGs through libpng. FrameWriter numbers each presented frame and
 * hands it to png::Write, which converts 0x00RRGGBB rows and streams them to a file. Encode runs
 * the same conversion into a string in memory. Read uses libpng's simplified reader to fill a
 * Picture. libpng reports errors by jumping back to the setjmp in each writer, which then frees
 * its structures and fails.
 */
#include "platform/device/png.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/core/notice.h"
#include "platform/device/backend.h"

namespace platform::device {

void FrameWriter::Write(const Frame& frame) {
    // An empty folder writes nothing, and the counter stays where it was.
    if (m_folder.empty()) return;
    // Counted before use, so the first file is frame-000001.png; past 999999 the number just grows
    // wider.
    ++m_frames;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", m_frames);
    const std::string path = m_folder + "/" + name;
    // A full disk fails every frame from then on: said for the first one only, not per redraw.
    if (!png::Write(path, frame.pixels.data(), frame.width, frame.height, frame.width * 4, true) && !m_failed) {
        m_failed = true;
        notice::Say("VAMORA_FRAME_DIR: " + path + " could not be written");
    }
}

}  // namespace platform::device

namespace platform::png {

bool Write(const std::string& path, const std::uint32_t* pixels, int width, int height, int strideBytes, bool fast) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // With no handlers given, libpng's default error handling jumps to png_jmpbuf below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    // Made before setjmp, so a jump back finds it still in scope, and it is freed when the
    // function returns.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    // Returns nonzero when a later libpng call fails.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    if (fast) png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes, so each row is found by byte arithmetic before being read as
        // pixels.
        const auto* src = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                                 static_cast<std::size_t>(y) * static_cast<std::size_t>(strideBytes));
        for (int x = 0; x < width; ++x) {
            // Red is bits 16 to 23, green 8 to 15, blue 0 to 7; the top byte is dropped.
            row[static_cast<std::size_t>(x) * 3 + 0] = static_cast<png_byte>((src[x] >> 16) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>((src[x] >> 8) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x] & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes are flushed at fclose, so a write that fails only there is still reported.
    return std::fclose(file) == 0;
}

bool Write(const std::string& path, const Picture& picture) {
    // Uses the default, fuller compression.
    return Write(path, picture.pixels.data(), picture.width, picture.height, picture.StrideBytes());
}

std::string Encode(const Picture& picture) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // As in Write, made before setjmp.
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The capture-less lambda converts to libpng's callback type; each chunk of output is appended
    // to out through the io pointer, and no flush function is needed.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
        },
        nullptr);
    png_set_compression_level(png, 1);
    // Only the Sub filter, cheap to compute, alongside compression level 1.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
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
    png_destroy_write_struct(&png, &info);
    // On any libpng error the setjmp branch returns an empty string, never part of a PNG.
    return out;
}

std::optional<Picture> Read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Fails on a missing file or one that is not a PNG.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Blue, green, red, alpha bytes, so on a little-endian host each uint32 reads 0xAARRGGBB.
    image.format = PNG_FORMAT_BGRA;
    Picture p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    // Row stride 0 tells libpng the rows are packed.
    if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Clears the alpha byte so pixels match the 0x00RRGGBB form Write takes.
    for (auto& px : p.pixels) px &= 0x00FFFFFF;
    return p;
}

}  // namespace platform::png
