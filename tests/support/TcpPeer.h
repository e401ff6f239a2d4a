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
    static TcpConnection ConnectTo(const std::string& address, std::uint16_t port,
                                   int timeoutMs = 2000);
    // From a chosen loopback source address (a connection to any 127/8 address otherwise comes
    // from 127.0.0.1).
    static TcpConnection ConnectFrom(const std::string& source, std::uint16_t port,
                                     int timeoutMs = 2000);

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
    static TcpConnection Connect(const std::string& source, const std::string& address,
                                 std::uint16_t port, int timeoutMs);
    int fd_ = -1;
};

// A listening socket on a loopback address (127.0.0.1 unless told), on an ephemeral port
// unless one is given.
class TcpListener {
public:
    TcpListener();
    explicit TcpListener(const std::string& address, std::uint16_t port = 0, int backlog = 64);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t port() const { return port_; }
    // An invalid connection when nobody connected within timeoutMs.
    TcpConnection accept(int timeoutMs = 2000);
    int fd() const { return fd_; }
    void close();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A server that never answers: a listener with no room in its queue, which a connection
// already fills, so further connection attempts hang until they give up.
class SilentServer {
public:
    explicit SilentServer(const std::string& address, std::uint16_t port = 0);
    std::uint16_t port() const { return listener_.port(); }

private:
    TcpListener listener_;
    TcpConnection filler_;
};

// A loopback port that nobody listens on (bound and closed again), outside the ephemeral range.
std::uint16_t UnusedPort();
// Number of descriptors the process has open.
int OpenDescriptorCount();

} // namespace support
