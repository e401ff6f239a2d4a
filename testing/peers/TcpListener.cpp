/*
 * Opens a listening socket on a given port or on the next free test port, remembers the number,
 * and turns incoming connections into TcpConnection objects.
 */
#include "TcpListener.h"

#include "LoopbackSockets.h"
#include "TestPorts.h"

#include <stdexcept>

namespace support {

TcpListener::TcpListener() : TcpListener("127.0.0.1") {}

TcpListener::TcpListener(const std::string& address, std::uint16_t port, int backlog) {
    if (port == 0) {
        // Fills in port_ and throws by itself when no port is free.
        fd_ = listenOnTestPort(address, backlog, port_);
        return;
    }
    fd_ = listenLoopback({port, backlog, address, true});
    if (!fd_.valid()) {
        throw std::runtime_error("listener failed on " + address + ":" + std::to_string(port));
    }
    port_ = port;
}

TcpConnection TcpListener::accept(int timeoutMs) {
    return TcpConnection(acceptWithin(fd(), timeoutMs));
}

} // namespace support
