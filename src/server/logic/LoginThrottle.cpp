/*
 * Slows repeated login failures by keeping one record for the account and one for the address.
 * allowedAt reports the later of the two times and blocks nothing itself; failed counts against
 * both records and succeeded removes both. A record whose last failure is older than kForget
 * counts for nothing.
 */
#include "LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

std::string accountKey(std::string account) {
    std::transform(account.begin(), account.end(), account.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The prefix keeps an account and an address with the same text from sharing a record in the
    // one map.
    return "account " + account;
}

std::string addressKey(const std::string& address) {
    return "address " + address;
}

} // namespace

LoginThrottle::Clock::time_point LoginThrottle::allowed(const std::string& key,
                                                        Clock::time_point now) {
    const auto it = records_.find(key);
    if (it == records_.end()) {
        return now;
    }
    if (now - it->second.last > kForget) {
        records_.erase(it);
        return now;
    }
    return std::max(now, it->second.next);
}

void LoginThrottle::fail(const std::string& key, Clock::time_point now) {
    Record& r = records_[key];
    if (r.failures > 0 && now - r.last > kForget) {
        r = {};
    }
    ++r.failures;
    r.last = now;
    // The attempt after the last free failure already waits.
    if (r.failures >= kFreeFailures) {
        // The failure that reaches kFreeFailures waits kFirstDelay, the next twice that, and so on
        // up to 64 times; the cap of 6 also keeps the shift from overflowing as failures grow.
        const int doublings = std::min(r.failures - kFreeFailures, 6);
        r.next = now + std::min<Clock::duration>(kFirstDelay * (1 << doublings), kMaxDelay);
    }
}

LoginThrottle::Clock::time_point LoginThrottle::allowedAt(const std::string& account,
                                                          const std::string& address,
                                                          Clock::time_point now) {
    return std::max(allowed(accountKey(account), now), allowed(addressKey(address), now));
}

// Drops records nobody asks about again, which allowed would never meet; the full scan runs at
// most once per kSweepEvery.
void LoginThrottle::sweep(Clock::time_point now) {
    if (now < nextSweep_) {
        return;
    }
    nextSweep_ = now + kSweepEvery;
    std::erase_if(records_, [&](const auto& entry) { return now - entry.second.last > kForget; });
}

void LoginThrottle::failed(const std::string& account, const std::string& address,
                           Clock::time_point now) {
    sweep(now);
    fail(accountKey(account), now);
    fail(addressKey(address), now);
}

void LoginThrottle::succeeded(const std::string& account, const std::string& address) {
    records_.erase(accountKey(account));
    records_.erase(addressKey(address));
}

} // namespace server
