// standin-game: plays the local game against the lobby client on 127.0.0.1.
#include "StandinGame.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: standin-game [--port N] [--slot 1..4] [--frames N] [--interval-ms N]\n"
    "                    [--players LIST] [--slack N] [--before N] [--connect-timeout-ms N]\n"
    "                    [--idle-timeout-ms N] [--notice-timeout-ms N]\n"
    "Connects to 127.0.0.1:PORT (default 12345) as the game does, waits for the start notice,\n"
    "sends a 22-byte packet every interval (default 16 ms) for N frames (default 600) and checks\n"
    "every packet the lobby hands back. LIST names the slots in the game, e.g. \"1,2\".\n";

// Pairs an option's spelling with a pointer to the int member it sets, so one lookup and one
// assignment serve the whole table.
struct IntOption {
    std::string_view name;
    int standin::Options::*field;
};

// Holds int members only; --port and --players have other types and get their own branches in
// main.
constexpr IntOption kIntOptions[] = {
    {"--slot", &standin::Options::slot},
    {"--frames", &standin::Options::frames},
    {"--interval-ms", &standin::Options::intervalMs},
    {"--slack", &standin::Options::slack},
    {"--before", &standin::Options::before},
    {"--connect-timeout-ms", &standin::Options::connectTimeoutMs},
    {"--idle-timeout-ms", &standin::Options::idleTimeoutMs},
    {"--notice-timeout-ms", &standin::Options::noticeTimeoutMs},
};

// Accepts text only when the number fills it: "16" passes, while "16ms" stops at the "m", leaving
// ptr short of end. Empty text, a leading space or plus sign, and a number too big for int fail
// too, leaving value unchanged.
bool parseInt(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Splits at commas, so "1,2" yields 1 then 2, while an empty piece as in "1,,2" fails in parseInt.
// Slot range and duplicates are not checked here, and a failure can leave players partly filled.
bool parsePlayers(std::string_view text, std::vector<int>& players) {
    players.clear();
    while (!text.empty()) {
        auto comma = text.find(',');
        int slot = 0;
        if (!parseInt(text.substr(0, comma), slot)) {
            return false;
        }
        players.push_back(slot);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
        // A trailing comma, as in "1,", must fail here; otherwise the loop would end normally and
        // accept the list.
        if (text.empty()) {
            return false;
        }
    }
    return !players.empty();
}

} // namespace

int main(int argc, char** argv) {
    standin::Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        std::string_view value;
        // Both "--slot=2" and "--slot 2" work; the second form consumes the next argument whatever
        // it looks like, even another option.
        if (auto eq = arg.find('='); eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::cerr << "standin-game: " << arg << " needs a value\n" << kUsage;
            return 2;
        }
        int standin::Options::*field = nullptr;
        for (const auto& [name, member] : kIntOptions) {
            if (arg == name) {
                field = member;
            }
        }
        bool ok = true;
        int n = 0;
        if (arg == "--players") {
            ok = parsePlayers(value, o.players);
        } else if (arg == "--port") {
            // Parsing into an int first lets the range test see 70000, which a direct cast to 16
            // bits would turn into 4464.
            ok = parseInt(value, n) && n > 0 && n <= std::numeric_limits<std::uint16_t>::max();
            o.port = static_cast<std::uint16_t>(n);
        } else if (field != nullptr) {
            // Any int passes at this point, negatives included; only the syntax is checked.
            ok = parseInt(value, o.*field);
        } else {
            std::cerr << "standin-game: unknown option " << arg << '\n' << kUsage;
            return 2;
        }
        if (!ok) {
            std::cerr << "standin-game: bad value for " << arg << ": " << value << '\n';
            return 2;
        }
    }
    return standin::runStandinGame(o, std::cout, std::cerr);
}
