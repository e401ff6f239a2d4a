// Players online and games running over the last hour, sampled from time to time and kept in
// memory for the status page's plot.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace server {

class StatusHistory {
public:
    using Clock = std::chrono::steady_clock;
    struct Sample {
        Clock::time_point at;
        std::size_t players = 0;
        std::size_t games = 0;
    };

    explicit StatusHistory(Clock::duration span = std::chrono::hours(1)) : span_(span) {}

    // Samples older than the span before this one are forgotten.
    void add(const Sample& s);
    const std::deque<Sample>& samples() const { return samples_; }
    Clock::duration span() const { return span_; }

private:
    Clock::duration span_;
    std::deque<Sample> samples_;
};

} // namespace server
