// Failed logins slow the next attempts down, per account and per address: a few are free, then
// each failure doubles the wait, so that nobody guesses passwords at wire speed. Attempts still
// waiting or being checked count as failures to come (for an address, once it has failed and
// while more than one is under way), so that guesses sent all at once queue up as if sent one
// after the other.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::seconds kMaxDelay{60};
    // A key without failures for this long starts afresh.
    static constexpr std::chrono::minutes kForget{15};

    // When the next attempt for this account from this address may be checked.
    Clock::time_point allowedAt(const std::string& account, const std::string& address,
                                Clock::time_point now);
    // Takes an attempt in: when it may be checked. Until it is settled by failed, succeeded or
    // abandoned it holds later attempts back as a failure would.
    Clock::time_point admit(const std::string& account, const std::string& address,
                            Clock::time_point now);
    void failed(const std::string& account, const std::string& address, Clock::time_point now);
    void succeeded(const std::string& account, const std::string& address);
    // An admitted attempt that was never checked (its connection went first).
    void abandoned(const std::string& account, const std::string& address);
    // Accounts and addresses remembered.
    std::size_t size() const { return records_.size(); }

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

    std::map<std::string, Record> records_;
    Clock::time_point nextSweep_{};
};

} // namespace server
