// What the studio answers when it refuses: a stable code that the page words in its language, the
// values those words need, and the HTTP status. Every refusal of the server is one of these; the
// server writes no sentence for a person.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
struct Response;
}

namespace vamora_studio {

struct Error {
    int status = 400;
    std::string code;
    nlohmann::json values = nlohmann::json::object();
};

// The answer's body: {"code", "values"}.
nlohmann::json ErrorJson(const Error& e);
void Send(httplib::Response& res, const Error& e);

// Every code the page may be sent: each refusal, each change done and what a change was (for
// the words of undo), and every finding of the content check. The words test walks them all
// through the page's tables, so a code sent without being listed here, or listed without words,
// is caught.
const std::vector<std::string>& AnswerCodes();
bool Listed(const std::string& code);

}  // namespace vamora_studio
