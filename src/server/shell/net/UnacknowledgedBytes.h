// What the kernel tells of what a connected TCP socket has sent: the bytes the peer has not yet
// acknowledged (the rest of what it knows is in TcpSnapshot).
#pragma once

#include <cstddef>

namespace server {

// Written and not yet acknowledged, those not yet sent included; 0 when the kernel cannot say.
std::size_t unacknowledgedBytes(int socket);

} // namespace server
