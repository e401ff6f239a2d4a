// How many announcements one address may make: a bucket per address that fills at a steady
// rate up to a burst, so that a game server's own announcements always pass and a flood from
// one address is refused before it costs a check or a slot.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace server {

class AnnounceTokenBuckets {
public:
    using Clock = std::chrono::steady_clock;

    // perMinute announcements a minute, up to perMinute in a burst.
    explicit AnnounceTokenBuckets(int perMinute) : perMinute_(perMinute) {}

    // Takes one announcement from address's bucket, or returns false when it is empty.
    bool take(const std::string& address, Clock::time_point now);
    std::size_t addresses() const { return fullAt_.size(); }

private:
    // Each address's bucket as the time at which it will be full again: an announcement moves
    // it one interval on, and one that would move it past a burst from now is refused.
    Clock::duration interval() const;
    int perMinute_;
    std::map<std::string, Clock::time_point> fullAt_;
    Clock::time_point nextSweep_{};
};

} // namespace server
