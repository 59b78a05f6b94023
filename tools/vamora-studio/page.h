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
extern const std::string_view kWordsJs;

// A page of one answer, and the login page with an optional one: a code and its values as JSON,
// worded by the page's script in the browser's language.
std::string Message(const std::string& code, const std::string& valuesJson = "{}");
std::string Login(const std::string& code = "", const std::string& valuesJson = "{}");

}  // namespace vamora_studio::page
