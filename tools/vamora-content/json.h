// A small JSON writer: enough for the reports of this tool.
#pragma once

#include <string>
#include <string_view>

namespace vamora_content {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view value);
    JsonWriter& Number(long long value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    const std::string& Text() const { return m_out; }

private:
    void Separate();
    std::string m_out;
    bool m_first = true;   // nothing written yet at this level
    bool m_afterKey = false;
};

// The UTF-8 text as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view utf8);

}  // namespace vamora_content
