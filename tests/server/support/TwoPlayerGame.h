// A running game of two over loopback: the creator opens it, the other joins from the lobby,
// both games link, the creator starts.
#pragma once

#include "LobbyClient.h"

namespace servertest {

::testing::AssertionResult startTwoPlayerGame(LobbyClient& creator, const std::string& creatorName,
                                              LobbyClient& joiner, const std::string& joinerName,
                                              const std::string& game);

// One frame: each sends a unit with its slot byte, both receive the packet.
::testing::AssertionResult relayOneFrame(LobbyClient& creator, LobbyClient& joiner);

} // namespace servertest
