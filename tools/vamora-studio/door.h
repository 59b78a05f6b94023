// The door: every connection the studio's server accepts passes it. It bounds the connections one
// client address holds at once, and gives each a deadline for what it must send next: the TLS
// handshake and the request's head, then the body. A connection past its deadline is shut, so
// that a slow client costs a timer, never a worker for long.
//
// The HTTP library accepts on its own thread and reads with a timeout per read only; so the door
// stands in for the C library's accept(), for the listening sockets given to Guard alone.
#pragma once

#include <string>

namespace vamora_studio::door {

struct Rules {
    int perAddress = 16;
    double headSeconds = 10;    // from the connection's start to its request's head, TLS included
    double bodySeconds = 10;    // a body that is not an upload
    double uploadSeconds = 600;  // an upload's body
};

// From now on, connections accepted on listeningSocket pass the door.
void Guard(int listeningSocket, const Rules& rules);
void Unguard(int listeningSocket);

// The request's head from this peer has come: its body now has until the deadline for it.
void HeadRead(const std::string& address, int port, bool upload);
// Its body is read: what the studio then does has no deadline here.
void BodyRead(const std::string& address, int port);

}  // namespace vamora_studio::door
