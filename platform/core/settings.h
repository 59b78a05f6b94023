// Settings of the platform layer. The program has no settings of its own; these describe the
// emulated handheld and how it is shown, and come from environment variables (see docs/settings.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::settings {

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> Get(const char* name);
// True for "1", "true", "yes" or "on" (any letter case).
bool Flag(const char* name);
// Whether a value is one of the words Flag reads, for on or for off ("0", "false", "no", "off").
bool IsFlag(const std::string& value);
// Whether the value names a folder that this process may write into.
bool WritableFolder(const std::string& path);
// "WxH" with both in 1 .. 16384, or nothing.
std::optional<std::pair<int, int>> Size(const char* name);
// The same rule for a size given anywhere else (a tool's --screen).
std::optional<std::pair<int, int>> ParseSize(std::string_view text);

}  // namespace platform::settings
