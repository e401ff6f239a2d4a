// Changes to something many players watch, sent at most once an interval: the first change
// after a quiet interval goes at once, the ones after it together at the interval's end, so
// that a burst of changes costs a few sends and not one for each.
#pragma once

#include <chrono>
#include <optional>

namespace server {

class UpdateBatch {
public:
    using Clock = std::chrono::steady_clock;

    // 0: every change is sent at once.
    explicit UpdateBatch(std::chrono::milliseconds interval = {}) : interval_(interval) {}

    // A change at now: when to send (now, or later), or nothing when a send is already planned.
    std::optional<Clock::time_point> changed(Clock::time_point now);
    // The send has been made at now.
    void sent(Clock::time_point now);
    // From the next change on; a send already planned keeps its time.
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }

private:
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> lastSent_;
    bool planned_ = false;
};

} // namespace server
