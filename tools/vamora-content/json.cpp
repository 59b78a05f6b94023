/*
 * Builds JSON text for the tool's reports. JsonQuote turns any byte string into a valid JSON
 * string literal, and JsonWriter appends values to one growing buffer, putting commas between
 * siblings. The writer keeps no stack of levels, only two flags that decide whether a comma goes
 * before the next item, so callers must close every Begin with its matching End and follow every
 * Key with exactly one value.
 */
#include "tools/vamora-content/json.h"

#include <cstdio>

namespace vamora_content {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // Bytes past the end read as 0, which fails every continuation test, so a sequence cut short
    // at the end of the text counts as ill-formed.
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = at(0);
    const auto cont = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(at(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The narrowed second-byte ranges after E0, ED, F0 and F4 refuse overlong forms,
        // surrogates and code points above U+10FFFF: E0 80 80 gives 0, while E0 A0 80 gives 3.
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(at(2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && cont(at(2)) && cont(at(3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // A file name in another encoding would make the whole report unreadable as JSON.
            const std::size_t n = Utf8Length(s, i);
            // Each bad byte becomes one replacement character, and the loop moves on a single
            // byte, so the following byte gets its own check.
            if (n == 0) {
                out += "\\ufffd";
            } else {
                out.append(s.substr(i, n));
                i += n - 1;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// A value right after a key takes no comma; otherwise a comma goes before every item except the
// first at its level.
void JsonWriter::Separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first) m_out += ',';
    m_first = false;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    m_out += '{';
    m_first = true;
    return *this;
}
JsonWriter& JsonWriter::EndObject() {
    // m_first becomes false because the enclosing level now holds at least the container just
    // closed, so its next sibling gets a comma.
    m_out += '}';
    m_first = false;
    return *this;
}
JsonWriter& JsonWriter::BeginArray() {
    Separate();
    m_out += '[';
    m_first = true;
    return *this;
}
JsonWriter& JsonWriter::EndArray() {
    m_out += ']';
    m_first = false;
    return *this;
}
JsonWriter& JsonWriter::Key(std::string_view key) {
    Separate();
    m_out += JsonQuote(key) + ':';
    m_afterKey = true;
    return *this;
}
JsonWriter& JsonWriter::String(std::string_view value) {
    Separate();
    m_out += JsonQuote(value);
    return *this;
}
JsonWriter& JsonWriter::Number(long long value) {
    Separate();
    m_out += std::to_string(value);
    return *this;
}
JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    m_out += value ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::Null() {
    Separate();
    m_out += "null";
    return *this;
}

}  // namespace vamora_content
