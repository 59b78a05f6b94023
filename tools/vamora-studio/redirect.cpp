#include "tools/vamora-studio/redirect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <chrono>
#include <cstring>

namespace vamora_studio {

namespace {

using Process = bool (httplib::SSLServer::*)(socket_t);

// The TLS server's handling of one connection, which the library keeps to itself: an explicit
// instantiation may name it.
Process TlsProcess();
template <Process P>
struct ReachProcess {
    friend Process TlsProcess() { return P; }
};
template struct ReachProcess<&httplib::SSLServer::process_and_close_socket>;

// The listening socket, which the library keeps to itself and its subclasses.
struct ListeningSocket : httplib::Server {
    static std::atomic<socket_t>& Of(httplib::Server& server) { return server.*(&ListeningSocket::svr_sock_); }
};

// A TLS record of a handshake starts with this byte; an http request with a letter.
constexpr unsigned char kHandshake = 0x16;
// A head, or its first byte, that takes longer than this is not waited for.
constexpr int kHeadMilliseconds = 10'000;
constexpr std::size_t kHeadBytes = 8192;

bool Allowed(const std::string& s, const char* extra) {
    for (unsigned char c : s)
        if (!std::isalnum(c) && !std::strchr(extra, c)) return false;
    return true;
}

}  // namespace

std::string RedirectAnswer(const std::string& head) {
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string::npos) return {};
    const std::string line = head.substr(0, lineEnd);
    const std::size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b <= a + 1) return {};
    std::string target = line.substr(a + 1, b - a - 1);
    if (target.empty() || target[0] != '/' || !Allowed(target, "/-._~!$&'()*+,;=:@%?")) target = "/";
    std::string host;
    for (std::size_t at = lineEnd + 2; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        const std::string field = head.substr(at, end - at);
        if (field.size() > 5 && strncasecmp(field.c_str(), "host:", 5) == 0) {
            host = field.substr(5);
            while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.erase(host.begin());
            while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
        }
        at = end + 2;
    }
    // Only a name or address and a port: nothing that could make the answer say more.
    if (host.empty() || host.size() > 255 || !Allowed(host, ".-:[]")) return {};
    const std::string location = "https://" + host + target;
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(location.size() + 1) +
           "\r\nConnection: close\r\n\r\n" + location + "\n";
}

TlsFront::TlsFront(httplib::SSLServer& tls) : m_tls(tls) {}

bool TlsFront::Listen() {
    ListeningSocket::Of(*this) = ListeningSocket::Of(m_tls).load();
    new_task_queue = m_tls.new_task_queue;
    return listen_after_bind();
}

void TlsFront::Stop() {
    // Ends the TLS server's kept-alive connections too: they run while its socket is set.
    ListeningSocket::Of(m_tls) = INVALID_SOCKET;
    stop();
}

bool TlsFront::process_and_close_socket(socket_t sock) {
    unsigned char first = 0;
    pollfd p{sock, POLLIN, 0};
    const bool arrived = ::poll(&p, 1, kHeadMilliseconds) == 1 && ::recv(sock, &first, 1, MSG_PEEK) == 1;
    if (arrived && first == kHandshake) return (m_tls.*TlsProcess())(sock);
    if (arrived) {
        std::string head;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadMilliseconds);
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeadBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
            const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::string answer = RedirectAnswer(head);
        if (answer.empty())
            answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 45\r\nConnection: "
                     "close\r\n\r\nThis port speaks HTTPS: open it with https://\n";
        ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

}  // namespace vamora_studio
