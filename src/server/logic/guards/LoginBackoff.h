// Failed logins slow the next attempts down, per account and per address: a few are free, then
// each failure doubles the wait, so that nobody guesses passwords at wire speed. Attempts still
// waiting or being checked count as failures to come (for an address, once it has failed and
// while more than one is under way), so that guesses sent all at once queue up as if sent one
// after the other. An address an account's owner has logged in from is remembered for the
// account (a few per account, for a month, for a bounded number of accounts): attempts from it
// are held back by their own failures there and the address's, never by the account's, so that
// whoever guesses at a name cannot keep its owner out.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace server {

class LoginBackoff {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::seconds kMaxDelay{60};
    // A key without failures for this long starts afresh.
    static constexpr std::chrono::minutes kForget{15};
    // Where an account's owner logged in from: how many addresses, for how long, for how many
    // accounts (the least recently used account's go first).
    static constexpr std::size_t kKnownPerAccount = 4;
    static constexpr std::chrono::hours kKnownFor{24 * 30};
    static constexpr std::size_t kKnownAccounts = 20000;

    // When the next attempt for this account from this address may be checked.
    Clock::time_point allowedAt(const std::string& account, const std::string& address,
                                Clock::time_point now);
    // Takes an attempt in: when it may be checked. Until it is settled by failed, succeeded or
    // abandoned it holds later attempts back as a failure would.
    Clock::time_point admit(const std::string& account, const std::string& address,
                            Clock::time_point now);
    void failed(const std::string& account, const std::string& address, Clock::time_point now);
    // Also remembers the address as the account owner's.
    void succeeded(const std::string& account, const std::string& address, Clock::time_point now);
    // An admitted attempt that was never checked (its connection went first).
    void abandoned(const std::string& account, const std::string& address);
    // Accounts and addresses remembered.
    std::size_t size() const { return records_.size(); }
    // Accounts with an owner's address remembered.
    std::size_t knownAccounts() const { return known_.size(); }

    // How often keys already forgotten are swept out, so that names and addresses that fail
    // once and never come back take no memory for good.
    static constexpr std::chrono::minutes kSweepEvery{1};

private:
    struct Record {
        int failures = 0;
        Clock::time_point last{};
        Clock::time_point next{};
        int inFlight = 0;             // admitted, not yet settled
        Clock::time_point lastSlot{}; // when the latest of them may be checked
    };
    Clock::time_point allowed(const std::string& key, Clock::time_point now,
                              bool inFlightWithoutFailures);
    void fail(const std::string& key, Clock::time_point now);
    void sweep(Clock::time_point now);
    bool known(const std::string& account, const std::string& address, Clock::time_point now) const;
    void remember(const std::string& account, const std::string& address, Clock::time_point now);
    // The keys an attempt is counted under: the pair's only where the address is known.
    std::vector<std::string> keys(const std::string& account, const std::string& address,
                                  Clock::time_point now) const;

    std::map<std::string, Record> records_;
    struct Known {
        std::vector<std::pair<std::string, Clock::time_point>> addresses;
        std::list<std::string>::iterator use;
    };
    std::map<std::string, Known> known_; // by account key
    std::list<std::string> knownUse_;    // account keys, the most recently used first
    Clock::time_point nextSweep_{};
};

} // namespace server
