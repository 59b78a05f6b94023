/*
 * Reads and writes whole screens as PNG files through libpng's simplified API, keeping each pixel
 * as a 0x00RRGGBB word. It compares a screen exactly with a recorded golden image. On a failure it
 * writes the actual image, plus a diff image when the sizes agree.
 */
#include "tests/app/GoldenImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace goldentest {

bool ReadPng(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // BGRA bytes read as one 32-bit word on a little-endian host give 0xAARRGGBB, so masking off
    // the top byte at the end leaves the 0x00RRGGBB the Image keeps.
    png.format = PNG_FORMAT_BGRA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // The buffer must hold width times height four-byte pixels before finish_read fills it; the
    // row stride of 0 means the rows are packed with no gap.
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return false;
    for (std::uint32_t& p : image.pixels) p &= 0x00FFFFFF;
    return true;
}

bool WritePng(const std::string& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> opaque = image.pixels;
    // Stored pixels carry 0 in the alpha byte, which PNG would read as fully transparent, so a
    // copy is made opaque before it is written.
    for (std::uint32_t& p : opaque) p |= 0xFF000000;
    return png_image_write_to_file(&png, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
}

std::string CompareWithGolden(const std::string& goldenDir, const std::string& name, const Image& actual,
                              const std::string& outputDir) {
    const std::string golden = goldenDir + "/" + name + ".png";
    // Recording writes the actual image as the golden one and reports a match, whatever was there
    // before.
    if (const char* record = std::getenv("VAMORA_RECORD_GOLDEN"); record && std::string(record) == "1") {
        return WritePng(golden, actual) ? std::string() : "cannot record " + golden;
    }
    Image expected;
    if (!ReadPng(golden, expected)) return "no golden image " + golden + " (record it with VAMORA_RECORD_GOLDEN=1)";
    std::string problem;
    Image diff = actual;
    int differing = 0;
    if (expected.width != actual.width || expected.height != actual.height) {
        problem = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " instead of " +
                  std::to_string(expected.width) + "x" + std::to_string(expected.height);
    } else {
        for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
            // Pixels must be exactly equal, with no tolerance. A matching pixel is kept at a
            // quarter of its brightness, so white 0x00FFFFFF becomes 0x003F3F3F; the mask drops
            // the bits that slid in from the channel above.
            const bool same = actual.pixels[i] == expected.pixels[i];
            // The diff shows differing pixels in magenta over a dimmed copy of the actual image.
            diff.pixels[i] = same ? (actual.pixels[i] >> 2) & 0x003F3F3F : 0x00FF00FF;
            differing += same ? 0 : 1;
        }
        if (differing == 0) return {};
        problem = std::to_string(differing) + " pixels differ";
    }
    std::filesystem::create_directories(outputDir);
    const std::string actualPath = outputDir + "/" + name + ".actual.png";
    const std::string diffPath = outputDir + "/" + name + ".diff.png";
    WritePng(actualPath, actual);
    // A size difference leaves differing at 0, so only the actual image is written and the message
    // names no diff.
    if (differing > 0) WritePng(diffPath, diff);
    return name + ": " + problem + "; actual image " + actualPath + (differing > 0 ? ", diff " + diffPath : "") +
           ". If the change is intended, re-record with VAMORA_RECORD_GOLDEN=1.";
}

}  // namespace goldentest
