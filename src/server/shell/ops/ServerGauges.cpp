/*
 * Fills the sessions' own metrics registry with callbacks rather than values: each looks at the
 * live sessions, connection table or guard counts when it is called. The process's figures are
 * added to the same registry at the end.
 */
#include "shell/ops/ServerGauges.h"

#include "shell/ops/ProcessFigures.h"

namespace server {

void registerServerGauges(ClientProtocol& sessions, const ConnectionTable& table,
                          std::function<std::uint64_t()> acceptFailures) {
    MetricsRegistry& r = sessions.metrics().registry;
    // Takes whatever integer type a source returns and makes it the double a callback gives back;
    // captured by value, as this local is gone when the callbacks run.
    const auto count = [](auto n) { return static_cast<double>(n); };
    r.gauge("lobby_connections", "Client connections open, logged in or not.",
            [&table, count] { return count(table.size()); });
    r.gauge("lobby_players_logged_in", "Players logged in.",
            [&sessions, count] { return count(sessions.loggedInCount()); });
    r.gauge("lobby_rooms_open", "Game rooms waiting for their start.", [&sessions, count] {
        // The room count includes rooms whose game is running: 5 rooms with 2 running leave 3
        // open.
        const GameRooms& rooms = sessions.rooms();
        return count(rooms.roomCount() - rooms.runningGames());
    });
    r.gauge("lobby_games_running", "Games running.",
            [&sessions, count] { return count(sessions.runningGames()); });
    r.gauge("lobby_draining", "1 while the server drains before it stops, else 0.",
            [&sessions] { return sessions.draining() ? 1.0 : 0.0; });
    // The guards keep their own counts, on this loop.
    const GuardCounts& g = sessions.guardCounts();
    // Capturing g by reference binds to the counts inside sessions, not to the local name, so the
    // callback stays valid after this function returns.
    r.counterFrom("lobby_accounts_created_total", "Accounts created.",
                  [&g, count] { return count(g.accountsCreated); });
    r.counterFrom(kLoginRefusals, kLoginRefusalsHelp, "reason", "throttled",
                  [&g, count] { return count(g.loginsHeldBack); });
    r.counterFrom(kAccountRefusals, kAccountRefusalsHelp, "reason", "limit",
                  [&g, count] { return count(g.accountsRefusedByLimit); });
    r.counterFrom("lobby_log_lines_dropped_total",
                  "Log lines left out past a connection's share of the log.",
                  [&g, count] { return count(g.logLinesDropped); });
    // The function is moved into the callback, which owns it from then on; the parameter itself
    // ends with this call.
    r.counterFrom(
        "lobby_accept_failures_total",
        "Connections left unaccepted on the players' port, mostly for want of "
        "descriptors.",
        [acceptFailures = std::move(acceptFailures), count] { return count(acceptFailures()); });
    r.gauge("lobby_build_info", "The server's version, as a label; always 1.", "version",
            LOBBY_VERSION, [] { return 1.0; });
    registerProcessFigures(r);
}

} // namespace server
