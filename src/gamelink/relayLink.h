// The relay on the sockets: each game packet goes up at once, each server frame in the game
// comes down at once; no buffering and no timer.
#pragma once

#include "Lobby.h"

#include <string>

namespace gamelink {

inline constexpr const char* kBadTimeText = "QRB sent a packet at a bad time";
inline constexpr const char* kOutOfSyncTitle = "out of sync!";

// Reads the game's packet from sQRB and, in the game, sends its compact form on sMaster.
void relayUp(core::Lobby& lobby);
// One server arrival in the game, rebuilt for the game and sent on sQRB: frame by frame when it
// holds whole frames.
void relayDown(core::Lobby& lobby, const std::string& serverMessage);

} // namespace gamelink
