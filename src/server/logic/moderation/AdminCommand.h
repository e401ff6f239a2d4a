// A moderator's command as it comes over the admin socket, one line of words:
//   list | kick NAME | ban NAME [DURATION] | unban NAME
//   ban-address ADDRESS DURATION | unban-address ADDRESS
// DURATION is a number with s, m, h or d, or "forever".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace server {

struct AdminCommand {
    enum class Verb { list, kick, ban, unban, banAddress, unbanAddress };
    Verb verb = Verb::list;
    std::string target; // a name as typed, or a canonical address
    // Seconds the ban lasts; empty: until lifted.
    std::optional<std::int64_t> seconds;
};

// The command, or why the words make none.
std::variant<AdminCommand, std::string> parseAdminCommand(const std::vector<std::string>& words);
// Seconds in "90s", "15m", "2h", "7d"; empty for "forever" and for anything else, with ok false.
std::optional<std::int64_t> parseDuration(const std::string& text, bool& ok);
// The words of one line, split at spaces and tabs.
std::vector<std::string> splitWords(const std::string& line);

} // namespace server
