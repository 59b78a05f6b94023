#include "platform/core/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace platform::settings {

std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool Flag(const char* name) {
    auto v = Get(name);
    if (!v) return false;
    std::string s = *v;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s == "1" || s == "true" || s == "yes" || s == "on";
}

std::optional<std::pair<int, int>> Size(const char* name) {
    auto v = Get(name);
    if (!v) return std::nullopt;
    const std::string& s = *v;
    auto x = s.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    int w = 0, h = 0;
    auto r1 = std::from_chars(s.data(), s.data() + x, w);
    auto r2 = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
    if (r1.ec != std::errc() || r1.ptr != s.data() + x || r2.ec != std::errc() || r2.ptr != s.data() + s.size())
        return std::nullopt;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
    return std::make_pair(w, h);
}

}  // namespace platform::settings
