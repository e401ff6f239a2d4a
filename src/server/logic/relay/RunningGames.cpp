/*
 * Finds a room's game and passes the call on; units and departures for a room without a game do
 * nothing. A game whose last player has left stays in the map until it is ended, cleared or
 * replaced, so endIfOver has to be asked after a departure.
 */
#include "logic/relay/RunningGames.h"

namespace server {

void RunningGames::start(int room, const std::array<SessionId, kSlots>& bySlot, int reference) {
    // emplace would keep a game already under this room, so that one goes first.
    games_.erase(room);
    RunningGame& game = games_
                            .emplace(std::piecewise_construct, std::forward_as_tuple(room),
                                     std::forward_as_tuple(room, bySlot, reference, outbox_))
                            .first->second;
    game.now = now;
    game.figures = figures;
}

void RunningGames::relayUp(int room, SessionId player, const std::string& unit) {
    if (const auto game = games_.find(room); game != games_.end()) {
        game->second.relayUp(player, unit);
    }
}

void RunningGames::leave(int room, SessionId player) {
    if (const auto game = games_.find(room); game != games_.end()) {
        game->second.leave(player);
    }
}

bool RunningGames::endIfOver(int room) {
    const auto game = games_.find(room);
    if (game == games_.end() || !game->second.over()) {
        return false;
    }
    games_.erase(game);
    return true;
}

void RunningGames::checkStalls(std::chrono::milliseconds limit) {
    if (games_.empty()) {
        return;
    }
    const auto at = now();
    for (auto& [room, game] : games_) {
        // checkStall stands first in the condition, so that games go on even when no log is set.
        if (game.checkStall(at, limit) && log) {
            log("game " + std::to_string(room) + " goes on without a player who fell silent");
        }
    }
}

} // namespace server
