/*
 * Sets the socket options that make the kernel give up on a dead peer: keepalive probes for a
 * silent link, and a limit on how long written data may stay unacknowledged.
 */
#include "KeepAlive.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace server {

void keepAlive(asio::ip::tcp::socket& socket, int idleSeconds) {
    if (idleSeconds <= 0) {
        return;
    }
    asio::error_code ignored;
    socket.set_option(asio::socket_base::keep_alive(true), ignored);
    const int fd = socket.native_handle();
    // An idle time under ten seconds also shortens the interval. With 60 a silent peer is given up
    // after about 60 + 3 * 10 = 90 seconds, with 5 after 5 + 3 * 5 = 20.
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
    const unsigned int ms = static_cast<unsigned int>(seconds) * 1000U;
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
}

} // namespace server
