// Fixtures for the content tool's tests, made by the tests: photos with an EXIF orientation,
// HEIC photos and MP3 recordings, the tool run as a command, and a small JSON reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/vamora-content/photo.h"

namespace tooltest {

using vamora_content::Picture;

// A picture whose upper half is `top` and lower half `bottom` (0x00RRGGBB).
Picture TopBottom(int width, int height, std::uint32_t top, std::uint32_t bottom);
// The picture stored as a camera held on its side stores it: turned a quarter counter-clockwise,
// so that EXIF orientation 6 turns it upright again.
Picture StoredForOrientation6(const Picture& upright);

// JPEG bytes of the picture, with an EXIF block holding the orientation when it is not 0.
std::vector<std::uint8_t> Jpeg(const Picture& picture, int orientation = 0);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);

// False when this machine's libheif has no HEVC encoder.
bool WriteHeic(const std::filesystem::path& path, const Picture& picture);
// False when this machine's libsndfile cannot write MP3.
bool WriteMp3(const std::filesystem::path& path);
// Mono samples (full scale +-1.0, beyond it kept) in libsndfile's format (SF_FORMAT_...).
bool WriteRecording(const std::filesystem::path& path, int format, const std::vector<float>& samples, int rate);

// The tool's executable run with the arguments; its exit code, and what it wrote.
struct Run {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// prefix: a command that runs the tool, such as "prlimit --data=1073741824"; outTo: where its
// standard output goes instead of being collected (such as /dev/full).
Run RunTool(const std::vector<std::string>& args, const std::string& prefix = "", const std::string& outTo = "");
// The prefix that ends a run that hangs: killed after a minute, which the exit code 137 shows.
constexpr const char* kEndsAHang = "timeout -s KILL 60";

// Every file name in the folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);

// A parsed JSON value.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;
    const Json& operator[](const std::string& key) const;
};
// Throws std::runtime_error on anything that is not exactly one JSON value.
Json ParseJson(const std::string& text);

}  // namespace tooltest
