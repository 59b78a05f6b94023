#include "tools/vamora-studio/page.h"

namespace vamora_studio::page {

namespace {

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Page(const std::string& body) {
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Vamora studio</title><link rel=\"stylesheet\" href=\"/studio.css\"></head><body><main>" +
           body + "</main></body></html>";
}

}  // namespace

std::string Message(const std::string& text) { return Page("<h1>Vamora studio</h1><p>" + Escape(text) + "</p>"); }

std::string Login(const std::string& message) {
    return Page("<h1>Vamora studio</h1>" +
                (message.empty() ? std::string() : "<p class=\"refusal\" role=\"alert\">" + Escape(message) + "</p>") +
                "<form method=\"post\" action=\"/login\"><label for=\"password\">Password / Lösenord</label>"
                "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
                "<button type=\"submit\">Log in / Logga in</button></form>");
}

}  // namespace vamora_studio::page
