// Scripted peers on plain blocking POSIX sockets, for talking to the socket layer over
// loopback. Every wait is bounded by a timeout.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// One connected TCP socket.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(int fd) : fd_(fd) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    ~TcpConnection();

    static TcpConnection ConnectTo(std::uint16_t port, int timeoutMs = 2000);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void sendAll(const std::string& bytes);
    // Reads exactly n bytes; returns fewer when the peer closed or the time ran out.
    std::string recvExactly(std::size_t n, int timeoutMs = 2000);
    // Reads whatever arrives until the peer closes or timeoutMs passes without data.
    std::string recvUntilClosed(int timeoutMs = 2000);
    // True when the peer has closed (end of file or reset) within timeoutMs.
    bool waitClosed(int timeoutMs = 2000);
    void close();
    // Closes with a reset instead of an orderly close.
    void reset();
    std::uint16_t localPort() const;

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t port() const { return port_; }
    // An invalid connection when nobody connected within timeoutMs.
    TcpConnection accept(int timeoutMs = 2000);
    void close();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port that nobody listens on (bound and closed again).
std::uint16_t UnusedPort();
// Number of descriptors the process has open.
int OpenDescriptorCount();

} // namespace support
