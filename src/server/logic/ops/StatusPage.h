// The host's status page: one self-contained HTML page (inline style and SVG, nothing fetched)
// with the players online, the games running with each player's round trip, and a plot of the
// last hour. It reloads itself. Every name on it is client-chosen, so all text is escaped.
#pragma once

#include "logic/ops/StatusHistory.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct StatusView {
    struct Player {
        std::string name;
        std::optional<double> roundTripMs; // as the kernel measures the player's link
    };
    struct Game {
        int id = 0;
        std::string name;
        std::vector<Player> players;
    };
    std::string serverName;
    std::vector<std::string> online;
    std::vector<Game> running;
    std::size_t openRooms = 0;
    bool draining = false;
};

// Text as HTML: markup characters as entities, each byte above 127 as the Latin-1 character it
// is, control bytes as U+FFFD.
std::string htmlEscaped(std::string_view text);
// Players and games over the history's span, ending at now, as an inline SVG.
std::string historyPlot(const StatusHistory& history, StatusHistory::Clock::time_point now);
std::string statusPage(const StatusView& view, const StatusHistory& history,
                       StatusHistory::Clock::time_point now, int refreshSeconds = 10);

} // namespace server
