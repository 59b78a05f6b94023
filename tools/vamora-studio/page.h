// The page the studio serves: its files, made into strings at build time, and two small pages.
#pragma once

#include <string>
#include <string_view>

namespace vamora_studio::page {

extern const std::string_view kIndexHtml;
extern const std::string_view kStudioJs;
extern const std::string_view kStudioCss;
extern const std::string_view kPairHtml;
extern const std::string_view kPairJs;
extern const std::string_view kPhonesJs;

// A page of one message, and the login page with an optional message.
std::string Message(const std::string& text);
std::string Login(const std::string& message);

}  // namespace vamora_studio::page
