// Content folders for the suggestion module's tests: a fresh folder per test with tiny JPEG
// photos, caption files and WAV sounds written by the test itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/cstring.h"

namespace testsupport {

// 0x00RRGGBB, as the device screen holds pixels.
using RgbPixel = std::uint32_t;

// A folder removed again with its files when the object goes.
class ContentFolder {
public:
    ContentFolder();
    // A folder at that path, made afresh.
    explicit ContentFolder(std::filesystem::path path);
    ~ContentFolder();
    ContentFolder(const ContentFolder&) = delete;
    ContentFolder& operator=(const ContentFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder as the program forms it: ending with the path separator.
    CString Folder() const;
    CString File(const std::string& name) const;

    // A JPEG of one colour.
    void Photo(const std::string& name, int width, int height, RgbPixel colour) const;
    // A JPEG whose left half is one colour and right half another (to see mirroring and scaling).
    void TwoColourPhoto(const std::string& name, int width, int height, RgbPixel left, RgbPixel right) const;
    void Bytes(const std::string& name, const std::string& bytes) const;
    // A short silent 8 kHz mono 16-bit WAV.
    void Sound(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

// JPEG data of the given pixels (0x00RRGGBB each, row after row), quality 100, no subsampling.
std::vector<std::uint8_t> EncodeJpeg(const std::vector<RgbPixel>& pixels, int width, int height);

}  // namespace testsupport
