// MultiByteToWideChar for the code pages the program meets: the ANSI code page (CP_ACP, which
// is Windows-1252 on this device), 1252 itself and UTF-8.
//
// Windows-1252 maps every byte; its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) become
// the code points of the same value. UTF-8 is decoded strictly (no overlong forms, surrogates
// or values beyond U+10FFFF); each invalid or cut-off sequence becomes U+FFFD, or fails the
// whole call with MB_ERR_INVALID_CHARS. Characters beyond U+FFFF become surrogate pairs.
//
// Not provided: other code pages, MB_PRECOMPOSED/MB_COMPOSITE forms (flags other than
// MB_ERR_INVALID_CHARS are ignored), the last-error value.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/gdi/gdi.h"

namespace {

constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::u16string From1252(const unsigned char* s, std::size_t n) {
    std::u16string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(s[i] >= 0x80 && s[i] < 0xA0 ? kCp1252High[s[i] - 0x80] : s[i]);
    return out;
}

void Append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Nothing when a sequence is invalid and strict is set.
std::optional<std::u16string> FromUtf8(const unsigned char* s, std::size_t n, bool strict) {
    std::u16string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int length = 0;
        char32_t c = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
        }
        // The bytes that fit the sequence so far; a break ends it as one invalid unit.
        int taken = 1;
        while (length > 0 && taken < length && i + static_cast<std::size_t>(taken) < n) {
            const unsigned char t = s[i + static_cast<std::size_t>(taken)];
            if (t < (taken == 1 ? lo : 0x80) || t > (taken == 1 ? hi : 0xBF)) break;
            c = (c << 6) | (t & 0x3F);
            ++taken;
        }
        if (length == 0 || taken < length) {
            if (strict) return std::nullopt;
            out.push_back(0xFFFD);
        } else {
            Append(out, c);
        }
        i += static_cast<std::size_t>(taken);
    }
    return out;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out, int outCount) {
    if (!text || count == 0 || count < -1 || outCount < 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // count -1 takes the terminator along.
    const std::size_t n = count == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(count);
    std::optional<std::u16string> wide;
    switch (codePage) {
    case CP_ACP:
    case CP_1252: wide = From1252(bytes, n); break;
    case CP_UTF8: wide = FromUtf8(bytes, n, (flags & MB_ERR_INVALID_CHARS) != 0); break;
    default: return 0;
    }
    if (!wide) return 0;
    const int needed = static_cast<int>(wide->size());
    if (!out || outCount == 0) return needed;
    if (needed > outCount) return 0;
    std::copy(wide->begin(), wide->end(), out);
    return needed;
}
