// The link to the local game on sQRB: listening on the game port while in a game room, taking
// the game's connection from this machine only, and telling the server when the game comes and
// goes.
#pragma once

#include "Lobby.h"

#include <cstdint>

namespace gamelink {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// sQRB closed, then listening on the game port. Raises when the port cannot be had.
void listenForGame(core::Lobby& lobby);
void sQRB_ConnectionRequest(core::Lobby& lobby, std::int32_t requestID);
// The game closed the link or it failed: the server is told, and in the game room the lobby
// listens again.
void sQRB_CloseSck(core::Lobby& lobby);
void sQRB_Error(core::Lobby& lobby, net::ErrorEventArgs& args);
void sQRB_DataArrival(core::Lobby& lobby, std::int32_t bytesTotal);
// The game is gone though its link did not say so (it never connected, or stopped reading): the
// same as its closing the link.
void gameGone(core::Lobby& lobby);

} // namespace gamelink
