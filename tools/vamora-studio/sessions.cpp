#include "tools/vamora-studio/sessions.h"

#include <sodium.h>

#include <cmath>
#include <httplib.h>
#include <vector>

namespace vamora_studio {

namespace {

const std::string kCookie = "vamora_studio";

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(at, end - at);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Sessions::Sessions(std::string passwordHash, bool secureCookie, std::function<double()> clock)
    : m_usable(sodium_init() >= 0),
      m_passwordHash(std::move(passwordHash)), m_secureCookie(secureCookie), m_clock(std::move(clock)) {
    m_token = RandomHex(24);
}

bool Sessions::TokenRight(const std::string& given) const { return SameSecret(m_token, given); }

Sessions::Login Sessions::LogIn(const std::string& password) {
    std::lock_guard weighing(m_weighing);
    const double now = m_clock();
    {
        std::lock_guard lock(m_mutex);
        if (now < m_nextLoginAt) return Login{false, static_cast<int>(m_nextLoginAt - now) + 1};
    }
    const bool ok = password.size() <= 1024 &&
                    crypto_pwhash_str_verify(m_passwordHash.c_str(), password.data(), password.size()) == 0;
    std::lock_guard lock(m_mutex);
    if (!ok) {
        // The first few tries are free; then each wrong one doubles the wait, to a minute.
        ++m_failedLogins;
        if (m_failedLogins > 3) m_nextLoginAt = now + std::min(60.0, std::ldexp(1.0, m_failedLogins - 4));
        return Login{};
    }
    m_failedLogins = 0;
    m_nextLoginAt = 0;
    return Login{true, 0};
}

std::optional<Session> Sessions::Of(const httplib::Request& req) {
    const std::string id = CookieValue(req, kCookie);
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : m_sessions)
        if (SameSecret(key, id)) return value;
    return std::nullopt;
}

std::string Sessions::Start() {
    const std::string id = RandomHex(32);
    {
        std::lock_guard lock(m_mutex);
        // Sessions kept at most: the oldest goes when the address has been opened very often.
        constexpr std::size_t kSessions = 64;
        while (m_sessions.size() >= kSessions && !m_started.empty()) {
            m_sessions.erase(m_started.front());
            m_started.pop_front();
        }
        m_sessions[id] = Session{RandomHex(32)};
        m_started.push_back(id);
    }
    return kCookie + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" + (m_secureCookie ? "; Secure" : "");
}

}  // namespace vamora_studio
