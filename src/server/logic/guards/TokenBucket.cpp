/*
 * Holds a fractional balance, brought up to date from the time passed since last_ and capped at
 * one second's worth.
 */
#include "logic/guards/TokenBucket.h"

#include <algorithm>

namespace server {

TokenBucket::TokenBucket(int perSecond)
    : perSecond_(std::max(perSecond, 0)), left_(perSecond_), last_(Clock::now()) {}

double TokenBucket::available(Clock::time_point now) const {
    const double since = std::chrono::duration<double>(now - last_).count();
    return std::min(perSecond_, left_ + std::max(since, 0.0) * perSecond_);
}

bool TokenBucket::take(Clock::time_point now) {
    if (perSecond_ <= 0) {
        return true;
    }
    left_ = available(now);
    // last_ never goes back, so no stretch of time is credited twice.
    last_ = std::max(now, last_);
    if (left_ < 1) {
        return false;
    }
    left_ -= 1;
    return true;
}

TokenBucket::Clock::time_point TokenBucket::nextAt(Clock::time_point now) const {
    const double left = available(now);
    if (perSecond_ <= 0 || left >= 1) {
        return now;
    }
    // At 5 a second with 0.4 left, the wait is 0.6 / 5 = 0.12 s, rounded up so as not to fall
    // short.
    const auto wait = std::chrono::duration<double>((1 - left) / perSecond_);
    return now + std::chrono::ceil<Clock::duration>(wait);
}

} // namespace server
