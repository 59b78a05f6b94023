#include "platform/system/system.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/cstring.h"
#include "platform/core/trace.h"

namespace {

constexpr std::u16string_view kPlatformType = u"PocketPC";

std::u16string ExecutablePath() {
    std::string buffer(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            TRACE("GetModuleFileNameW: the program's path cannot be read: %s\n", std::strerror(errno));
            return {};
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return FromUtf8(buffer);
        }
        buffer.resize(buffer.size() * 2);  // the link may be longer than PATH_MAX
    }
}

}  // namespace

// As the handheld does: a path longer than the buffer is cut to size - 1 characters plus the
// terminator, and the result is then size, so that a caller can tell a cut path.
DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::u16string path = ExecutablePath();
    if (path.empty()) {
        buffer[0] = 0;
        return 0;
    }
    if (path.size() < size) {
        path.copy(buffer, path.size());
        buffer[path.size()] = 0;
        return static_cast<DWORD>(path.size());
    }
    // The caller finds the program folder in this path; a cut one names another folder.
    TRACE("GetModuleFileNameW: the program's path of %zu characters does not fit in %u\n", path.size(),
          static_cast<unsigned>(size));
    path.copy(buffer, size - 1);
    buffer[size - 1] = 0;
    return size;
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID pv, UINT) {
    if (action != SPI_GETPLATFORMTYPE || !pv || param < kPlatformType.size() + 1) return FALSE;
    auto* text = static_cast<WCHAR*>(pv);
    kPlatformType.copy(text, kPlatformType.size());
    text[kPlatformType.size()] = 0;
    return TRUE;
}
