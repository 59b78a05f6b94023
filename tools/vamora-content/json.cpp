#include "tools/vamora-content/json.h"

#include <cstdio>

namespace vamora_content {

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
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
