#include "logic/wire/WritePace.h"

#include <algorithm>

namespace server {

bool WritePace::needsLink(Clock::time_point now, std::optional<Clock::time_point> lastWrite) const {
    if (!lastWrite || now < *lastWrite + gap) {
        return false;
    }
    return now < *lastWrite + std::max({gap, ackWait, repairWait});
}

std::optional<WritePace::Clock::time_point>
WritePace::notBefore(Clock::time_point now, std::optional<Clock::time_point> lastWrite,
                     const Link& link) const {
    if (!lastWrite) {
        return std::nullopt;
    }
    const Clock::time_point earliest = *lastWrite + gap;
    if (now < earliest) {
        return earliest;
    }
    if (link.unacknowledged == 0) {
        return std::nullopt;
    }
    std::chrono::milliseconds bound = link.roundTrip < ackWait ? ackWait : gap;
    // In a game whose next message comes before an acknowledgement can, waiting would hold it
    // up. A pace not known yet is taken as slow: a quick game's is known within its first
    // frames, while a message let out behind an unacknowledged one that was lost arrives with its
    // repair.
    const bool sparse =
        !link.running || link.interval.count() == 0 ||
        link.interval > std::max<std::chrono::microseconds>(2 * link.roundTrip, ackWait);
    // A running game's frames are not held while the link repairs a loss: the client reads
    // frames that arrive together one by one, and the wait only made them later.
    if ((link.repairing && !link.running) || sparse) {
        bound = std::max(bound, repairWait);
    }
    const Clock::time_point latest = *lastWrite + std::max(gap, bound);
    if (now >= latest) {
        return std::nullopt;
    }
    // On a slow link an acknowledgement is not due for a while: no need to look as often.
    const auto look = std::max<std::chrono::microseconds>(kLook, link.roundTrip / 8);
    return std::min(latest, now + look);
}

} // namespace server
