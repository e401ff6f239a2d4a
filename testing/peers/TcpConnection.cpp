/*
 * Wraps one connected loopback socket for test peers: the factories funnel into a single helper
 * that opens the connection, and the members then send, read, watch for the peer's close or tear
 * the link down. They all work on the descriptor held by fd_, so once it is released or reset
 * nothing more can go over this object. Received bytes are taken off the socket for good.
 */
#include "TcpConnection.h"

#include "LoopbackSockets.h"
#include "StreamBytes.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <sys/socket.h>

namespace support {

namespace {

// A peer that takes nothing for this long has stopped reading.
constexpr int kSendStallMs = 10000;

TcpConnection connect(const std::string& source, const std::string& address, std::uint16_t port,
                      int timeoutMs) {
    ConnectTo to;
    to.port = port;
    to.address = address;
    to.source = source;
    // A blocking connect to loopback completes or fails at once; the timeout guards a full
    // backlog.
    to.timeoutMs = timeoutMs;
    return TcpConnection(connectLoopback(to));
}

} // namespace

TcpConnection TcpConnection::ConnectTo(std::uint16_t port, int timeoutMs) {
    return connect("", "127.0.0.1", port, timeoutMs);
}

TcpConnection TcpConnection::ConnectTo(const std::string& address, std::uint16_t port,
                                       int timeoutMs) {
    return connect("", address, port, timeoutMs);
}

TcpConnection TcpConnection::ConnectFrom(const std::string& source, std::uint16_t port,
                                         int timeoutMs) {
    return connect(source, "127.0.0.1", port, timeoutMs);
}

// The qualified call is needed because this member hides the free function of the same name.
void TcpConnection::sendAll(const std::string& bytes) {
    if (!support::sendAll(fd(), bytes, kSendStallMs)) {
        throw std::runtime_error("send failed");
    }
}

std::string TcpConnection::recvExactly(std::size_t n, int timeoutMs) {
    return readExactly(fd(), n, timeoutMs);
}

// The timeout restarts with each chunk, so it limits silence and not the total time. An end of
// file and an error both end the loop, and what came before is still returned.
std::string TcpConnection::recvUntilClosed(int timeoutMs) {
    std::string out;
    char buf[65536];
    while (waitReadable(fd(), timeoutMs)) {
        const ssize_t r = ::recv(fd(), buf, sizeof buf, 0);
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

bool TcpConnection::waitClosed(int timeoutMs) {
    // Fixed once, so data that is read and thrown away below does not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        if (!waitReadable(fd(), deadline)) {
            return false;
        }
        const ssize_t r = ::recv(fd(), buf, sizeof buf, 0);
        // An interrupted call or one with nothing to read says nothing about the peer, so the loop
        // waits again.
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

void TcpConnection::reset() {
    // Ownership is given up first, so fd_ does not close the same descriptor again.
    closeWithReset(fd_.release());
}

std::uint16_t TcpConnection::localPort() const {
    return portOf(fd());
}

} // namespace support
