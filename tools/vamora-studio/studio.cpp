/*
 * Ties the studio together: State builds the sessions, the changes and the screens worker from the
 * options, and keeps the folder shown in step with the folder on disk by comparing stamps. Studio
 * hides State behind Impl, adds the routes and guards the listening socket with the door's rules
 * on Register, and reads readiness on the worker. The free functions bind with a larger accept
 * queue, narrow the TLS on offer, and make password hashes for the options.
 */
#include "tools/vamora-studio/studio.h"

#include <sodium.h>
#include <sys/socket.h>

#include <chrono>
#include <httplib.h>

#include "tools/vamora-studio/door.h"
#include "tools/vamora-studio/state.h"

namespace vamora_studio {

namespace {

// A caller's clock is kept as given; otherwise the system clock, as Unix seconds with a fraction.
std::function<double()> ClockOr(std::function<double()> clock) {
    if (clock) return clock;
    return [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
}

}  // namespace

// Members start in declaration order, so screens, declared last, starts its worker only once
// options, sessions and changes exist for the Refresh it calls at once.
State::State(StudioOptions o)
    : options(std::move(o)),
      sessions(SessionsOptions{options.passwordHash, options.secureCookie, options.stateFolder, options.pairingFolder,
                               ClockOr(options.clock)}),
      changes(options.folder),
      screens(options.screen, [this] { Refresh(); }) {}

// Runs on the screens worker, the only thread that touches shownStamp and readyWhy; an empty
// readyWhy means ready.
void State::Refresh() {
    shownStamp = changes.Stamp();
    screens.Refresh(changes.Shown(), shownStamp);
    const vamora_content::CheckResult& check = screens.Last().check;
    readyWhy = check.readable ? "" : "the content folder " + options.folder + " cannot be read: " + check.why;
    // A libsodium failure replaces any folder reason, since no one could log in either way.
    if (!sessions.Usable()) readyWhy = "libsodium cannot start";
}

void State::RefreshIfChanged() {
    // An unchanged stamp means the screens already show this folder, so nothing is redrawn.
    if (changes.Stamp() == shownStamp) return;
    // The folder changed by other means than Change, so changes is told before the screens are
    // drawn anew.
    changes.ChangedBeside();
    Refresh();
}

std::optional<Error> State::Change(const std::function<std::string(const std::string& into)>& op) {
    // Brought up to date first, so the change works on the folder as it is now.
    RefreshIfChanged();
    // A refused change leaves the folder as it was, so no redraw follows.
    if (auto refused = changes.Change(op)) return refused;
    Refresh();
    return std::nullopt;
}

struct Studio::Impl {
    explicit Impl(StudioOptions o) : state(std::move(o)) {}
    // guarded stays -1 until Register, so a studio never registered unguards nothing.
    ~Impl() {
        if (guarded >= 0) door::Unguard(guarded);
    }
    State state;
    int guarded = -1;
};

Studio::Studio(StudioOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
Studio::~Studio() = default;

std::string Studio::Token() const { return m_impl->state.sessions.Token(); }

bool Studio::Ready(std::string& why) const {
    State& s = m_impl->state;
    // readyWhy is worker only, so it is read by a task run on the screens worker.
    why = s.screens.Run([&s] { return s.readyWhy; });
    return why.empty();
}

namespace {

// The listening socket, which the library keeps to itself and its subclasses.
struct ListeningSocket : httplib::Server {
    // A pointer to the inherited protected member, taken through this subclass, reads it from any
    // plain Server; the member is atomic, hence load.
    static socket_t Of(httplib::Server& server) { return (server.*(&ListeningSocket::svr_sock_)).load(); }
};

}  // namespace

void Studio::Register(httplib::Server& server) {
    RegisterRoutes(server, m_impl->state);
    const Limits& limits = m_impl->state.options.limits;
    door::Rules rules;
    rules.perAddress = limits.connectionsPerAddress;
    rules.headSeconds = limits.headSeconds;
    // A body that is not an upload shares the head's limit, as Limits describes.
    rules.bodySeconds = limits.headSeconds;
    rules.uploadSeconds = limits.uploadSeconds;
    // Kept so the Impl destructor can unguard this socket.
    m_impl->guarded = ListeningSocket::Of(server);
    door::Guard(m_impl->guarded, rules);
}

int Bind(httplib::Server& server, const std::string& host, int port) {
    if (port == 0)
        port = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        port = -1;
    // A failed bind of either kind ends here with -1.
    if (port <= 0) return -1;
    // A second listen on a listening socket sets its queue anew (the kernel caps it at somaxconn).
    if (::listen(ListeningSocket::Of(server), SOMAXCONN) != 0) return -1;
    return port;
}

bool OfferStrongTlsOnly(httplib::SSLServer& server) {
    SSL_CTX* ctx = server.ssl_context();
    // The TLS 1.3 suites are all AEAD with ECDHE or its kin; TLS 1.2 is held to the same.
    return ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
           SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                        "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") == 1 &&
           SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION) != 0;
}

std::string HashPassword(const std::string& password) {
    // crypto_pwhash needs libsodium started; if it cannot start, the result is empty, as on any
    // failure.
    if (sodium_init() < 0) return {};
    char out[crypto_pwhash_STRBYTES];
    // The interactive limits keep a login's hash quick enough to answer at once.
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // crypto_pwhash_str writes a NUL-terminated string, which the conversion stops at.
    return out;
}

}  // namespace vamora_studio
