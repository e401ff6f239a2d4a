// What the server's defences against hostile clients have done since it started, for whoever
// reports on the server. Only the event loop writes them.
#pragma once

#include <cstdint>

namespace server {

struct GuardCounts {
    std::uint64_t loginsHeldBack = 0; // login attempts the throttle made wait
    std::uint64_t accountsCreated = 0;
    std::uint64_t accountsRefusedByLimit = 0; // creations past an address's hourly allowance
    std::uint64_t logLinesDropped = 0;        // past a connection's share of the log
};

} // namespace server
