// Golden images for whole screens: a picture is compared, pixel for pixel and exactly (the top
// byte of each 32-bit pixel ignored), with tests/golden/<name>.png.
//
// On a mismatch the test fails with a message naming two files written next to the build's test
// output: <name>.actual.png (what was drawn) and <name>.diff.png (the differing pixels in red over
// a dimmed copy of it), and the number of differing pixels. When the change was intended, run the
// test again with VAMORA_RECORD_GOLDEN=1: it then writes the picture as the new golden file in
// the source tree and passes. A missing golden file fails the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/ScreenPixels.h"

namespace testsupport {

// name may hold folders ("app/title_screen"); strideBytes is the distance from one row to the next.
// Returns whether the picture matched (or was recorded).
bool ExpectMatchesGolden(const std::string& name, const std::uint32_t* pixels, int width, int height,
                         int strideBytes);
bool ExpectMatchesGolden(const std::string& name, const Pixels& image);

// Where golden files are read (and recorded) and where the actual and diff pictures go. By
// default tests/golden in the source tree and golden/ under the build's test output.
struct GoldenDirs {
    std::filesystem::path golden;
    std::filesystem::path output;
};
GoldenDirs CurrentGoldenDirs();

// Points the golden files elsewhere for its lifetime (for the support library's own tests).
class ScopedGoldenDirs {
public:
    explicit ScopedGoldenDirs(GoldenDirs dirs);
    ~ScopedGoldenDirs();
    ScopedGoldenDirs(const ScopedGoldenDirs&) = delete;
    ScopedGoldenDirs& operator=(const ScopedGoldenDirs&) = delete;

private:
    std::optional<GoldenDirs> m_saved;
};

// PNG files of masked pixels, 8-bit RGB, through the platform's PNG files.
bool WritePng(const std::filesystem::path& path, const Pixels& image);
// False (and an empty picture) when the file is missing or not a PNG.
bool ReadPng(const std::filesystem::path& path, Pixels& image);

}  // namespace testsupport
