// The game room (client state 10): rosters, readiness and the start.
#pragma once

#include "Lobby.h"

#include <string>

namespace protocol {

inline constexpr const char* kEveryoneReadyText = "Everyone is ready! Start the game";
inline constexpr const char* kGetReadyText =
    "To get ready Please start QRB; Click Network Game; Press OK;";

// The start notice of the catalogue: what the local game waits for before it plays.
std::string gameStartNotice();

void gameRoomMessage(core::Lobby& lobby, const std::string& message);

} // namespace protocol
