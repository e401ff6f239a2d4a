#include "LoopbackPeer.h"

#include "platform/EventLoop.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzz {

namespace {

constexpr int kConnectTimeoutMs = 2000;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// F_SETFL replaces the whole flag set, so the current flags are read first and kept.
void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// The object's sockets wait for an acknowledgement before sending the next small segment, so
// the peer acknowledges at once instead of after the usual delay.
void acknowledgeAtOnce(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

} // namespace

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        // With -1 here, accept gives up at once and the destructor closes nothing; port_ stays 0.
        fd_ = -1;
        return;
    }
    // bind does not write the chosen port back into the address, so it has to be asked for.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int LoopbackListener::accept(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, timeoutMs) != 1) {
        return -1;
    }
    const int fd = ::accept(fd_, nullptr, nullptr);
    if (fd >= 0) {
        setNonBlocking(fd);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

int connectObject(net::CEventSocket& socket, LoopbackListener& listener) {
    try {
        socket.CloseSck();
        socket.Connect(net::Variant("127.0.0.1"),
                       net::Variant(static_cast<std::int32_t>(listener.port())));
    } catch (...) {
        return -1;
    }
    // accept does not run the event loop, so Connect must already have started the handshake.
    const int peer = listener.accept(kConnectTimeoutMs);
    if (peer < 0) {
        return -1;
    }
    // An accepted peer does not mean the object has handled its own connect event yet. On a
    // timeout the peer is closed here, because the caller only sees -1.
    if (!ws::PumpUntil([&] { return socket.state() == net::sckConnected; }, kConnectTimeoutMs)) {
        ::close(peer);
        return -1;
    }
    return peer;
}

int connectPlain(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    setNonBlocking(fd);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = loopback(port);
    // EINPROGRESS is the normal answer of a non-blocking connect, so the descriptor may be
    // returned before the link is up.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readAvailable(int fd) {
    acknowledgeAtOnce(fd);
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // Drained, closed by the other side and failed all end the read alike.
        if (n <= 0) {
            return got;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
}

std::string readBytes(int fd, std::size_t n, int timeoutMs) {
    std::string got;
    acknowledgeAtOnce(fd);
    // The timeout restarts with each wait: at 100 ms, ten bytes arriving 90 ms apart are all still
    // read.
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) {
            break;
        }
        char buf[4096];
        // Bytes past n stay in the kernel for the next read: for n = 5000 the limits are 4096,
        // then 904.
        const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - got.size()), MSG_DONTWAIT);
        if (r <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(r));
        // Quick acknowledgement does not stay on in Linux, so it is asked for again after each
        // receive.
        acknowledgeAtOnce(fd);
    }
    return got;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a broken connection an error return instead of a SIGPIPE that ends
        // the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kConnectTimeoutMs);
            continue;
        }
        return false;
    }
    return true;
}

void closeWithReset(int fd) {
    if (fd < 0) {
        return;
    }
    // Lingering for zero seconds makes close drop unsent data and send a reset.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace fuzz
