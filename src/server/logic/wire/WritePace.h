// When the next message to a client may be written. The client reads each arrival as one
// message, so a message must not reach it while the one before may still wait unread: at least
// the gap after the previous write, and, where the link answers quickly, not before the client
// has acknowledged everything written so far. An acknowledgement comes when the client's side
// sends or reads, so on a client starved of the processor it comes late; an acknowledged
// message may still be unread, which is why the gap holds as well.
//
// On any link, a segment lost on the way leaves what follows it waiting at the client until the
// repair comes, and then all of it is read at once. So, outside a running game, while the link
// repairs a loss nothing more is written; and where waiting for each acknowledgement costs
// nothing (outside a running game, or in one whose messages come more than two round trips
// apart), each message waits for the one before to be acknowledged, so that a loss holds back
// no message behind it. A running game's frames that arrive together are read one by one, so
// they wait for no repair.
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
    // Longest wait, from the end of the previous write, while the link repairs a loss outside a
    // running game, or for the acknowledgement where waiting costs nothing; 0: none of these.
    std::chrono::milliseconds repairWait{0};

    // How often an acknowledgement still outstanding is looked for.
    static constexpr std::chrono::milliseconds kLook{1};

    // What the kernel and the queue tell of the link.
    struct Link {
        // Bytes written and not yet acknowledged.
        std::size_t unacknowledged = 0;
        // The link's least round trip.
        std::chrono::microseconds roundTrip{0};
        // The client holds data behind a segment lost (or taken for lost) and not yet repaired.
        bool repairing = false;
        // In a running game, whose messages come about every interval (0: not known yet, as at
        // its start, when each message waits as in a slow game); outside one, messages are few
        // and far between.
        bool running = false;
        std::chrono::microseconds interval{0};
    };

    // Whether what the kernel tells of the link can change what notBefore answers now: not
    // before the first write, nor within the gap, nor once the longest wait of any kind is
    // over. Asking the kernel costs a system call per message, which at 60 frames a second
    // with every wait off is most of what the relay asks it.
    bool needsLink(Clock::time_point now, std::optional<Clock::time_point> lastWrite) const;

    // lastWrite: when the previous write ended, none before the first. Empty when the next
    // message may go now, else when to ask again.
    std::optional<Clock::time_point> notBefore(Clock::time_point now,
                                               std::optional<Clock::time_point> lastWrite,
                                               const Link& link) const;
    std::optional<Clock::time_point> notBefore(Clock::time_point now,
                                               std::optional<Clock::time_point> lastWrite,
                                               std::size_t unacknowledged,
                                               std::chrono::microseconds roundTrip) const {
        return notBefore(now, lastWrite, Link{unacknowledged, roundTrip});
    }
};

} // namespace server
