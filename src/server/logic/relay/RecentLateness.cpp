/*
 * Keeps a ring of per-second histograms: observe counts a wait in the slot of its second, and
 * recent adds up the finished seconds for count and p99. Slots are never cleared by a timer; each
 * carries its second's number, by which old counts are told apart.
 */
#include "logic/relay/RecentLateness.h"

#include <algorithm>

namespace server {

// One slot more than the span, for the second still filling: 3 seconds give 4 slots, and a span
// below 1 counts as 1.
RecentLateness::RecentLateness(std::chrono::seconds span)
    : seconds_(static_cast<std::size_t>(std::max<long long>(1, span.count())) + 1) {}

long long RecentLateness::secondOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

void RecentLateness::observe(Clock::time_point at, Clock::duration wait) {
    const long long number = secondOf(at);
    // In a ring of 4, second 10 lands in slot 2, where second 6 was, so a changed number means the
    // old counts must go first.
    Second& s = seconds_[static_cast<std::size_t>(number) % seconds_.size()];
    if (s.number != number) {
        s.number = number;
        s.counts.fill(0);
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait);
    // A wait of 250 microseconds goes to bucket 2, a negative one to bucket 0.
    const auto bucket = static_cast<std::size_t>(std::max<long long>(0, us / kBucket));
    ++s.counts[std::min(bucket, kBuckets - 1)];
}

std::array<std::uint64_t, RecentLateness::kBuckets>
RecentLateness::recent(Clock::time_point now) const {
    std::array<std::uint64_t, kBuckets> sum{};
    const long long current = secondOf(now);
    const long long span = static_cast<long long>(seconds_.size()) - 1;
    for (const Second& s : seconds_) {
        // At second 10 with a span of 3 this takes 7, 8 and 9; second 10 is still incomplete.
        if (s.number >= current - span && s.number < current) {
            for (std::size_t b = 0; b < kBuckets; ++b) {
                sum[b] += s.counts[b];
            }
        }
    }
    return sum;
}

std::uint64_t RecentLateness::count(Clock::time_point now) const {
    const auto counts = recent(now);
    std::uint64_t n = 0;
    for (const std::uint64_t c : counts) {
        n += c;
    }
    return n;
}

std::chrono::microseconds RecentLateness::p99(Clock::time_point now) const {
    const auto counts = recent(now);
    std::uint64_t total = 0;
    for (const std::uint64_t c : counts) {
        total += c;
    }
    if (total == 0) {
        return std::chrono::microseconds(0);
    }
    // The smallest bucket edge with at least 99 % of the waits at or under it.
    const std::uint64_t needed = (total * 99 + 99) / 100;
    std::uint64_t seen = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        seen += counts[b];
        if (seen >= needed) {
            return kBucket * static_cast<long long>(b + 1);
        }
    }
    return kBucket * static_cast<long long>(kBuckets);
}

} // namespace server
