// Whole screens against golden PNG images: a normal run compares exactly and, on a difference,
// writes the actual image and a diff image beside the test's output; with VAMORA_RECORD_GOLDEN=1
// it writes the golden image instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace goldentest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

bool ReadPng(const std::string& path, Image& image);
bool WritePng(const std::string& path, const Image& image);

// Empty when the image matches the golden image of that name (or was recorded); otherwise what
// differs and where the actual and diff images went.
std::string CompareWithGolden(const std::string& goldenDir, const std::string& name, const Image& actual,
                              const std::string& outputDir);

}  // namespace goldentest
