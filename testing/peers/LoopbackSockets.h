// Plain sockets on 127.0.0.x for the peers' ends of every link. None sets socket options beyond
// what is asked: each caller tunes its links as its checks or figures need.
#pragma once

#include "Fd.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace support {

// 127.0.0.2, 127.0.0.3 ... for clients; the server caps connections per address.
std::string loopbackAddress(int network, int host);

// 127.0.0.host:port.
sockaddr_in loopbackSockaddr(std::uint16_t port, int host = 1);
// address:port for a dotted address; throws std::invalid_argument for anything else.
sockaddr_in sockaddrOf(const std::string& address, std::uint16_t port);

// The local port of a socket, 0 if it has none.
std::uint16_t portOf(int fd);

struct ListenOn {
    std::uint16_t port = 0; // 0: the kernel's choice
    int backlog = 16;
    std::string address = "127.0.0.1";
    bool reuseAddress = false;
};

// A listener, or an empty Fd when the address is taken (errno tells why).
Fd listenLoopback(const ListenOn& where = {});

struct ConnectTo {
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
    // A loopback source address (a connection to any 127/8 address otherwise comes from
    // 127.0.0.1); empty: the kernel's choice.
    std::string source;
    // Bounds a blocking connect to a full backlog (and the socket's later blocking sends).
    int timeoutMs = 0;
    bool noDelay = false;
    // Set before connecting, so that the kernel does not grow it to megabytes.
    int receiveBuffer = 0;
    // Returns while the connection is still on its way.
    bool nonBlocking = false;
};

// A connected (or, non-blocking, connecting) socket, or an empty Fd.
Fd connectLoopback(const ConnectTo& to);
// A blocking connect to 127.0.0.1:port, or an empty Fd.
Fd connectLoopback(std::uint16_t port);

// The next connection waiting at listener, or an empty Fd after timeoutMs.
Fd acceptWithin(int listener, int timeoutMs);

// Polls one descriptor for events, through interruptions; -1 waits without limit.
bool waitFor(int fd, short events, int timeoutMs);
bool waitReadable(int fd, int timeoutMs);
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline);
// Milliseconds until deadline, 0 once it passed.
int msUntil(std::chrono::steady_clock::time_point deadline);

void setNonBlocking(int fd);
void setNoDelay(int fd);

} // namespace support
