/*
 * Builds the status page's data from the sessions' overview, then looks up a round trip for each
 * player of each running game.
 */
#include "shell/ops/ServerStatus.h"

namespace server {

StatusView serverStatus(const std::string& serverName, const ClientProtocol& sessions,
                        const ConnectionTable& table, const RelayThreads* relays) {
    const GameRooms::Overview o = sessions.rooms().overview();
    StatusView v;
    v.serverName = serverName;
    v.online = o.online;
    v.openRooms = o.openRooms;
    v.draining = sessions.draining();
    // Fetched once for all games; without relay threads the map is empty and those lookups find
    // nothing.
    const auto away =
        relays ? relays->roundTrips() : std::map<SessionId, std::chrono::microseconds>{};
    for (const auto& g : o.running) {
        StatusView::Game game{g.id, g.name, {}};
        for (const auto& [id, name] : g.players) {
            std::chrono::microseconds rtt{0};
            // A connection held by this loop goes first, the relay threads' figure second.
            if (const auto c = table.find(id)) {
                rtt = c->roundTrip();
            } else if (const auto a = away.find(id); a != away.end()) {
                rtt = a->second;
            }
            // Zero means not measured and becomes no value; 1500 microseconds become 1.5
            // milliseconds.
            game.players.push_back(
                {name, rtt.count() > 0
                           ? std::optional<double>(static_cast<double>(rtt.count()) / 1000)
                           : std::nullopt});
        }
        v.running.push_back(std::move(game));
    }
    return v;
}

} // namespace server
