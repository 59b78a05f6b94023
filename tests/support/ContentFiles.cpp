/*
 * Builds throwaway content folders under the system temp directory and fills them with files made
 * on the spot. JPEGs are encoded from 0x00RRGGBB pixel lists through the platform JPEG encoder,
 * and WAVs are assembled byte by byte as little-endian RIFF. Every writer goes through WriteFile,
 * which throws on failure so a test stops instead of reading a half-written file. Each folder is
 * deleted with its contents when its object is destroyed.
 */
#include "tests/support/ContentFiles.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "platform/system/system.h"
#include "tests/support/images/image_files.h"

namespace testsupport {

namespace {

// Joined with the process id to name each folder, so folders in one process and in parallel test
// processes do not collide.
std::atomic<int> g_folders{0};

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Little-endian, as RIFF needs: 0x1234 becomes the bytes 0x34, 0x12.
void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(s, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

ContentFolder::ContentFolder() {
    m_path = std::filesystem::temp_directory_path() /
             ("vamora-content-" + std::to_string(getpid()) + "-" + std::to_string(g_folders++));
    // Clears anything left under the same name by an earlier run that reused this process id.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ContentFolder::ContentFolder(std::filesystem::path path) : m_path(std::move(path)) {
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ContentFolder::~ContentFolder() {
    // The error_code overload keeps the destructor from throwing if the folder is already gone or
    // locked.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CString ContentFolder::Folder() const { return CString::FromUtf8(m_path.string()) + kPathSeparator; }

CString ContentFolder::File(const std::string& name) const { return CString::FromUtf8((m_path / name).string()); }

std::vector<std::uint8_t> EncodeJpeg(const std::vector<RgbPixel>& pixels, int width, int height) {
    Picture picture{width, height, {}};
    // Unpacks 0x00RRGGBB into red, green and blue bytes with opaque alpha; for example 0x00906030
    // gives 0x90, 0x60, 0x30, 255.
    for (RgbPixel p : pixels)
        picture.pixels.push_back({static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                  static_cast<std::uint8_t>(p), 255});
    JpegOptions options;
    options.quality = 100;
    options.fullChroma = true;
    auto out = EncodeJpeg(picture, options);
    // An empty result is the encoder's only failure signal here.
    if (out.empty()) throw std::runtime_error("JPEG encoding failed");
    return out;
}

void ContentFolder::Photo(const std::string& name, int width, int height, RgbPixel colour) const {
    const auto jpeg = EncodeJpeg(std::vector<RgbPixel>(static_cast<std::size_t>(width * height), colour), width, height);
    WriteFile(m_path / name, jpeg.data(), jpeg.size());
}

void ContentFolder::TwoColourPhoto(const std::string& name, int width, int height, RgbPixel left, RgbPixel right) const {
    std::vector<RgbPixel> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(x < width / 2 ? left : right);
    const auto jpeg = EncodeJpeg(pixels, width, height);
    WriteFile(m_path / name, jpeg.data(), jpeg.size());
}

void ContentFolder::Bytes(const std::string& name, const std::string& bytes) const {
    WriteFile(m_path / name, bytes.data(), bytes.size());
}

void ContentFolder::Sound(const std::string& name) const {
    constexpr std::uint32_t kRate = 8000;
    constexpr std::uint32_t kSamples = 80;
    std::string wav = "RIFF";
    // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for
    // the data header, then the samples.
    Put32(wav, 36 + kSamples * 2);
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);  // PCM
    Put16(wav, 1);  // mono
    Put32(wav, kRate);
    // Byte rate for mono 16-bit is two bytes per sample; the following 2 is the block size of one
    // sample frame.
    Put32(wav, kRate * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    wav += "data";
    Put32(wav, kSamples * 2);
    // 80 zero samples at 8000 Hz make 10 ms of silence.
    wav.append(kSamples * 2, '\0');
    Bytes(name, wav);
}

}  // namespace testsupport
