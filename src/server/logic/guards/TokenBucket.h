// How many changes of one kind a player may make: so many a second on average, a second's
// worth at once, so that one player's bursts cannot take the loop from everyone else.
#pragma once

#include <chrono>

namespace server {

class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;

    // 0: no limit.
    explicit TokenBucket(int perSecond = 0);

    // Takes one change when there is one at now.
    bool take(Clock::time_point now);
    // When the next change will be there (now when there is one).
    Clock::time_point nextAt(Clock::time_point now) const;

private:
    double available(Clock::time_point now) const;

    double perSecond_ = 0;
    double left_ = 0; // changes at last_
    Clock::time_point last_{};
};

} // namespace server
