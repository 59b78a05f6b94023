/*
 * Compares a drawn picture exactly against a PNG golden file. In record mode it writes the golden
 * file instead of comparing. On a mismatch or a missing golden file it writes actual and diff PNGs
 * and reports a gtest failure with their paths and a hint. The folders come from build-time
 * defaults unless a ScopedGoldenDirs override is alive.
 */
#include "tests/support/Golden.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/core/settings.h"
#include "platform/device/png.h"

namespace testsupport {
namespace {

std::optional<GoldenDirs>& Override() {
    // A function-local static, so the override exists before any test uses it and is shared by all
    // callers in the process.
    static std::optional<GoldenDirs> dirs;
    return dirs;
}

// Matching pixels at a third of their brightness, so that the red ones stand out.
std::uint32_t Dimmed(std::uint32_t p) {
    // Each channel is divided separately, so 0x00906030 becomes 0x00302010; the top byte is
    // dropped.
    const std::uint32_t r = ((p >> 16) & 0xFF) / 3;
    const std::uint32_t g = ((p >> 8) & 0xFF) / 3;
    const std::uint32_t b = (p & 0xFF) / 3;
    return (r << 16) | (g << 8) | b;
}
constexpr std::uint32_t kDiffRed = 0x00FF0000u;

}  // namespace

GoldenDirs CurrentGoldenDirs() {
    if (Override()) return *Override();
    return {VAMORA_GOLDEN_SOURCE_DIR, std::filesystem::path(VAMORA_TEST_OUTPUT_DIR) / "golden"};
}

// Saves the previous override and restores it on destruction, so nested scopes unwind in reverse
// order.
ScopedGoldenDirs::ScopedGoldenDirs(GoldenDirs dirs) : m_saved(Override()) { Override() = std::move(dirs); }
ScopedGoldenDirs::~ScopedGoldenDirs() { Override() = m_saved; }

bool WritePng(const std::filesystem::path& path, const Pixels& image) {
    // Golden, actual and diff pictures go into folders named for the test.
    std::error_code ec;
    // Errors here are ignored; a directory that cannot be made surfaces as a failed write.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    return platform::png::Write(path, image);
}

bool ReadPng(const std::filesystem::path& path, Pixels& image) {
    image = platform::png::Read(path).value_or(Pixels{});
    // A readable PNG with no pixels also counts as failure.
    return !image.pixels.empty();
}

bool ExpectMatchesGolden(const std::string& name, const std::uint32_t* pixels, int width, int height,
                         int strideBytes) {
    return ExpectMatchesGolden(name, CopyPixels(pixels, width, height, strideBytes));
}

bool ExpectMatchesGolden(const std::string& name, const Pixels& actual) {
    const GoldenDirs dirs = CurrentGoldenDirs();
    const std::filesystem::path goldenFile = dirs.golden / (name + ".png");
    const std::string hint = "If the change is intended, record the golden image again: run the test with "
                             "VAMORA_RECORD_GOLDEN=1 and commit " + goldenFile.string() + ".";

    // Record mode overwrites the golden file and passes without comparing, so it also accepts a
    // picture that really is wrong.
    if (platform::settings::Flag("VAMORA_RECORD_GOLDEN")) {
        if (!WritePng(goldenFile, actual)) {
            ADD_FAILURE() << "Could not record the golden image " << goldenFile;
            return false;
        }
        std::cout << "Recorded the golden image " << goldenFile.string() << "\n";
        return true;
    }

    const std::filesystem::path actualFile = dirs.output / (name + ".actual.png");
    const std::filesystem::path diffFile = dirs.output / (name + ".diff.png");
    Pixels expected;
    if (!ReadPng(goldenFile, expected)) {
        // Only the actual picture is written here, since there is nothing to diff against.
        WritePng(actualFile, actual);
        ADD_FAILURE() << "The golden image " << goldenFile.string() << " is missing or unreadable; the actual "
                      << "image is " << actualFile.string() << ". " << hint;
        return false;
    }

    // The diff covers the actual picture; where the golden one has no pixel, that pixel differs.
    Pixels diff{actual.width, actual.height, {}};
    diff.pixels.reserve(actual.pixels.size());
    std::size_t differing = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const std::uint32_t a = actual.At(x, y);
            // Pixels outside the golden picture count as differing; for example, a 4x4 actual
            // against a 4x3 golden counts its four bottom pixels.
            const bool same = x < expected.width && y < expected.height && expected.At(x, y) == a;
            if (!same) ++differing;
            diff.pixels.push_back(same ? Dimmed(a) : kDiffRed);
        }
    }
    // A golden picture larger than the actual one adds no differing pixels, so this size check is
    // what fails that case.
    const bool sameSize = actual.width == expected.width && actual.height == expected.height;
    if (sameSize && differing == 0) return true;

    WritePng(actualFile, actual);
    WritePng(diffFile, diff);
    std::ostringstream message;
    message << "The image differs from the golden image " << goldenFile.string() << ": ";
    if (!sameSize) {
        message << "it is " << actual.width << "x" << actual.height << ", the golden one " << expected.width << "x"
                << expected.height << "; ";
    }
    message << differing << " of " << actual.pixels.size() << " pixels differ. Actual image: "
            << actualFile.string() << "; differing pixels in red: " << diffFile.string() << ". " << hint;
    ADD_FAILURE() << message.str();
    return false;
}

}  // namespace testsupport
