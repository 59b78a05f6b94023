// CString: the handheld's UTF-16 string. Conversions to and from UTF-8 are the bridge to Linux
// file names, trace output and host libraries.
#pragma once

#include <cstdarg>
#include <compare>
#include <string>
#include <string_view>

#include "platform/core/wintypes.h"

class CString {
public:
    CString() = default;
    CString(const char16_t* s) : m_s(s ? s : u"") {}
    CString(const char16_t* s, int length) : m_s(s, static_cast<size_t>(length)) {}
    CString(char16_t ch, int repeat = 1) : m_s(static_cast<size_t>(repeat), ch) {}
    CString(std::u16string s) : m_s(std::move(s)) {}

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    operator LPCTSTR() const { return m_s.c_str(); }
    LPCTSTR GetString() const { return m_s.c_str(); }
    TCHAR GetAt(int i) const { return m_s.at(static_cast<size_t>(i)); }
    TCHAR operator[](int i) const { return GetAt(i); }

    CString Left(int n) const;
    int Find(TCHAR ch, int start = 0) const;
    int ReverseFind(TCHAR ch) const;

    CString& operator+=(const CString& o) { m_s += o.m_s; return *this; }
    CString& operator+=(LPCTSTR o) { m_s += (o ? o : u""); return *this; }
    CString& operator+=(TCHAR ch) { m_s += ch; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, LPCTSTR b) { return a + CString(b); }
    friend CString operator+(LPCTSTR a, const CString& b) { return CString(a) + b; }
    friend CString operator+(const CString& a, TCHAR b) { return CString(a.m_s + b); }

    bool operator==(const CString& o) const { return m_s == o.m_s; }
    bool operator==(LPCTSTR o) const { return m_s == std::u16string_view(o ? o : u""); }
    auto operator<=>(const CString& o) const { return m_s <=> o.m_s; }

    // printf-style: the format and any %s arguments are UTF-8 (char*); the result is UTF-16.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Direct buffer access, as the handheld's string offers it: GetBuffer(n) gives room for n
    // characters plus a terminator; ReleaseBuffer() takes the length up to the first zero.
    LPTSTR GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    const std::u16string& str() const { return m_s; }
    std::string ToUtf8() const;
    static CString FromUtf8(std::string_view utf8);

private:
    std::u16string m_s;
};

// printf into a std::string, for Format and the trace.
std::string FormatUtf8V(const char* format, va_list args);

// UTF-8 text of a wide string, for trace lines and host calls.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
