// When the next message to a client may be written. The client reads each arrival as one
// message, so a message must not reach it while the one before may still wait unread: at least
// the gap after the previous write, and, where the link answers quickly, not before the client
// has acknowledged everything written so far. An acknowledgement comes when the client's side
// sends or reads, so on a client starved of the processor it comes late; an acknowledged
// message may still be unread, which is why the gap holds as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace server {

struct WritePace {
    using Clock = std::chrono::steady_clock;

    // Least time between the end of one write and the start of the next.
    std::chrono::milliseconds gap;
    // Longest wait, from the end of the previous write, for the client's acknowledgement; also
    // the round trip beyond which an acknowledgement says nothing about the client in time.
    std::chrono::milliseconds ackWait;

    // How often an acknowledgement still outstanding is looked for.
    static constexpr std::chrono::milliseconds kLook{1};

    // lastWrite: when the previous write ended, none before the first; unacknowledged: bytes
    // written and not yet acknowledged; roundTrip: the link's smoothed round trip. Empty when
    // the next message may go now, else when to ask again.
    std::optional<Clock::time_point> notBefore(Clock::time_point now,
                                               std::optional<Clock::time_point> lastWrite,
                                               std::size_t unacknowledged,
                                               std::chrono::microseconds roundTrip) const;
};

} // namespace server
