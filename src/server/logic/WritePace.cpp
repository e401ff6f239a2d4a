/*
 * Tells whether a message may go now or when to ask again, from the last write's end and the bytes
 * still unacknowledged.
 */
#include "WritePace.h"

#include <algorithm>

namespace server {

std::optional<WritePace::Clock::time_point>
WritePace::notBefore(Clock::time_point now, std::optional<Clock::time_point> lastWrite,
                     std::size_t unacknowledged, std::chrono::microseconds roundTrip) const {
    if (!lastWrite) {
        return std::nullopt;
    }
    const Clock::time_point earliest = *lastWrite + gap;
    if (now < earliest) {
        return earliest;
    }
    if (unacknowledged == 0 || roundTrip >= ackWait) {
        return std::nullopt;
    }
    const Clock::time_point latest = *lastWrite + std::max(gap, ackWait);
    if (now >= latest) {
        return std::nullopt;
    }
    // Looks again every kLook, the last step cut short so that the wait ends at latest.
    return std::min(latest, now + kLook);
}

} // namespace server
