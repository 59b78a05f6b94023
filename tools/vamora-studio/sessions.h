// Who may use the studio: the token of the printed address, the password login with its wait
// after wrong passwords, and the sessions they start, each with its CSRF token, kept in a cookie.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace vamora_studio {

struct Session {
    std::string csrf;
};

class Sessions {
public:
    // passwordHash empty: the token alone lets in. clock: seconds, for the wait.
    Sessions(std::string passwordHash, bool secureCookie, std::function<double()> clock);

    // False when libsodium cannot start: nobody can be let in.
    bool Usable() const { return m_usable; }
    bool PasswordAsked() const { return !m_passwordHash.empty(); }
    std::string Token() const { return m_token; }
    // True whenever the right token is given: the printed address lets in for the studio's whole
    // life, in any browser on this machine, and a browser's own retry of it is let in too.
    bool TokenRight(const std::string& given) const;

    struct Login {
        bool ok = false;
        int waitSeconds = 0;  // > 0: not weighed, too many wrong passwords came before
    };
    Login LogIn(const std::string& password);

    // The session the request's cookie names.
    std::optional<Session> Of(const httplib::Request& req);
    // A new session: the Set-Cookie header's value that names it.
    std::string Start();

private:
    bool m_usable;
    std::string m_passwordHash;
    bool m_secureCookie;
    std::function<double()> m_clock;
    std::string m_token;
    std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;
    std::deque<std::string> m_started;  // oldest first: each opening of the address starts one
    int m_failedLogins = 0;
    double m_nextLoginAt = 0;
    // One password weighed at a time: wrong ones sent at once would each pass the wait before the
    // first is counted, and each weighing takes tens of megabytes.
    std::mutex m_weighing;
};

// Equal and not empty, compared in constant time.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace vamora_studio
