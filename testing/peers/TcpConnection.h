// One connected TCP socket on blocking POSIX calls, for talking to the socket layer over
// loopback. Every wait is bounded by a timeout.
#pragma once

#include "Fd.h"

#include <cstdint>
#include <string>
#include <utility>

namespace support {

class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(Fd fd) : fd_(std::move(fd)) {}

    static TcpConnection ConnectTo(std::uint16_t port, int timeoutMs = 2000);
    static TcpConnection ConnectTo(const std::string& address, std::uint16_t port,
                                   int timeoutMs = 2000);
    // From a chosen loopback source address (a connection to any 127/8 address otherwise comes
    // from 127.0.0.1).
    static TcpConnection ConnectFrom(const std::string& source, std::uint16_t port,
                                     int timeoutMs = 2000);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Throws when the link failed or the peer stopped reading for long.
    void sendAll(const std::string& bytes);
    // Reads exactly n bytes; returns fewer when the peer closed or the time ran out.
    std::string recvExactly(std::size_t n, int timeoutMs = 2000);
    // Reads whatever arrives until the peer closes or timeoutMs passes without data.
    std::string recvUntilClosed(int timeoutMs = 2000);
    // True when the peer has closed (end of file or reset) within timeoutMs.
    bool waitClosed(int timeoutMs = 2000);
    void close() { fd_.reset(); }
    // Hands the descriptor over to a caller who closes it.
    int release() { return fd_.release(); }
    // Closes with a reset instead of an orderly close.
    void reset();
    std::uint16_t localPort() const;

private:
    Fd fd_;
};

} // namespace support
