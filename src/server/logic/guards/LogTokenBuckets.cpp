/*
 * Keeps a line allowance per source, refilled from the time passed when take is called, and a
 * count of refused lines that leaves with the next granted line or through forget.
 */
#include "logic/guards/LogTokenBuckets.h"

#include <algorithm>
#include <utility>

namespace server {

LogTokenBuckets::Verdict LogTokenBuckets::take(const std::string& source, Clock::time_point now) {
    const auto [it, fresh] = budgets_.try_emplace(source);
    Budget& b = it->second;
    if (fresh) {
        b.since = now;
    }
    const auto refills = (now - b.since) / kEvery;
    if (refills > 0) {
        b.lines = static_cast<int>(std::min<decltype(refills)>(kBurst, b.lines + refills));
        // A full bucket starts its clock anew; otherwise the unfinished period is kept: after 5 s,
        // 2 lines come back and since moves by 4 s.
        b.since = b.lines == kBurst ? now : b.since + refills * kEvery;
    }
    if (b.lines == 0) {
        ++b.leftOut;
        return {false, 0};
    }
    --b.lines;
    return {true, std::exchange(b.leftOut, 0)};
}

std::uint64_t LogTokenBuckets::forget(const std::string& source) {
    const auto it = budgets_.find(source);
    if (it == budgets_.end()) {
        return 0;
    }
    const std::uint64_t leftOut = it->second.leftOut;
    budgets_.erase(it);
    return leftOut;
}

} // namespace server
