/*
 * Implements CString's out-of-line members and the UTF-8/UTF-16 conversions that it and the trace
 * use. Text is stored as UTF-16, and Format goes through UTF-8: vsnprintf prints into a
 * std::string, which is then converted. Both converters replace malformed input with U+FFFD
 * instead of failing, so any input gives a result. GetBuffer resizes the stored string itself, so
 * its length stays at the buffer size until ReleaseBuffer trims it.
 */
#include "platform/core/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

CString CString::Left(int n) const {
    if (n <= 0) return {};
    // substr clamps, so an n past the end returns the whole string.
    return CString(m_s.substr(0, static_cast<size_t>(n)));
}

int CString::Find(TCHAR ch, int start) const {
    // A negative start searches from 0; a start past the end finds nothing and gives -1.
    if (start < 0) start = 0;
    auto p = m_s.find(ch, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(TCHAR ch) const {
    auto p = m_s.rfind(ch);
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

std::string FormatUtf8V(const char* format, va_list args) {
    va_list copy;
    // The measuring pass consumes a copy, so args is still usable for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Room for n characters. The terminator vsnprintf writes lands on the string's own trailing
    // null, hence size() + 1. A negative n, an encoding error, gives an empty string.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_s = FromUtf8(FormatUtf8V(format, args));
    va_end(args);
}

LPTSTR CString::GetBuffer(int minLength) {
    // Only grows; a shorter request leaves the string as it is. Added characters are zero, so
    // ReleaseBuffer() finds the first one when the caller writes less.
    if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength));
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength) {
    // -1 trims at the first zero; with no zero the length stays.
    if (newLength < 0) {
        auto z = m_s.find(u'\0');
        if (z != std::u16string::npos) m_s.resize(z);
    } else if (static_cast<size_t>(newLength) <= m_s.size()) {
        m_s.resize(static_cast<size_t>(newLength));
    }
}

std::string CString::ToUtf8() const { return ::ToUtf8(m_s); }
CString CString::FromUtf8(std::string_view utf8) { return CString(::FromUtf8(utf8)); }

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, written below as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        // One to four bytes, by range: below 0x80, below 0x800, below 0x10000, then the rest.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t c;
        size_t len;
        // The lead byte gives the sequence length and its payload bits. A stray continuation byte,
        // or 0xF8 to 0xFF, becomes U+FFFD, and scanning goes on at the next byte.
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { out += u'\uFFFD'; ++i; continue; }
        // A sequence cut off by the end of input gives one U+FFFD and ends the conversion.
        if (i + len > s.size()) { out += u'\uFFFD'; break; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            // Six payload bits per continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            c = (c << 6) | (cb & 0x3F);
        }
        // On a bad continuation byte only the lead byte is skipped, so the offending byte is read
        // again as a lead.
        if (!ok) { out += u'\uFFFD'; ++i; continue; }
        i += len;
        // Code points above 0xFFFF are split into a surrogate pair, the reverse of the combining
        // in ToUtf8.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}
