// The HTTPS port's front: it accepts for the TLS server, hands it each connection that starts a
// TLS handshake, and answers one that starts in plain http with a redirect to the https address,
// where the browser would otherwise show an empty response.
#pragma once

#include <httplib.h>

#include <string>

namespace vamora_studio {

class TlsFront : public httplib::Server {
public:
    // tls: bound already (see Bind), with its routes; it is never listened on itself.
    explicit TlsFront(httplib::SSLServer& tls);
    // Accepts on the TLS server's socket, with its task queue, until Stop.
    bool Listen();
    void Stop();

private:
    bool process_and_close_socket(socket_t sock) override;

    httplib::SSLServer& m_tls;
};

// The redirect's answer to a plain http request's head, or empty when the head is not one.
std::string RedirectAnswer(const std::string& head);

}  // namespace vamora_studio
