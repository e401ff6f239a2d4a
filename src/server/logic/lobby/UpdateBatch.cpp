/*
 * Decides when a burst of changes is sent; sent() must follow each send, since until then
 * changed() returns nothing for a planned one.
 */
#include "logic/lobby/UpdateBatch.h"

namespace server {

std::optional<UpdateBatch::Clock::time_point> UpdateBatch::changed(Clock::time_point now) {
    if (planned_) {
        return std::nullopt;
    }
    if (interval_.count() <= 0 || !lastSent_ || now >= *lastSent_ + interval_) {
        return now;
    }
    planned_ = true;
    return *lastSent_ + interval_;
}

void UpdateBatch::sent(Clock::time_point now) {
    lastSent_ = now;
    planned_ = false;
}

} // namespace server
