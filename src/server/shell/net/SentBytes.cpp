/*
 * Asks the kernel about the sending side of a TCP socket, with one system call for each question.
 * A call that fails gives zero or false, so callers need no error path.
 */
#include "shell/net/SentBytes.h"

// The kernel's own tcp_info: the C library's lacks the least round trip.
#include <linux/sockios.h>
#include <linux/tcp.h>

#include <cstddef>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace server {

std::size_t unacknowledgedBytes(int socket) {
    int bytes = 0;
    if (::ioctl(socket, SIOCOUTQ, &bytes) != 0 || bytes < 0) {
        return 0;
    }
    return static_cast<std::size_t>(bytes);
}

std::chrono::microseconds leastRoundTrip(int socket) {
    tcp_info info{};
    socklen_t len = sizeof info;
    // The kernel puts into len how much it filled; an older one stops short, and the field counts
    // only when its end lies within that.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt) {
        return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(info.tcpi_min_rtt);
}

bool repairingLoss(int socket) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_sacked) + sizeof info.tcpi_sacked) {
        return false;
    }
    // The three counts are of segments outstanding now, so they fall back to zero as the repair is
    // acknowledged.
    return info.tcpi_sacked > 0 || info.tcpi_lost > 0 || info.tcpi_retrans > 0 ||
           info.tcpi_ca_state == TCP_CA_Recovery || info.tcpi_ca_state == TCP_CA_Loss;
}

} // namespace server
