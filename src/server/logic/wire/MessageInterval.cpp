/*
 * Keeps recent message gaps in a ring and gives their median on request.
 */
#include "logic/wire/MessageInterval.h"

#include <algorithm>

namespace server {

void MessageInterval::restart() {
    seen_ = 0;
    next_ = 0;
    messages_ = 0;
}

void MessageInterval::queued(Clock::time_point at) {
    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(at - last_);
    // The first message has no predecessor in its phase, so last_ may be stale here.
    if (++messages_ > 2 && gap >= kTogether) {
        gaps_[next_] = gap;
        next_ = (next_ + 1) % kGaps;
        seen_ = std::min(seen_ + 1, kGaps);
    }
    last_ = at;
}

std::chrono::microseconds MessageInterval::usual() const {
    if (seen_ < 2) {
        return std::chrono::microseconds(0);
    }
    std::array<std::chrono::microseconds, kGaps> sorted = gaps_;
    const auto end = sorted.begin() + static_cast<std::ptrdiff_t>(seen_);
    // Gaps of 10, 20, 30 and 40 ms give index 2, so 30 ms.
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(seen_ / 2);
    std::nth_element(sorted.begin(), middle, end);
    return *middle;
}

} // namespace server
