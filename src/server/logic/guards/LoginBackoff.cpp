/*
 * Keeps a failure record per key and works out from it when a login attempt may be checked. admit
 * asks allowedAt for the time, then counts the attempt in flight under each of keys(); failed,
 * succeeded or abandoned must follow to settle it, since a record with attempts in flight is
 * neither forgotten nor swept. succeeded also fills known_, which decides whether allowedAt looks
 * at the account's record or at the pair's. known_ and knownUse_ have to change together, as each
 * entry holds its place in the list.
 */
#include "logic/guards/LoginBackoff.h"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

std::string accountKey(std::string account) {
    // Names that differ only in case share one record. The unsigned char matters because
    // std::tolower is undefined for negative values.
    std::transform(account.begin(), account.end(), account.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "account " + account;
}

std::string addressKey(const std::string& address) {
    return "address " + address;
}

std::string pairKey(const std::string& account, const std::string& address) {
    return accountKey(account) + " from " + address;
}

// The wait after a key's nth failure: the attempt after the last free failure already waits.
LoginBackoff::Clock::duration delayAfter(int failures) {
    if (failures < LoginBackoff::kFreeFailures) {
        return LoginBackoff::Clock::duration::zero();
    }
    // The 3rd failure gives 1 s, the 4th 2 s, the 8th 32 s; from the 9th on, 64 s is cut to 60 s.
    // The limit of 6 also keeps the shift from overflowing.
    const int doublings = std::min(failures - LoginBackoff::kFreeFailures, 6);
    return std::min<LoginBackoff::Clock::duration>(LoginBackoff::kFirstDelay * (1 << doublings),
                                                   LoginBackoff::kMaxDelay);
}

} // namespace

LoginBackoff::Clock::time_point LoginBackoff::allowed(const std::string& key, Clock::time_point now,
                                                      bool inFlightWithoutFailures) {
    const auto it = records_.find(key);
    if (it == records_.end()) {
        return now;
    }
    const Record& r = it->second;
    // While attempts are under way the record stays however old it is, so that settling them finds
    // their count.
    if (r.inFlight == 0 && now - r.last > kForget) {
        records_.erase(it);
        return now;
    }
    auto at = std::max(now, r.failures > 0 ? r.next : now);
    const bool countsInFlight =
        inFlightWithoutFailures ? r.inFlight > 0 : r.failures > 0 && r.inFlight > 1;
    // Six attempts at once for a fresh account are given 0, 0, 0, 1, 3 and 7 s: the fourth sees
    // three in flight and adds delayAfter(3), the next ones build on lastSlot.
    if (countsInFlight) {
        // Each attempt under way is taken to fail at its own time.
        at = std::max(at, r.lastSlot + delayAfter(r.failures + r.inFlight));
    }
    return at;
}

void LoginBackoff::fail(const std::string& key, Clock::time_point now) {
    Record& r = records_[key];
    // admit leaves last alone once there are failures, so this measures from the previous failure
    // and not from the attempt now settled.
    if (r.failures > 0 && now - r.last > kForget) {
        r.failures = 0;
    }
    // The count can be 0 for a pair that became known only after this attempt was admitted.
    if (r.inFlight > 0) {
        --r.inFlight;
    }
    ++r.failures;
    r.last = now;
    if (r.failures >= kFreeFailures) {
        r.next = now + delayAfter(r.failures);
    }
}

bool LoginBackoff::known(const std::string& account, const std::string& address,
                         Clock::time_point now) const {
    const auto it = known_.find(accountKey(account));
    if (it == known_.end()) {
        return false;
    }
    // An address past kKnownFor no longer counts, even while it is still stored; remember clears
    // it out at the account's next success.
    return std::any_of(
        it->second.addresses.begin(), it->second.addresses.end(),
        [&](const auto& a) { return a.first == address && now - a.second < kKnownFor; });
}

