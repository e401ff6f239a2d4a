// The replies of client states 6, 7 and 9: the lobby request, the game creation, and the lobby
// with its list refreshes and the answer to a join. Both roads end in the game room, the state
// first and the local game's listener last.
#pragma once

#include "Lobby.h"

#include <string>

namespace protocol {

inline constexpr const char* kLobbyRefusedText = "Failed";
inline constexpr const char* kCreationFailedText =
    "There was an issue processing the game creation request";
inline constexpr const char* kLobbyFailureText = "Unable to join the lobby";

void lobbyReply(core::Lobby& lobby, const std::string& message);
void createGameReply(core::Lobby& lobby, const std::string& message);
void lobbyMessage(core::Lobby& lobby, const std::string& message);

} // namespace protocol
