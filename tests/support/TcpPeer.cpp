/*
 * Gives the tests plain TCP sockets on loopback, with each blocking wait for data or for a
 * connection bounded by poll or a send timeout. Connections and listeners own their descriptor,
 * with -1 meaning none, and close it when destroyed. Running out of time shows as an invalid
 * connection or a short result, while a failed setup or send throws. Listeners without a given
 * port and UnusedPort() draw from one counter per process, which keeps them apart from each other
 * and from the kernel's outgoing ports.
 */
#include "TcpPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace support {

namespace {

// Throws when the text is not a numeric IPv4 address. Port 0 leaves the choice of port to the
// kernel when the result is used to bind.
sockaddr_in loopback(std::uint16_t port, const std::string& address = "127.0.0.1") {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        throw std::invalid_argument("not an address: " + address);
    }
    return a;
}

// Ports for tests come from below the kernel's ephemeral range (32768 and up by default):
// outgoing connections, also those bound to 127.0.0.2 and up, never take one of these, so a
// test's listeners on several loopback addresses at one port number do not meet them. Each
// process walks its own stretch of the range.
constexpr int kFirstTestPort = 20000;
// The range is 20000 to 31999, so its last port is still below 32768.
constexpr int kTestPorts = 12000;

// The process id picks the starting point and each call moves on by one, from 31999 back to 20000.
// Process 1000 starts at 97000 % 12000 = 1000, thus port 21000, and process 1001 at 21097, so
// neighbours begin 97 ports apart.
std::uint16_t nextTestPort() {
    static int next = static_cast<int>((static_cast<unsigned>(::getpid()) * 97u) % kTestPorts);
    const auto port = static_cast<std::uint16_t>(kFirstTestPort + next);
    next = (next + 1) % kTestPorts;
    return port;
}

// True also when poll reports an error or a hang-up, so that the caller's next recv finds out
// which. A wait broken by a signal starts again with the full time.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

} // namespace

// The source is left with -1, so only one of the two objects closes the descriptor.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    // Without this check, moving an object onto itself would close the very descriptor it is meant
    // to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    close();
}

TcpConnection TcpConnection::ConnectTo(std::uint16_t port, int timeoutMs) {
    return ConnectTo("127.0.0.1", port, timeoutMs);
}

TcpConnection TcpConnection::ConnectFrom(const std::string& source, std::uint16_t port,
                                         int timeoutMs) {
    return Connect(source, "127.0.0.1", port, timeoutMs);
}

TcpConnection TcpConnection::ConnectTo(const std::string& address, std::uint16_t port,
                                       int timeoutMs) {
    return Connect("", address, port, timeoutMs);
}

// Serves the three public forms; an empty source leaves the local address to the kernel. Throws
// when the socket cannot be made or bound, but returns an invalid connection when nobody answers.
// The timeout is split for timeval: 2500 ms becomes 2 s and 500000 µs.
TcpConnection TcpConnection::Connect(const std::string& source, const std::string& address,
                                     std::uint16_t port, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    if (!source.empty()) {
        sockaddr_in from = loopback(0, source);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot bind to " + source);
        }
    }
    sockaddr_in a = loopback(port, address);
    // Blocking connect to loopback completes or fails at once; the timeout guards a full
    // backlog.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return TcpConnection();
    }
    return TcpConnection(fd);
}

void TcpConnection::sendAll(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a peer that has gone into an error, and so an exception, where
        // SIGPIPE would end the whole test process.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("send failed");
        }
        off += static_cast<std::size_t>(n);
    }
}

