/*
 * Groups the waiting connections by address, noting each group's count and lowest id, then picks
 * the largest group's oldest.
 */
#include "logic/guards/RoomForNewcomers.h"

#include <map>

namespace server {

std::optional<SessionId> roomForNewcomer(const std::vector<NotLoggedIn>& waiting) {
    struct Held {
        std::size_t count = 0;
        SessionId oldest = 0;
    };
    std::map<std::string, Held> byAddress;
    for (const NotLoggedIn& n : waiting) {
        Held& h = byAddress[n.address];
        if (h.count++ == 0 || n.id < h.oldest) {
            h.oldest = n.id;
        }
    }
    std::optional<SessionId> chosen;
    std::size_t most = 0;
    for (const auto& [address, h] : byAddress) {
        // On equal counts the older connection goes. Counts start at 1 and most at 0, so chosen is
        // set before it is read.
        if (h.count > most || (h.count == most && h.oldest < *chosen)) {
            most = h.count;
            chosen = h.oldest;
        }
    }
    return chosen;
}

} // namespace server
