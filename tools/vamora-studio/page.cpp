/*
 * Builds the studio's small HTML pages as strings. Each wraps a body in one shell that loads the
 * stylesheet and scripts. A refusal is written only as an escaped code and its JSON values in data
 * attributes, for the browser's script to word.
 */
#include "tools/vamora-studio/page.h"

namespace vamora_studio::page {

namespace {

// Replaces the five characters that could end an attribute or open markup: a value like {"s":1}
// becomes {&quot;s&quot;:1} and stays inside its attribute.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Page(const std::string& body) {
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Vamora studio</title><link rel=\"stylesheet\" href=\"/studio.css\">"
           "<script src=\"/words.js\" defer></script><script src=\"/studio.js\" defer></script></head><body><main>"
           "<h1 data-t=\"title\">Vamora studio</h1>" +
           body + "</main></body></html>";
}

// alert adds role="alert" so a login refusal is announced; the paragraph stays empty until the
// script fills it.
std::string Said(const std::string& code, const std::string& valuesJson, bool alert) {
    return "<p class=\"refusal\"" + std::string(alert ? " role=\"alert\"" : "") + " data-code=\"" + Escape(code) +
           "\" data-values=\"" + Escape(valuesJson) + "\"></p>";
}

}  // namespace

std::string Message(const std::string& code, const std::string& valuesJson) {
    return Page(Said(code, valuesJson, false));
}

std::string Login(const std::string& code, const std::string& valuesJson) {
    // An empty code, Login's default, shows the form alone.
    return Page((code.empty() ? std::string() : Said(code, valuesJson, true)) +
                "<form method=\"post\" action=\"/login\"><label for=\"password\" data-t=\"password\">Password</label>"
                "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
                "<button type=\"submit\" data-t=\"login\">Log in</button></form>");
}

}  // namespace vamora_studio::page
