/*
 * Works out when a login attempt may be checked from two records in records_, the account's and
 * the address's. admit takes the time from allowedAt and counts the attempt in flight under both
 * keys; failed turns it into a failure, abandoned takes it back and succeeded erases both records.
 * The caller has to settle each admitted attempt, since a record with attempts in flight is
 * neither forgotten nor swept.
 */
#include "logic/guards/LoginThrottle.h"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

std::string accountKey(std::string account) {
    // Folding the case gives all spellings of a name one record, so changing capitals wins no
    // extra free failures.
    std::transform(account.begin(), account.end(), account.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "account " + account;
}

std::string addressKey(const std::string& address) {
    return "address " + address;
}

// The wait after a key's nth failure: the attempt after the last free failure already waits.
LoginThrottle::Clock::duration delayAfter(int failures) {
    if (failures < LoginThrottle::kFreeFailures) {
        return LoginThrottle::Clock::duration::zero();
    }
    // With 3 free failures the 5th gives 2 doublings and 4 s; the 9th gives 6 and 64 s, which
    // kMaxDelay cuts to 60 s.
    const int doublings = std::min(failures - LoginThrottle::kFreeFailures, 6);
    return std::min<LoginThrottle::Clock::duration>(LoginThrottle::kFirstDelay * (1 << doublings),
                                                    LoginThrottle::kMaxDelay);
}

} // namespace

LoginThrottle::Clock::time_point LoginThrottle::allowed(const std::string& key,
                                                        Clock::time_point now,
                                                        bool inFlightWithoutFailures) {
    const auto it = records_.find(key);
    if (it == records_.end()) {
        return now;
    }
    const Record& r = it->second;
    if (r.inFlight == 0 && now - r.last > kForget) {
        records_.erase(it);
        return now;
    }
    // next is set only from the third failure on; before that it lies in the past and now
    // prevails.
    auto at = std::max(now, r.failures > 0 ? r.next : now);
    const bool countsInFlight =
        inFlightWithoutFailures ? r.inFlight > 0 : r.failures > 0 && r.inFlight > 1;
    // With 3 failures and 1 attempt in flight, the next one for the account comes delayAfter(4), 2
    // s, after lastSlot.
    if (countsInFlight) {
        // Each attempt under way is taken to fail at its own time.
        at = std::max(at, r.lastSlot + delayAfter(r.failures + r.inFlight));
    }
    return at;
}

void LoginThrottle::fail(const std::string& key, Clock::time_point now) {
    Record& r = records_[key];
    // last is still the time of the previous failure here, because admit moves it only while there
    // are none.
    if (r.failures > 0 && now - r.last > kForget) {
        r.failures = 0;
    }
    // A success may have erased the record while this attempt was under way; the new one then
    // starts with a count of 0.
    if (r.inFlight > 0) {
        --r.inFlight;
    }
    ++r.failures;
    r.last = now;
    if (r.failures >= kFreeFailures) {
        r.next = now + delayAfter(r.failures);
    }
}

LoginThrottle::Clock::time_point LoginThrottle::allowedAt(const std::string& account,
                                                          const std::string& address,
                                                          Clock::time_point now) {
    // One account has one player: attempts for it at once are guesses. Players behind one
    // address log in to their own accounts at once, so there only an address that has failed
    // and has more than one attempt under way (a connection has one at most) counts them.
    return std::max(allowed(accountKey(account), now, true),
                    allowed(addressKey(address), now, false));
}

LoginThrottle::Clock::time_point LoginThrottle::admit(const std::string& account,
                                                      const std::string& address,
                                                      Clock::time_point now) {
    sweep(now);
    // Has to come before the counting below, or the attempt would wait for itself.
    const auto at = allowedAt(account, address, now);
    for (const std::string& key : {accountKey(account), addressKey(address)}) {
        Record& r = records_[key];
        ++r.inFlight;
        // Attempts on one address can get times out of order, as their accounts differ; the latest
        // is kept.
        r.lastSlot = std::max(r.lastSlot, at);
        if (r.failures == 0) {
            r.last = now;
        }
    }
    return at;
}

void LoginThrottle::sweep(Clock::time_point now) {
    if (now < nextSweep_) {
        return;
    }
    nextSweep_ = now + kSweepEvery;
    std::erase_if(records_, [&](const auto& entry) {
        return entry.second.inFlight == 0 && now - entry.second.last > kForget;
    });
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

void LoginThrottle::abandoned(const std::string& account, const std::string& address) {
    for (const std::string& key : {accountKey(account), addressKey(address)}) {
        const auto it = records_.find(key);
        if (it == records_.end() || it->second.inFlight == 0) {
            continue;
        }
        // Failures outlive the attempt; a record with neither failures nor attempts holds nothing
        // back and is dropped.
        if (--it->second.inFlight == 0 && it->second.failures == 0) {
            records_.erase(it);
        }
    }
}

} // namespace server
