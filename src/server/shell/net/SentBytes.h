// What the kernel tells of what a connected TCP socket has sent: the bytes the peer has not yet
// acknowledged, the least round trip seen on the link, and whether it is repairing a loss.
#pragma once

#include <chrono>
#include <cstddef>

namespace server {

// Written and not yet acknowledged, those not yet sent included; 0 when the kernel cannot say.
std::size_t unacknowledgedBytes(int socket);
// The link's own round trip, free of the waits of delayed acknowledgements; 0 when unknown.
std::chrono::microseconds leastRoundTrip(int socket);
// Whether the peer holds data behind a hole: segments it reported out of order, or taken for
// lost, or sent again and not yet acknowledged. Whatever is written now reaches it together with
// the repair.
bool repairingLoss(int socket);

} // namespace server
