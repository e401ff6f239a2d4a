// One read of what the kernel knows of a connected TCP socket: everything one write, one tick of
// a link probe or one round-trip figure needs comes from the same call.
#pragma once

#include <chrono>

namespace server {

struct TcpSnapshot {
    // False when the kernel would not say; then every figure is its "unknown" value.
    bool known = false;
    // The smoothed round trip, acknowledgement delays included; 0 when unknown.
    std::chrono::microseconds roundTrip{0};
    // The link's own round trip, free of the waits of delayed acknowledgements; 0 when unknown.
    std::chrono::microseconds leastRoundTrip{0};
    // The peer holds data behind a hole: segments it reported out of order, or taken for lost,
    // or sent again and not yet acknowledged. Whatever is written now reaches it together with
    // the repair.
    bool repairingLoss = false;
    // Since the peer's last acknowledgement or data, in milliseconds; -1 when unknown.
    long sinceHeardMs = -1;
    // The peer ended the connection: it sent its end, or a reset.
    bool peerEnded = false;

    static TcpSnapshot of(int socket);
};

} // namespace server
