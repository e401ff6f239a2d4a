// Where a connection can be when a fault hits it, and the road there.
#pragma once

#include "LobbyClient.h"

#include <string>

namespace faults {

enum class Phase { beforeVersion, afterVersion, loggedIn, lobby, room, game };

const char* phaseName(Phase phase);

// Takes the player to the phase; the partner plays the other side of a room or a game and is
// only used there. Names start with prefix.
bool reach(Phase phase, support::LobbyClient& player, support::LobbyClient& partner,
           const std::string& prefix);

} // namespace faults
