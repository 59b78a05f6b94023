// The 12-megapixel photo the loading benchmarks share (4000 x 3000, photo-like with grain,
// quality 90, 4:2:0), written once into a temporary folder and removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/images/image_files.h"

namespace benchphoto {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// 4000 * 3000 * 4 = 48,000,000 bytes, four per pixel.
constexpr std::size_t kBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;

class Photo {
public:
    Photo() {
        std::string pattern = std::filesystem::temp_directory_path() / "vamora-bench-XXXXXX";
        // mkdtemp replaces the XXXXXX in place. If it fails, the folder stays empty, nothing is
        // removed at exit, and ok() reports false. A failed write likewise clears the bytes.
        if (!mkdtemp(pattern.data())) return;
        m_folder = pattern;
        m_path = (m_folder / "photo12mp.jpg").string();
        m_bytes = testsupport::EncodeJpeg(testsupport::Pattern(kWidth, kHeight, 10), {.quality = 90});
        if (!testsupport::WriteBytes(m_path, m_bytes)) m_bytes.clear();
    }
    ~Photo() {
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;

    bool ok() const { return !m_bytes.empty(); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    const std::string& path() const { return m_path; }

private:
    std::filesystem::path m_folder;
    std::string m_path;
    std::vector<std::uint8_t> m_bytes;
};

// Made once, on the first call, and destroyed at exit, which deletes the temporary folder and the
// photo in it.
inline const Photo& ThePhoto() {
    static const Photo photo;
    return photo;
}

}  // namespace benchphoto