void LoginBackoff::remember(const std::string& account, const std::string& address,
                            Clock::time_point now) {
    const std::string key = accountKey(account);
    auto it = known_.find(key);
    if (it == known_.end()) {
        if (known_.size() >= kKnownAccounts) {
            // The map entry goes first, because its key is read from the list node that is popped
            // next.
            known_.erase(knownUse_.back());
            knownUse_.pop_back();
        }
        knownUse_.push_front(key);
        it = known_.emplace(key, Known{{}, knownUse_.begin()}).first;
    } else {
        // splice moves the node without invalidating the iterator kept in use, so no search of the
        // list is needed.
        knownUse_.splice(knownUse_.begin(), knownUse_, it->second.use);
    }
    auto& addresses = it->second.addresses;
    // The same address is taken out before it is added again, so a repeated login renews its time
    // instead of using a second place.
    std::erase_if(addresses,
                  [&](const auto& a) { return a.first == address || now - a.second >= kKnownFor; });
    if (addresses.size() >= kKnownPerAccount) {
        addresses.erase(
            std::min_element(addresses.begin(), addresses.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    addresses.emplace_back(address, now);
}

std::vector<std::string> LoginBackoff::keys(const std::string& account, const std::string& address,
                                            Clock::time_point now) const {
    // Worked out anew at each call, not stored with the attempt, so settling may see a different
    // set of keys than admit did.
    std::vector<std::string> k = {accountKey(account), addressKey(address)};
    // Also once forgotten, while attempts counted under it are unsettled.
    if (known(account, address, now) || records_.count(pairKey(account, address)) > 0) {
        k.push_back(pairKey(account, address));
    }
    return k;
}

LoginBackoff::Clock::time_point LoginBackoff::allowedAt(const std::string& account,
                                                        const std::string& address,
                                                        Clock::time_point now) {
    // One account has one player: attempts for it at once are guesses. Players behind one
    // address log in to their own accounts at once, so there only an address that has failed
    // and has more than one attempt under way (a connection has one at most) counts them.
    // From an address its owner used, the account's own count is the pair's.
    const auto forAccount =
        known(account, address, now) ? pairKey(account, address) : accountKey(account);
    return std::max(allowed(forAccount, now, true), allowed(addressKey(address), now, false));
}

LoginBackoff::Clock::time_point
LoginBackoff::admit(const std::string& account, const std::string& address, Clock::time_point now) {
    sweep(now);
    // Asked before the attempt is counted below; otherwise it would be held back by itself.
    const auto at = allowedAt(account, address, now);
    for (const std::string& key : keys(account, address, now)) {
        Record& r = records_[key];
        ++r.inFlight;
        r.lastSlot = std::max(r.lastSlot, at);
        // Without failures, kForget runs from the latest admission; with them, from the last
        // failure.
        if (r.failures == 0) {
            r.last = now;
        }
    }
    return at;
}

void LoginBackoff::sweep(Clock::time_point now) {
    // admit and failed both call this, but the walk over the whole map runs at most once per
    // kSweepEvery.
    if (now < nextSweep_) {
        return;
    }
    nextSweep_ = now + kSweepEvery;
    std::erase_if(records_, [&](const auto& entry) {
        return entry.second.inFlight == 0 && now - entry.second.last > kForget;
    });
}

void LoginBackoff::failed(const std::string& account, const std::string& address,
                          Clock::time_point now) {
    sweep(now);
    for (const std::string& key : keys(account, address, now)) {
        fail(key, now);
    }
}

void LoginBackoff::succeeded(const std::string& account, const std::string& address,
                             Clock::time_point now) {
    for (const std::string& key : keys(account, address, now)) {
        const auto it = records_.find(key);
        if (it == records_.end()) {
            continue;
        }
        // Guesses still under way for the account go on counting: the owner's success buys
        // whoever sent them no fresh start.
        if (key == accountKey(account) && it->second.inFlight > 1) {
            --it->second.inFlight;
            continue;
        }
        records_.erase(it);
    }
    remember(account, address, now);
}

void LoginBackoff::abandoned(const std::string& account, const std::string& address) {
    for (const std::string& key : keys(account, address, Clock::now())) {
        const auto it = records_.find(key);
        // A success from the same address may have erased the record in the meantime.
        if (it == records_.end() || it->second.inFlight == 0) {
            continue;
        }
        // A record with failures stays, so dropping the connection before the check does not wipe
        // them out.
        if (--it->second.inFlight == 0 && it->second.failures == 0) {
            records_.erase(it);
        }
    }
}

} // namespace server
