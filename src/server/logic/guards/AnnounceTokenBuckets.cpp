#include "logic/guards/AnnounceTokenBuckets.h"

#include <algorithm>

namespace server {

AnnounceTokenBuckets::Clock::duration AnnounceTokenBuckets::interval() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(1)) / perMinute_;
}

bool AnnounceTokenBuckets::take(const std::string& address, Clock::time_point now) {
    // Full buckets are the same as none: swept out now and then so that addresses that came
    // once take no memory for good.
    if (now >= nextSweep_) {
        std::erase_if(fullAt_, [now](const auto& entry) { return entry.second <= now; });
        nextSweep_ = now + std::chrono::minutes(1);
    }
    Clock::time_point& full = fullAt_.try_emplace(address, now).first->second;
    const Clock::time_point from = std::max(full, now);
    if (from + interval() - now > interval() * perMinute_) {
        return false;
    }
    full = from + interval();
    return true;
}

} // namespace server
