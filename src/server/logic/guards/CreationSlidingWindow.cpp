/*
 * Limits creations per address by keeping the times of admitted ones, oldest first; admit drops
 * those a full window old and counts the rest.
 */
#include "logic/guards/CreationSlidingWindow.h"

#include <iterator>

namespace server {

namespace {

// How often addresses without a creation in the window are swept out.
constexpr std::chrono::minutes kSweepEvery{1};

} // namespace

void CreationSlidingWindow::sweep(Clock::time_point now) {
    if (now < nextSweep_) {
        return;
    }
    nextSweep_ = now + kSweepEvery;
    // back() needs a time to be there: admit never leaves a deque empty, and undo erases one it
    // empties.
    std::erase_if(made_, [&](const auto& entry) { return now - entry.second.back() >= kWindow; });
}

bool CreationSlidingWindow::admit(const std::string& address, Clock::time_point now) {
    if (perWindow_ <= 0) {
        return true;
    }
    sweep(now);
    std::deque<Clock::time_point>& times = made_[address];
    while (!times.empty() && now - times.front() >= kWindow) {
        times.pop_front();
    }
    // A refused attempt is not recorded, so trying again does not lengthen the wait.
    if (static_cast<int>(times.size()) >= perWindow_) {
        return false;
    }
    times.push_back(now);
    return true;
}

void CreationSlidingWindow::undo(const std::string& address) {
    const auto it = made_.find(address);
    if (it == made_.end()) {
        return;
    }
    it->second.pop_back();
    if (it->second.empty()) {
        made_.erase(it);
    }
}

} // namespace server
