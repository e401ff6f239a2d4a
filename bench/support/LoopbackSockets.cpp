/*
 * Makes IPv4 stream sockets on loopback addresses and waits on them with poll(). The functions
 * that hand out an Fd return an empty one on failure, so callers have to check the result.
 */
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

namespace bench {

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

std::uint16_t portOf(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        return 0;
    }
    return ntohs(at.sin_port);
}

std::uint16_t freePort() {
    const Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 lets the kernel choose, and portOf() reads the choice back. The port is not reserved
    // for the caller afterwards.
    const sockaddr_in at = loopbackSockaddr(0);
    if (s.get() < 0 || ::bind(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return 0;
    }
    return portOf(s.get());
}

Fd listenLoopback(const ListenOn& where) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Has to come before bind(), which is where the option takes effect.
    if (s.get() >= 0 && where.reuseAddress) {
        const int on = 1;
        ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in at = loopbackSockaddr(where.port, where.host);
    if (s.get() < 0 || ::bind(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(s.get(), where.backlog) != 0) {
        return Fd();
    }
    return s;
}

Fd connectLoopback(std::uint16_t port) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in at = loopbackSockaddr(port);
    if (s.get() < 0 || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return Fd();
    }
    return s;
}

Fd acceptWithin(int listener, int timeoutMs) {
    if (!waitReadable(listener, timeoutMs)) {
        return Fd();
    }
    // An accepted socket does not inherit close-on-exec from the listener, so it is asked for
    // again.
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up or error also counts as readable: the next read will not block but may bring no
    // data. A timeout or a failed poll() gives false.
    return ::poll(&p, 1, timeoutMs) == 1;
}

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Cut down to whole milliseconds, so 0.9 ms left becomes 0 and gives false without polling. A
    // negative value must not reach poll(), which would wait without end.
    return left > 0 && waitReadable(fd, static_cast<int>(left));
}

} // namespace bench
