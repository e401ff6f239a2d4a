/*
 * Makes, connects and accepts IPv4 TCP sockets and waits on them with poll. Listening and
 * connecting build their addresses through sockaddrOf and hand back an owning Fd, empty on
 * failure; a malformed address throws instead. The waits for reading end up in waitFor, and the
 * deadline form first turns its time point into milliseconds with msUntil.
 */
#include "LoopbackSockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace support {

std::string loopbackAddress(int network, int host) {
    return "127.0." + std::to_string(network) + "." + std::to_string(host);
}

sockaddr_in loopbackSockaddr(std::uint16_t port, int host) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl((127u << 24) | static_cast<std::uint32_t>(host));
    return at;
}

sockaddr_in sockaddrOf(const std::string& address, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) {
        throw std::invalid_argument("not an address: " + address);
    }
    return at;
}

std::uint16_t portOf(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        return 0;
    }
    return ntohs(at.sin_port);
}

Fd listenLoopback(const ListenOn& where) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.valid() && where.reuseAddress) {
        const int on = 1;
        ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in at = sockaddrOf(where.address, where.port);
    if (!s.valid() || ::bind(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(s.get(), where.backlog) != 0) {
        // Closing may overwrite errno, so the reason is kept across reset for the caller to read.
        const int why = errno;
        s.reset();
        errno = why;
        return Fd();
    }
    return s;
}

Fd connectLoopback(const ConnectTo& to) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        return Fd();
    }
    if (!to.source.empty()) {
        // Port 0 leaves the source port to the kernel; only the address is fixed.
        const sockaddr_in from = sockaddrOf(to.source, 0);
        if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            return Fd();
        }
    }
    if (to.receiveBuffer > 0) {
        ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &to.receiveBuffer, sizeof to.receiveBuffer);
    }
    if (to.timeoutMs > 0) {
        // 1500 ms becomes 1 s and 500000 us. On Linux the send timeout also bounds connect, so it
        // is set before connecting.
        timeval tv{to.timeoutMs / 1000, (to.timeoutMs % 1000) * 1000};
        ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (to.noDelay) {
        setNoDelay(s.get());
    }
    if (to.nonBlocking) {
        setNonBlocking(s.get());
    }
    const sockaddr_in at = sockaddrOf(to.address, to.port);
    // EINPROGRESS passes only for a non-blocking socket; whether the peer accepts is still unknown
    // when that socket is returned.
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 &&
        !(to.nonBlocking && errno == EINPROGRESS)) {
        return Fd();
    }
    return s;
}

Fd connectLoopback(std::uint16_t port) {
    ConnectTo to;
    to.port = port;
    return connectLoopback(to);
}

Fd acceptWithin(int listener, int timeoutMs) {
    if (!waitReadable(listener, timeoutMs)) {
        return Fd();
    }
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // Errors and hang-ups also make poll return 1, so true does not prove that the requested event
    // came.
    return n > 0;
}

bool waitReadable(int fd, int timeoutMs) {
    return waitFor(fd, POLLIN, timeoutMs);
}

int msUntil(std::chrono::steady_clock::time_point deadline) {
    // Rounding up turns a remaining 0.3 ms into 1; rounding down would give 0 and end the wait
    // early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    // The cap, about 12 days, keeps a far deadline within an int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    const int left = msUntil(deadline);
    // A passed deadline answers false without polling, even if data is waiting.
    return left > 0 && waitReadable(fd, left);
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

void setNoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace support
