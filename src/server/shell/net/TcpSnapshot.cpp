#include "shell/net/TcpSnapshot.h"

// The kernel's own tcp_info: the C library's lacks the least round trip.
#include <linux/tcp.h>

#include <algorithm>
#include <cstddef>
#include <netinet/in.h>
#include <sys/socket.h>

namespace server {

TcpSnapshot TcpSnapshot::of(int socket) {
    TcpSnapshot s;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (socket < 0 || ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) {
        return s;
    }
    // An older kernel fills less of the structure: what it leaves out stays unknown.
    const auto has = [len](std::size_t end) { return len >= end; };
    s.known = true;
    s.roundTrip = std::chrono::microseconds(info.tcpi_rtt);
    if (has(offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt)) {
        s.leastRoundTrip = std::chrono::microseconds(info.tcpi_min_rtt);
    }
    if (has(offsetof(tcp_info, tcpi_sacked) + sizeof info.tcpi_sacked)) {
        s.repairingLoss = info.tcpi_sacked > 0 || info.tcpi_lost > 0 || info.tcpi_retrans > 0 ||
                          info.tcpi_ca_state == TCP_CA_Recovery ||
                          info.tcpi_ca_state == TCP_CA_Loss;
    }
    s.sinceHeardMs = static_cast<long>(std::min(info.tcpi_last_ack_recv, info.tcpi_last_data_recv));
    // The kernel's TCP_CLOSE and TCP_CLOSE_WAIT, which its tcp.h for user space does not name.
    constexpr int kClosed = 7;
    constexpr int kEndReceived = 8;
    s.peerEnded = info.tcpi_state == kClosed || info.tcpi_state == kEndReceived;
    return s;
}

} // namespace server
