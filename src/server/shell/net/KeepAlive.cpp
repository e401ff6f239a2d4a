/*
 * Hands the watch for a dead peer to the kernel by turning timings in seconds into socket options;
 * no timer runs here.
 */
#include "shell/net/KeepAlive.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace server {

void keepAlive(asio::ip::tcp::socket& socket, int idleSeconds) {
    if (idleSeconds > 0) {
        keepAlive(socket.native_handle(), idleSeconds);
    }
}

void keepAlive(int fd, int idleSeconds) {
    const int on = idleSeconds > 0 ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (idleSeconds <= 0) {
        return;
    }
    // An idle time of 60 has a silent peer given up after about 60 + 3 * 10 = 90 seconds, one of 4
    // after 4 + 3 * 4 = 16.
    const int interval = std::min(10, idleSeconds);
    const int probes = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void userTimeout(asio::ip::tcp::socket& socket, int seconds) {
    if (seconds <= 0) {
        return;
    }
    // The kernel takes this one in milliseconds, unlike the keepalive times.
    const unsigned int ms = static_cast<unsigned int>(seconds) * 1000U;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

} // namespace server