std::string TcpConnection::recvExactly(std::size_t n, int timeoutMs) {
    std::string out;
    // One deadline covers all the reads, so a peer that sends a byte now and then cannot stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[65536];
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !waitFor(fd_, POLLIN, static_cast<int>(left))) {
            break;
        }
        // Never asks for more than is still missing: what follows the n bytes stays in the socket
        // for the next call.
        std::size_t want = std::min(sizeof buf, n - out.size());
        ssize_t r = ::recv(fd_, buf, want, 0);
        // Zero is an orderly close and a negative value an error such as a reset; both end the
        // read with what has arrived so far.
        if (r <= 0) {
            if (r < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::string TcpConnection::recvUntilClosed(int timeoutMs) {
    std::string out;
    char buf[65536];
    // The timeout applies to each wait anew, so a peer that keeps sending can hold this call for
    // longer than timeoutMs in total.
    while (waitFor(fd_, POLLIN, timeoutMs)) {
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// Data that arrives before the close is read and thrown away, as the end of the stream can only be
// seen behind it. The deadline is fixed at the start, so steady data does not prolong the wait.
bool TcpConnection::waitClosed(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !waitFor(fd_, POLLIN, static_cast<int>(left))) {
            return false;
        }
        ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
        // An error such as a reset counts as closed; an interrupted or empty read only goes round
        // again.
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

void TcpConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the object as empty, so that a second close, or the destructor, does not close a
        // descriptor that has since been given the same number.
        fd_ = -1;
    }
}

void TcpConnection::reset() {
    if (fd_ >= 0) {
        // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
}

// Gives 0 for an invalid connection, because the address is zeroed first and the failed call
// leaves it so.
std::uint16_t TcpConnection::localPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TcpListener::TcpListener() : TcpListener("127.0.0.1") {}

// With port 0 it tries up to 12000 test ports and passes over those in use; a given port gets a
// single try. Throws when no port could be had.
TcpListener::TcpListener(const std::string& address, std::uint16_t port, int backlog) {
    // Port 0: a test port, not one of the kernel's ephemeral ones (see nextTestPort).
    for (int tries = 0; tries < (port == 0 ? kTestPorts : 1); ++tries) {
        const std::uint16_t at = port == 0 ? nextTestPort() : port;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A port number a test closed a moment ago may still have connections in TIME-WAIT
        // on it; a listener that is still open there is refused all the same.
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopback(at, address);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd_, backlog) == 0) {
            port_ = at;
            return;
        }
        // errno is read before the close below, which could overwrite it.
        const bool taken = errno == EADDRINUSE;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Only a port in use is worth another try; an error of a different kind would most likely
        // come back on the next port as well.
        if (!taken) {
            break;
        }
    }
    throw std::runtime_error("listener failed on " + address + ":" + std::to_string(port));
}

TcpListener::~TcpListener() {
    close();
}

TcpConnection TcpListener::accept(int timeoutMs) {
    // Waiting with poll first is what bounds the call, since accept4 on this blocking socket would
    // otherwise wait for ever.
    if (!waitFor(fd_, POLLIN, timeoutMs)) {
        return TcpConnection();
    }
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? TcpConnection() : TcpConnection(fd);
}

void TcpListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SilentServer::SilentServer(const std::string& address, std::uint16_t port)
    : listener_(address, port, 0) {
    // With a backlog of 0 the queue holds one connection; this one stays in it unaccepted.
    filler_ = TcpConnection::ConnectTo(address, listener_.port());
    // Without the connection in the queue, a later attempt would be accepted by the kernel and not
    // hang, so the server would be of no use to a test.
    if (!filler_.valid()) {
        throw std::runtime_error("could not fill the silent server's queue");
    }
}

// Tries the next ports by binding each one without SO_REUSEADDR, which also passes over ports with
// connections in TIME-WAIT. The port is not reserved after the return, but the counter has moved
// on, so the next call starts with a different one.
std::uint16_t UnusedPort() {
    for (int tries = 0; tries < kTestPorts; ++tries) {
        const std::uint16_t port = nextTestPort();
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) {
            return port;
        }
    }
    throw std::runtime_error("no free loopback port below the ephemeral range");
}

// Counts the entries of /proc/self/fd, leaving out "." and "..". Gives 0 when that folder cannot
// be opened.
int OpenDescriptorCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(d);
        --count; // the directory's own descriptor
    }
    return count;
}

} // namespace support
