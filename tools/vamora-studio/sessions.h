// Who may use the studio: the phones paired from the device's own screen (or from a phone already
// paired), the password login, and the token of the printed address; the sessions they
// start, kept in a cookie whose value is stored only as a hash; and the wait after wrong
// passwords or pairing codes, counted per client address.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace vamora_studio {

struct Session {
    std::string csrf;
    std::string account;  // "phone:ID", "password" or "token"
};

struct Phone {
    std::string id;
    std::string name;
    double paired = 0;    // unix seconds
    double lastUsed = 0;  // unix seconds
};

// An offer made by a paired phone for the next one: shown once, as a QR address and a short code.
struct Offer {
    std::string secret;  // base64url, for the address's fragment
    std::string code;    // XXXX-XXXX
    double expires = 0;
};

struct SessionsOptions {
    std::string passwordHash;    // empty: no password login
    bool secureCookie = false;   // served over HTTPS
    std::string stateFolder;     // the phones and sessions, kept across starts; empty: memory only
    std::string pairingFolder;   // where the device's setup screen writes its offer; empty: none
    std::function<double()> clock;  // unix seconds
};

class Sessions {
public:
    static constexpr double kPhoneSession = 365 * 86400.0;
    static constexpr double kPasswordSession = 30 * 86400.0;
    static constexpr double kOfferSeconds = 15 * 60.0;
    static constexpr std::size_t kSessionsPerPhone = 5;
    static constexpr std::size_t kSessionsPerPassword = 10;
    // Each opening of the printed address is a session of its own: the oldest go past this.
    static constexpr std::size_t kSessionsOfToken = 64;

    explicit Sessions(SessionsOptions options);

    // False when libsodium cannot start: nobody can be let in.
    bool Usable() const { return m_usable; }
    bool PasswordAsked() const { return !m_options.passwordHash.empty(); }
    // True when a phone has been paired, or a password login is possible.
    bool Paired();
    std::string Token() const { return m_token; }
    // True whenever the right token is given: the printed address lets in for the studio's whole
    // life, in any browser on this machine, and a browser's own retry of it is let in too.
    bool TokenRight(const std::string& given) const;

    struct Login {
        bool ok = false;
        int waitSeconds = 0;  // > 0: not weighed, too many wrong tries came from that address before
    };
    Login LogIn(const std::string& password, const std::string& address);

    // Pairs the phone that gives an offer's secret or short code, once and in time. On success
    // the phone's id.
    struct Pairing {
        std::optional<std::string> phone;
        int waitSeconds = 0;
        bool unkept = false;  // the offer matched, but the phone cannot be written down: nothing taken
    };
    Pairing Pair(const std::string& secret, const std::string& code, const std::string& name,
                 const std::string& address);
    // A new offer for the next phone, kept in memory.
    Offer NewOffer();

    std::vector<Phone> Phones();
    // Removes the phone and ends its sessions at once. False when there is no such phone.
    bool RemovePhone(const std::string& id);

    // The session the request's cookie names, renewed; none when unknown or expired.
    std::optional<Session> Of(const httplib::Request& req);
    // A new session of that account: the Set-Cookie header's value that names it.
    std::string Start(const std::string& account);
    // Ends the request's session: the Set-Cookie header's value that clears it.
    std::string End(const httplib::Request& req);

private:
    struct Stored {
        std::string account;
        double lastUsed = 0;
    };
    struct Address {
        int failed = 0;
        double nextAt = 0;
    };
    struct MemoryOffer {
        std::string secretHash, codeHash;
        double expires = 0;
    };

    double Now() const { return m_options.clock(); }
    double Lifetime(const std::string& account) const;
    // Locked. Seconds left of the address's wait, 0 when none.
    int WaitOf(const std::string& address, double now);
    // Locked. A wrong try from the address: the first few are free, then each doubles the wait, to
    // a minute.
    void Wrong(const std::string& address, double now);
    // Locked. Keeps at most `most` sessions of the account, the latest used.
    void Cap(const std::string& account, std::size_t most);
    // Locked. True when the device's offer holds the secret or code and is still in time.
    bool FileOfferMatches(const std::string& secretHash, const std::string& codeHash, double now);
    void Load();
    // Locked. Writes the phones and sessions atomically; false when they cannot be written.
    bool Save();

    SessionsOptions m_options;
    bool m_usable;
    std::string m_token;
    std::mutex m_mutex;
    std::map<std::string, Stored> m_sessions;  // by the hash of the cookie's value
    std::vector<Phone> m_phones;
    std::map<std::string, Address> m_addresses;
    std::vector<MemoryOffer> m_offers;
    double m_savedAt = 0;
    // One password weighed at a time: each weighing takes tens of megabytes.
    std::mutex m_weighing;
};

// Equal and not empty, compared in constant time.
bool SameSecret(const std::string& a, const std::string& b);
// The hex of SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

}  // namespace vamora_studio
