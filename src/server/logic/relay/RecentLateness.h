// How late a relay thread has been lately: its waits (how long data that came waited for the
// loop) counted per second in buckets of 100 microseconds, and the time under which 99 % of the
// waits of the last few seconds stayed. What players feel, unlike a thread's share of a core,
// which says nothing of the units that wait while the core is shared.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace server {

class RecentLateness {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds kBucket{100};

    explicit RecentLateness(std::chrono::seconds span = std::chrono::seconds(3));

    // A wait that ended at `at`.
    void observe(Clock::time_point at, Clock::duration wait);
    // Over the whole seconds of the span before now's: the waits counted, and the upper edge
    // of the bucket that holds their 99th percentile (0 without any; past the last bucket,
    // that bucket's edge).
    std::uint64_t count(Clock::time_point now) const;
    std::chrono::microseconds p99(Clock::time_point now) const;

private:
    static constexpr std::size_t kBuckets = 100; // up to 10 ms; the last holds the rest
    struct Second {
        long long number = -1;
        std::array<std::uint32_t, kBuckets> counts{};
    };
    static long long secondOf(Clock::time_point t);
    // The counts of the span's seconds before now's.
    std::array<std::uint64_t, kBuckets> recent(Clock::time_point now) const;

    std::vector<Second> seconds_; // a ring: the span and the second under way
};

} // namespace server
