/*
 * Reads settings from environment variables. Get is the single source, and Flag and Size build
 * typed values on it. An unset or empty variable counts as absent throughout. Parsing rejects
 * instead of guessing: a size with extra characters, or with a side outside 1 to 16384, gives no
 * value.
 */
#include "platform/core/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::settings {

std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

namespace {
std::string Lower(std::string s) {
    // Each byte is cast to unsigned char first, since tolower on a negative char value is
    // undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

bool Flag(const char* name) {
    auto v = Get(name);
    if (!v) return false;
    const std::string s = Lower(*v);
    // Case-insensitive; any other value, such as "2" or "enabled", reads as false.
    return s == "1" || s == "true" || s == "yes" || s == "on";
}

bool IsFlag(const std::string& value) {
    const std::string s = Lower(value);
    // Accepts both the true and the false words, so a caller can tell an unrecognised value from
    // an explicit off.
    for (const char* word : {"1", "true", "yes", "on", "0", "false", "no", "off"}) {
        if (s == word) return true;
    }
    return false;
}

bool WritableFolder(const std::string& path) {
    struct stat st {};
    // Search permission (X_OK) is needed, as well as write permission, to create entries in a
    // directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::pair<int, int>> Size(const char* name) {
    auto v = Get(name);
    if (!v) return std::nullopt;
    return ParseSize(*v);
}

std::optional<std::pair<int, int>> ParseSize(std::string_view s) {
    auto x = s.find_first_of("xX");
    // Either case of x separates the two sides.
    if (x == std::string_view::npos) return std::nullopt;
    int w = 0, h = 0;
    auto r1 = std::from_chars(s.data(), s.data() + x, w);
    auto r2 = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
    // Each side must be consumed whole: "800x480" gives (800, 480), while "800x", " 800x480" and
    // "800x480px" give nothing, since from_chars takes no plus sign or spaces.
    if (r1.ec != std::errc() || r1.ptr != s.data() + x || r2.ec != std::errc() || r2.ptr != s.data() + s.size())
        return std::nullopt;
    // The same side limit as kMaxPictureSide; a negative number that from_chars accepts fails
    // here.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
    return std::make_pair(w, h);
}

}  // namespace platform::settings
