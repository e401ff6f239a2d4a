// What the kernel tells of what a connected TCP socket has sent: the bytes the peer has not yet
// acknowledged and the least round trip seen on the link.
#pragma once

#include <chrono>
#include <cstddef>

namespace server {

// Written and not yet acknowledged, those not yet sent included; 0 when the kernel cannot say.
std::size_t unacknowledgedBytes(int socket);
// The link's own round trip, free of the waits of delayed acknowledgements; 0 when unknown.
std::chrono::microseconds leastRoundTrip(int socket);

} // namespace server
