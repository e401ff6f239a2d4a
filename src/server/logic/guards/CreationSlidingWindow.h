// How many accounts one address may make in an hour: without a limit, one host fills the
// accounts with thousands of names in a minute. Creations under way count, so that requests
// sent all at once cannot pass it together.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace server {

class CreationSlidingWindow {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::hours kWindow{1};

    // perWindow: creations an address may make within the window; 0: no limit.
    explicit CreationSlidingWindow(int perWindow = 0) : perWindow_(perWindow) {}
    void setPerWindow(int perWindow) { perWindow_ = perWindow; }

    // Takes a creation from this address in, or false when the address has had its allowance
    // within the window.
    bool admit(const std::string& address, Clock::time_point now);
    // An admitted creation that made no account gives its place back.
    void undo(const std::string& address);
    // Addresses remembered.
    std::size_t size() const { return made_.size(); }

private:
    void sweep(Clock::time_point now);

    int perWindow_;
    std::map<std::string, std::deque<Clock::time_point>> made_;
    Clock::time_point nextSweep_{};
};

} // namespace server
