// vamora-studio: the caregivers' web page over a content folder. Every change goes through the
// content tool's operations; every screen shown is drawn by the program itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/vamora-content/preview.h"

namespace httplib {
class Server;
class SSLServer;
}

namespace vamora_studio {

// What one request may bring, checked before anything is decoded or stored.
struct Limits {
    std::size_t uploadBytes = 25u << 20;
    std::uint64_t photoPixels = 50'000'000;
    double recordingSeconds = 120;
    int activities = 200;
    int uploadsAtOnce = 1;
    // From a connection's start to its request's head (the TLS handshake included), and then to
    // the end of a body that is not an upload; a connection past it is shut.
    double headSeconds = 10;
    double uploadSeconds = 600;
    // Connections one client address may hold at once; more are closed as they come.
    int connectionsPerAddress = 16;
};

struct StudioOptions {
    std::string folder;
    vamora_content::ScreenSize screen;
    Limits limits;
    // Empty: no password login; a paired phone, or on this machine the token of the printed
    // address, lets in. Otherwise a crypto_pwhash string, and a login with that password lets in too.
    std::string passwordHash;
    bool secureCookie = false;  // served over HTTPS
    // The host:port the page is asked for under; other Host headers are refused (a web page
    // elsewhere that names this address cannot reach it). Empty: any.
    std::string host;
    // Not 0 (the studio on the network): the Host header may also name this device by any of its
    // names and addresses, with this port.
    int devicePort = 0;
    // Where the paired phones and the sessions are kept across starts (empty: in memory only), and
    // where the device's setup screen writes its pairing offer (empty: none).
    std::string stateFolder;
    std::string pairingFolder;
    // Unix seconds, for sessions, pairing offers and the wait after wrong tries; the system clock
    // when empty.
    std::function<double()> clock;
};

class Studio {
public:
    explicit Studio(StudioOptions options);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // The routes, on a server made by the caller (plain or HTTPS).
    void Register(httplib::Server& server);
    // The token in the address printed at start; it lets in for the studio's whole life, in any
    // browser on this machine, as often as the address is opened.
    std::string Token() const;
    // false with why when the folder cannot be shown.
    bool Ready(std::string& why) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Binds the server to host and port (0: any free port) with an accept queue of its own: the HTTP
// library's is 5, and fifty phones that connect at once overflow it, so that the kernel drops
// connections the clients take as made, which then get no answer. Returns the port, or -1.
int Bind(httplib::Server& server, const std::string& host, int port);

// The TLS the server offers: 1.2 with ECDHE and AEAD suites only, and 1.3. false when it cannot
// be set.
bool OfferStrongTlsOnly(httplib::SSLServer& server);

// A crypto_pwhash string for the password, or empty when it cannot be made.
std::string HashPassword(const std::string& password);

}  // namespace vamora_studio
