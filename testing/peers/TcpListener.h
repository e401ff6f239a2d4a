// A listening socket on a loopback address (127.0.0.1 unless told), on a free test port unless
// one is given.
#pragma once

#include "Fd.h"
#include "TcpConnection.h"

#include <cstdint>
#include <string>

namespace support {

class TcpListener {
public:
    TcpListener();
    explicit TcpListener(const std::string& address, std::uint16_t port = 0, int backlog = 64);

    std::uint16_t port() const { return port_; }
    // An invalid connection when nobody connected within timeoutMs.
    TcpConnection accept(int timeoutMs = 2000);
    int fd() const { return fd_.get(); }
    void close() { fd_.reset(); }

private:
    Fd fd_;
    std::uint16_t port_ = 0;
};

} // namespace support
