/*
 * Implements the door by taking the place of the C library's accept for the whole process. Each
 * connection admitted on a guarded listening socket is recorded in one process-wide Door under one
 * mutex: a duplicate of its descriptor, its peer's numeric address and port, and a deadline. A
 * watch thread, started by the first Guard and joined by the last Unguard, looks every 50 ms for
 * connections past their deadline or closed by the server. The server moves a connection's
 * deadline with HeadRead, then BodyRead, naming it by peer address and port.
 */
#include "tools/vamora-studio/door.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vamora_studio::door {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd;  // a second descriptor of the socket: its number is never another's while held
    // The listening socket it came in on, which picks its Rules and lets Unguard close it.
    int listening;
    std::string address;
    int port;
    // Clock::time_point::max() stands for no deadline.
    Clock::time_point deadline;
};

// All of the door's state, behind one lock; its watch runs while a socket is guarded.
struct Door {
    std::mutex mutex;
    std::condition_variable changed;
    // Rules per listening socket; a socket absent here is let through unwatched.
    std::map<int, Rules> guarded;
    std::vector<Connection> connections;
    std::thread watch;
    bool stopping = false;
};

Door& TheDoor() {
    static Door door;
    return door;
}

// Example: After(10) is ten seconds from now on the steady clock, which wall-clock changes do not
// move.
Clock::time_point After(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Ends what is past its deadline, and forgets connections the server has closed.
void Watch() {
    Door& d = TheDoor();
    // The lock is held throughout except inside wait_for, so Admit and the deadline setters run
    // between rounds.
    std::unique_lock lock(d.mutex);
    while (!d.stopping) {
        std::vector<pollfd> polled;
        for (const Connection& c : d.connections) polled.push_back({c.fd, POLLRDHUP, 0});
        ::poll(polled.data(), polled.size(), 0);
        const auto now = Clock::now();
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < d.connections.size(); ++i) {
            Connection& c = d.connections[i];
            // Hang-up, error or an invalid descriptor means the connection is over; only the
            // door's duplicate is closed.
            if (polled[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                ::close(c.fd);
            } else if (now >= c.deadline) {
                // The server's read returns at once, and it closes its side.
                ::shutdown(c.fd, SHUT_RDWR);
                ::close(c.fd);
            } else {
                kept.push_back(c);
            }
        }
        d.connections = std::move(kept);
        // Unguard's notify ends the wait early, so stopping is seen at once.
        d.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool Admit(int listening, int sock, const sockaddr_storage& peer, socklen_t length) {
    Door& d = TheDoor();
    std::lock_guard lock(d.mutex);
    const auto rules = d.guarded.find(listening);
    // A connection on a socket never given to Guard is admitted and not recorded.
    if (rules == d.guarded.end()) return true;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    // Numeric forms only, so no name lookup happens under the lock; a peer that cannot be written
    // as text is refused.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    // Those of the address the server has closed since the watch last looked are not held.
    int held = 0;
    for (Connection& c : d.connections) {
        if (c.address != host || c.fd < 0) continue;
        pollfd p{c.fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            ::close(c.fd);
            c.fd = -1;
        } else {
            ++held;
        }
    }
    std::erase_if(d.connections, [](const Connection& c) { return c.fd < 0; });
    // Example: with perAddress 16, a 17th open connection from one address is refused, and accept
    // closes it.
    if (held >= rules->second.perAddress) return false;
    // The duplicate is what the watch later shuts and closes; if none can be made, the connection
    // is refused.
    const int fd = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    d.connections.push_back({fd, listening, host, std::atoi(service), After(rules->second.headSeconds)});
    return true;
}

void SetDeadline(const std::string& address, int port, double seconds) {
    Door& d = TheDoor();
    std::lock_guard lock(d.mutex);
    for (Connection& c : d.connections)
        if (c.address == address && c.port == port) {
            const auto rules = d.guarded.find(c.listening);
            // A negative time, or a socket no longer guarded, lifts the deadline instead of
            // setting one.
            if (seconds < 0 || rules == d.guarded.end())
                c.deadline = Clock::time_point::max();
            else
                c.deadline = After(seconds);
        }
}

}  // namespace

void Guard(int listeningSocket, const Rules& rules) {
    Door& d = TheDoor();
    std::lock_guard lock(d.mutex);
    d.guarded[listeningSocket] = rules;
    // One watch serves all guarded sockets; stopping is cleared in case an earlier Unguard stopped
    // a previous watch.
    if (!d.watch.joinable()) {
        d.stopping = false;
        d.watch = std::thread(Watch);
    }
}

void Unguard(int listeningSocket) {
    Door& d = TheDoor();
    std::thread watch;
    {
        std::lock_guard lock(d.mutex);
        d.guarded.erase(listeningSocket);
        std::vector<Connection> kept;
        for (const Connection& c : d.connections) {
            if (c.listening == listeningSocket)
                ::close(c.fd);
            else
                kept.push_back(c);
        }
        d.connections = std::move(kept);
        if (!d.guarded.empty()) return;
        d.stopping = true;
        // Joined only after the lock is released: Watch takes the lock again to see stopping, so
        // joining under the lock would wait forever.
        watch = std::move(d.watch);
    }
    d.changed.notify_all();
    if (watch.joinable()) watch.join();
}

void HeadRead(const std::string& address, int port, bool upload) {
    Door& d = TheDoor();
    double seconds = -1;
    {
        std::lock_guard lock(d.mutex);
        for (const Connection& c : d.connections)
            if (c.address == address && c.port == port)
                if (auto r = d.guarded.find(c.listening); r != d.guarded.end())
                    seconds = upload ? r->second.uploadSeconds : r->second.bodySeconds;
    }
    // SetDeadline takes the lock itself; seconds stays -1 when no guarded connection has this
    // peer, and then nothing changes.
    if (seconds >= 0) SetDeadline(address, port, seconds);
}

void BodyRead(const std::string& address, int port) { SetDeadline(address, port, -1); }

}  // namespace vamora_studio::door

// The C library's accept, for the HTTP library's loop: a connection on a guarded socket that the
// door does not let in is closed at once, and the next one is taken.
extern "C" int accept(int fd, sockaddr* addr, socklen_t* length) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // accept4 with no flags acts as accept does, without calling back into this function.
        const int sock = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, 0);
        if (sock < 0) return sock;
        if (!vamora_studio::door::Admit(fd, sock, peer, peerLength)) {
            ::close(sock);
            continue;
        }
        if (addr && length) {
            // As accept does, at most the caller's buffer is filled, and length is set to the peer
            // address's full size.
            std::memcpy(addr, &peer, std::min<std::size_t>(*length, peerLength));
            *length = peerLength;
        }
        return sock;
    }
}
