// How late a relay thread's frames have been lately: each frame's relay time (its last unit in
// to its last packet written) counted per second in buckets of 100 microseconds, and the time
// under which 99 % of the frames of the last few seconds stayed. What players feel, unlike a
// thread's share of a core, which says nothing of the frames that wait while it is shared.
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

    // A frame whose last packet was written at `at`, relayTime after its last unit came.
    void observe(Clock::time_point at, Clock::duration relayTime);
    // Over the whole seconds of the span before now's: the frames counted, and the upper edge
    // of the bucket that holds their 99th percentile (0 without frames; past the last bucket,
    // that bucket's edge).
    std::uint64_t frames(Clock::time_point now) const;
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
