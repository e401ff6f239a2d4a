#include "Phase.h"

#include "RunningGame.h"

namespace faults {

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::beforeVersion: return "beforeVersion";
    case Phase::afterVersion: return "afterVersion";
    case Phase::loggedIn: return "loggedIn";
    case Phase::lobby: return "lobby";
    case Phase::room: return "room";
    case Phase::game: return "game";
    }
    return "?";
}

bool reach(Phase phase, support::LobbyClient& player, support::LobbyClient& partner,
           const std::string& prefix) {
    switch (phase) {
    case Phase::beforeVersion: return true;
    case Phase::afterVersion: return player.greet();
    case Phase::loggedIn: return player.logIn(prefix + "1");
    case Phase::lobby: return player.logIn(prefix + "1") && player.enterLobby();
    case Phase::room:
        // The partner creates, so that the player's faults cannot close the room by themselves.
        return partner.logIn(prefix + "2") && partner.createGame(prefix + "game", 2) &&
               player.logIn(prefix + "1") && player.enterLobby() &&
               player.joinListedGame(prefix + "game");
    case Phase::game: {
        support::LobbyClient* both[] = {&partner, &player};
        return support::startGame(both, 2, prefix);
    }
    }
    return false;
}

} // namespace faults
