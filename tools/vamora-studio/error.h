// What the studio answers when it refuses: a stable code that the page words, the values those
// words need, and the HTTP status. Every refusal of the server is one of these.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace httplib {
struct Response;
}

namespace vamora_studio {

struct Error {
    int status = 400;
    std::string code;
    nlohmann::json values = nlohmann::json::object();
};

// The answer's body: {"code", "values", "error"}. "error" is the code in English words, for a
// page that does not yet word every code itself.
nlohmann::json ErrorJson(const Error& e);
void Send(httplib::Response& res, const Error& e);

}  // namespace vamora_studio
