// Each source's share of the log: a burst of lines, then one more every so often. What a client
// can make the server log is then bounded however fast it sends, and what was left out is
// counted and told with the next line that goes through.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace server {

class LogTokenBuckets {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kBurst = 30;
    static constexpr std::chrono::seconds kEvery{2};

    struct Verdict {
        bool log = true;
        // Lines of the source left out since its last logged one, to be told before this one.
        std::uint64_t leftOut = 0;
    };
    // One more line from this source.
    Verdict take(const std::string& source, Clock::time_point now);
    // The source is gone: the lines of it left out since its last logged one.
    std::uint64_t forget(const std::string& source);
    std::size_t size() const { return budgets_.size(); }

private:
    struct Budget {
        int lines = kBurst;
        Clock::time_point since{};
        std::uint64_t leftOut = 0;
    };
    std::map<std::string, Budget> budgets_;
};

} // namespace server
