/*
 * Keeps who may use the studio and how long: libsodium supplies the random values, hashes and
 * password check, and one mutex guards the sessions, phones, offers and per-address waits. A
 * session cookie is a 64-hex random value that is stored only as its SHA-256, so a copy of the
 * state file cannot be replayed as a cookie. Login and pairing tries first pass WaitOf, and each
 * failure calls Wrong to lengthen that address's wait. Pairing matches an offer held in memory or
 * the device's offer.json, writes the phone to disk with Save, and only then uses up the offer.
 * Phones and sessions, except token sessions, go to sessions.json through an atomic rename and
 * come back in Load.
 */
#include "tools/vamora-studio/sessions.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace vamora_studio {

namespace {

using json = nlohmann::json;

// The cookie name shared by Start, Of and End; the cookie's value is a session id.
const std::string kCookie = "vamora_studio";
// The short code's letters: no 0/O, 1/I/L, to be read off a screen.
const std::string kCodeLetters = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// Addresses remembered for their wait; the oldest are forgotten past this.
constexpr std::size_t kAddresses = 10'000;
// The last use of a session is written to disk at most this often.
constexpr double kSaveEvery = 3600;

std::string RandomHex(std::size_t bytes) {
    // The result is twice `bytes` hex characters; sodium_bin2hex writes a terminating NUL, hence
    // the extra byte that pop_back removes.
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string RandomBase64Url(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // The encoded length counts the NUL terminator, so 32 bytes become 43 characters once it is
    // popped.
    std::string out(sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.pop_back();
    return out;
}

std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    // Each ';'-separated pair is trimmed of leading spaces and matched by exact "name=" prefix;
    // the first match wins, and none gives an empty string.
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

// A short code as typed: its letters alone, upper-case, so "abcd-efgh" and "ABCDEFGH" are one.
std::string NormalCode(const std::string& typed) {
    std::string out;
    for (char c : typed)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string ReadSmallFile(const std::string& path) {
    // A regular file, opened without waiting on a pipe, read to a bound.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string out;
    // Anything but a regular file under 4 MiB reads as empty, which the JSON parsers below take as
    // no file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (4 << 20)) {
        out.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = ::read(fd, out.data(), out.size());
        // A failed read leaves an empty string rather than a negative size.
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return out;
}

// Temporary file, flushed, renamed over: a crash leaves the old file or the new one whole.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is flushed to disk before the rename, so the name never points at a file that is
    // only partly written.
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    // On any failure the old file is left untouched and the partial temporary is removed.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace

bool SameSecret(const std::string& a, const std::string& b) {
    // An empty secret never matches, even another empty one. The length is compared openly and
    // only the bytes in constant time.
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    // 64 lowercase hex characters.
    return hex;
}

// The token lasts only for this process (48 hex characters from 24 bytes), so a restart makes the
// printed address stop working.
Sessions::Sessions(SessionsOptions options) : m_options(std::move(options)), m_usable(sodium_init() >= 0) {
    m_token = RandomHex(24);
    Load();
}

double Sessions::Lifetime(const std::string& account) const {
    // Only "phone:" accounts get the year-long lifetime; the password and token accounts both get
    // 30 days.
    return account.rfind("phone:", 0) == 0 ? kPhoneSession : kPasswordSession;
}

bool Sessions::Paired() {
    std::lock_guard lock(m_mutex);
    return !m_phones.empty() || PasswordAsked();
}

bool Sessions::TokenRight(const std::string& given) const { return SameSecret(m_token, given); }

// Rounds up: nextAt 2.3 seconds away gives 3, so a client that waits the reported time is never
// still early.
int Sessions::WaitOf(const std::string& address, double now) {
    const auto found = m_addresses.find(address);
    if (found == m_addresses.end() || now >= found->second.nextAt) return 0;
    // An exact whole number also gets one more second, so the reply is never 0 while a wait is
    // still on.
    return static_cast<int>(found->second.nextAt - now) + 1;
}

void Sessions::Wrong(const std::string& address, double now) {
    // A new address at capacity makes room first, so the map never grows past kAddresses.
    if (m_addresses.size() >= kAddresses && !m_addresses.count(address)) {
        // Those whose wait is over go first; if none, the one whose wait ends soonest.
        std::erase_if(m_addresses, [now](const auto& a) { return a.second.nextAt <= now; });
        if (m_addresses.size() >= kAddresses)
            m_addresses.erase(std::min_element(m_addresses.begin(), m_addresses.end(), [](const auto& a, const auto& b) {
                return a.second.nextAt < b.second.nextAt;
            }));
    }
    Address& a = m_addresses[address];
    ++a.failed;
    // The first three failures cost nothing; the 4th waits 1 second, the 5th 2, the 8th 16, and
    // from the 10th on the cap of 60 holds. The exponent is held at 40 so ldexp stays small.
    if (a.failed > 3) a.nextAt = now + std::min(60.0, std::ldexp(1.0, std::min(a.failed, 40) - 4));
}

Sessions::Login Sessions::LogIn(const std::string& password, const std::string& address) {
    {
        // Refused at once while the address waits, without queueing behind a weighing.
        std::lock_guard lock(m_mutex);
        if (const int wait = WaitOf(address, Now())) return Login{false, wait};
    }
    // Requests queue here while another password is weighed; m_mutex is not held, so other session
    // work goes on.
    std::lock_guard weighing(m_weighing);
    const double now = Now();
    {
        std::lock_guard lock(m_mutex);
        // Checked again after the queue, because a wrong try weighed meanwhile may have started a
        // wait for this address.
        if (const int wait = WaitOf(address, now)) return Login{false, wait};
    }
    // Passwords over 1024 bytes count as wrong without being hashed.
    const bool ok = PasswordAsked() && password.size() <= 1024 &&
                    crypto_pwhash_str_verify(m_options.passwordHash.c_str(), password.data(), password.size()) == 0;
    // The lock is taken only after the slow verify, so Wrong and erase see the address state as it
    // is now.
    std::lock_guard lock(m_mutex);
    if (!ok) {
        Wrong(address, now);
        return Login{};
    }
    // A right password clears the address's failure count and wait.
    m_addresses.erase(address);
    return Login{true, 0};
}

bool Sessions::FileOfferMatches(const std::string& secretHash, const std::string& codeHash, double now) {
    if (m_options.pairingFolder.empty()) return false;
    const std::string path = m_options.pairingFolder + "/offer.json";
    // Parsing without exceptions turns a missing or malformed file into a discarded value, refused
    // by the is_object check.
    const json offer = json::parse(ReadSmallFile(path), nullptr, false);
    if (!offer.is_object() || !offer.contains("expires") || !offer["expires"].is_number()) return false;
    // An offer at exactly its expiry time is already refused.
    if (now >= offer["expires"].get<double>()) return false;
    const auto field = [&](const char* key) {
        return offer.contains(key) && offer[key].is_string() ? offer[key].get<std::string>() : std::string();
    };
    return SameSecret(field("secret_sha256"), secretHash) || SameSecret(field("code_sha256"), codeHash);
}

Sessions::Pairing Sessions::Pair(const std::string& secret, const std::string& code, const std::string& name,
                                 const std::string& address) {
    const double now = Now();
    std::lock_guard lock(m_mutex);
    if (const int wait = WaitOf(address, now)) return Pairing{std::nullopt, wait};
    const std::string typed = NormalCode(code);
    // A hash that no offer holds stands for what was not given.
    const std::string secretHash = secret.empty() || secret.size() > 256 ? "-" : Sha256Hex(secret);
    const std::string codeHash = typed.size() != 8 ? "-" : Sha256Hex(typed);
    // Expired memory offers are dropped before matching, so a stale code cannot pair.
    std::erase_if(m_offers, [now](const MemoryOffer& o) { return now >= o.expires; });
    const auto memory = std::find_if(m_offers.begin(), m_offers.end(), [&](const MemoryOffer& o) {
        return SameSecret(o.secretHash, secretHash) || SameSecret(o.codeHash, codeHash);
    });
    // Either the memory offers or the device's file may match; only when neither does is the try
    // counted against the address.
    if (memory == m_offers.end() && !FileOfferMatches(secretHash, codeHash, now)) {
        Wrong(address, now);
        return Pairing{};
    }
    Phone phone{RandomHex(8), name, now, now};
    // Unnamed phones get a numbered default from the count so far, for example "Telefon 3" when
    // two are paired.
    if (phone.name.empty()) phone.name = "Telefon " + std::to_string(m_phones.size() + 1);
    m_phones.push_back(phone);
    // The phone is written down before the offer is taken: a phone the studio forgets at its next
    // start must not have used up the offer on the device's screen.
    if (!Save()) {
        m_phones.pop_back();
        // unkept tells the caller the code was right but nothing was stored, and the offer stays
        // usable.
        return Pairing{std::nullopt, 0, true};
    }
    if (memory != m_offers.end()) {
        m_offers.erase(memory);
    } else if (::rename((m_options.pairingFolder + "/offer.json").c_str(),
                        (m_options.pairingFolder + "/offer.used").c_str()) != 0) {
        // Withdrawn or renewed by the setup screen meanwhile.
        m_phones.pop_back();
        Save();
        // The phone is unsaved again and the caller sees a plain refusal; no wait is added, as the
        // code was right when checked.
        return Pairing{};
    }
    // A successful pairing clears the address's failure count.
    m_addresses.erase(address);
    return Pairing{phone.id, 0};
}

Offer Sessions::NewOffer() {
    Offer offer;
    offer.secret = RandomBase64Url(32);
    std::string code;
    // randombytes_uniform draws without bias over the 31 letters; the eight letters are hashed
    // without the dash, which NormalCode also drops.
    for (int i = 0; i < 8; ++i) code += kCodeLetters[randombytes_uniform(static_cast<uint32_t>(kCodeLetters.size()))];
    offer.code = code.substr(0, 4) + "-" + code.substr(4);
    std::lock_guard lock(m_mutex);
    const double now = Now();
    offer.expires = now + kOfferSeconds;
    std::erase_if(m_offers, [now](const MemoryOffer& o) { return now >= o.expires; });
    // A few at a time: each is shown to one person in front of the phone that made it.
    if (m_offers.size() >= 8) m_offers.erase(m_offers.begin());
    m_offers.push_back(MemoryOffer{Sha256Hex(offer.secret), Sha256Hex(code), offer.expires});
    return offer;
}

std::vector<Phone> Sessions::Phones() {
    std::lock_guard lock(m_mutex);
    return m_phones;
}

bool Sessions::RemovePhone(const std::string& id) {
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_phones.begin(), m_phones.end(), [&](const Phone& p) { return p.id == id; });
    if (found == m_phones.end()) return false;
    m_phones.erase(found);
    // Ends every session of the removed phone in the same locked step, so none can be used
    // afterwards.
    std::erase_if(m_sessions, [&](const auto& s) { return s.second.account == "phone:" + id; });
    Save();
    return true;
}

std::optional<Session> Sessions::Of(const httplib::Request& req) {
    const std::string id = CookieValue(req, kCookie);
    // Only cookies of the length Start makes are hashed and looked up.
    if (id.size() != 64) return std::nullopt;
    const std::string hash = Sha256Hex(id);
    const double now = Now();
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(hash);
    if (found == m_sessions.end()) return std::nullopt;
    Stored& s = found->second;
    // Lifetime counts from the last use, not from the start, so a session in use keeps renewing.
    if (now - s.lastUsed > Lifetime(s.account)) {
        m_sessions.erase(found);
        Save();
        return std::nullopt;
    }
    // Measured before lastUsed moves, so a use more than an hour after the last one is written to
    // disk and closer uses stay in memory only.
    const bool stale = now - s.lastUsed > kSaveEvery;
    // max keeps a clock that steps backwards from moving lastUsed into the past.
    s.lastUsed = std::max(s.lastUsed, now);
    if (s.account.rfind("phone:", 0) == 0)
        for (Phone& p : m_phones)
            if ("phone:" + p.id == s.account) p.lastUsed = std::max(p.lastUsed, now);
    // The csrf value is derived from the cookie id, so it is the same for the session's whole life
    // and is never stored.
    Session session{Sha256Hex("csrf:" + id), s.account};
    if (stale) Save();
    return session;
}

void Sessions::Cap(const std::string& account, std::size_t most) {
    std::vector<std::pair<double, std::string>> of;
    for (const auto& [hash, s] : m_sessions)
        if (s.account == account) of.emplace_back(s.lastUsed, hash);
    if (of.size() <= most) return;
    // Sorted oldest first by lastUsed; with 7 sessions and most = 5, indexes 0 and 1 are erased.
    std::sort(of.begin(), of.end());
    for (std::size_t i = 0; i + most < of.size(); ++i) m_sessions.erase(of[i].second);
}

std::string Sessions::Start(const std::string& account) {
    const std::string id = RandomHex(32);
    {
        std::lock_guard lock(m_mutex);
        const double now = Now();
        // Expired sessions of every account are swept here, so the map does not grow with
        // abandoned cookies.
        std::erase_if(m_sessions, [&](const auto& s) { return now - s.second.lastUsed > Lifetime(s.second.account); });
        m_sessions[Sha256Hex(id)] = Stored{account, now};
        // The new session is counted too, so going over the limit drops the oldest one, not the
        // new one.
        Cap(account, account.rfind("phone:", 0) == 0 ? kSessionsPerPhone
                     : account == "token"              ? kSessionsOfToken
                                                       : kSessionsPerPassword);
        Save();
    }
    // The browser's Max-Age equals the server lifetime, though the server measures from the last
    // use and the browser from this moment.
    const long long maxAge = static_cast<long long>(Lifetime(account));
    return kCookie + "=" + id + "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict" +
           (m_options.secureCookie ? "; Secure" : "");
}

std::string Sessions::End(const httplib::Request& req) {
    const std::string id = CookieValue(req, kCookie);
    {
        std::lock_guard lock(m_mutex);
        // The clearing cookie is returned whether or not a session was found; disk is written only
        // when one was.
        if (m_sessions.erase(Sha256Hex(id)) > 0) Save();
    }
    return kCookie + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" + (m_options.secureCookie ? "; Secure" : "");
}

void Sessions::Load() {
    if (m_options.stateFolder.empty()) return;
    const json state = json::parse(ReadSmallFile(m_options.stateFolder + "/sessions.json"), nullptr, false);
    if (!state.is_object()) return;
    try {
        // Missing arrays read as empty; an entry lacking a field or of the wrong type throws into
        // the catch below.
        for (const json& p : state.value("phones", json::array()))
            m_phones.push_back(Phone{p.at("id").get<std::string>(), p.at("name").get<std::string>(),
                                     p.at("paired").get<double>(), p.at("lastUsed").get<double>()});
        for (const json& s : state.value("sessions", json::array()))
            m_sessions[s.at("hash").get<std::string>()] =
                Stored{s.at("account").get<std::string>(), s.at("lastUsed").get<double>()};
    } catch (const json::exception&) {
        // A file not of this shape pairs nobody: the device shows its setup screen again.
        m_phones.clear();
        m_sessions.clear();
    }
}

bool Sessions::Save() {
    if (m_options.stateFolder.empty()) return true;
    json phones = json::array(), sessions = json::array();
    for (const Phone& p : m_phones)
        phones.push_back({{"id", p.id}, {"name", p.name}, {"paired", p.paired}, {"lastUsed", p.lastUsed}});
    for (const auto& [hash, s] : m_sessions)
        // The printed token's sessions end with the studio.
        if (s.account != "token") sessions.push_back({{"hash", hash}, {"account", s.account}, {"lastUsed", s.lastUsed}});
    // m_savedAt is stamped even when the write below fails.
    m_savedAt = Now();
    return WriteAtomically(m_options.stateFolder + "/sessions.json",
                           json{{"phones", phones}, {"sessions", sessions}}.dump(1));
}

}  // namespace vamora_studio
