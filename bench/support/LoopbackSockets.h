// Plain blocking sockets on 127.0.0.x for the benchmarks' own ends of every link. None sets
// socket options beyond what is asked: each benchmark tunes its links as its figures need.
#pragma once

#include "Fd.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

// 127.0.0.2, 127.0.0.3 ... for clients; the server caps connections per address.
std::string loopbackAddress(int network, int host);

// 127.0.0.host:port.
sockaddr_in loopbackSockaddr(std::uint16_t port, int host = 1);

// The local port of a socket, 0 if it has none.
std::uint16_t portOf(int fd);

// A port nobody holds right now on 127.0.0.1.
std::uint16_t freePort();

struct ListenOn {
    std::uint16_t port = 0; // 0: the kernel's choice
    int backlog = 16;
    int host = 1;
    bool reuseAddress = false;
};

// A listener, or an empty Fd when the address is taken.
Fd listenLoopback(const ListenOn& where = {});

// A blocking connect to 127.0.0.1:port, or an empty Fd.
Fd connectLoopback(std::uint16_t port);

// The next connection waiting at listener, or an empty Fd after timeoutMs.
Fd acceptWithin(int listener, int timeoutMs);

bool waitReadable(int fd, int timeoutMs);
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline);

} // namespace bench
