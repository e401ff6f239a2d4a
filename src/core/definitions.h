// The program-wide variables, with their initial values. Every handler reads and writes them
// directly through the shared context.
#pragma once

#include "ClientState.h"
#include "Constants.h"
#include "ServerEntry.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct Definitions {
    std::int32_t currentState = state::connecting;
    std::string serverListText;
    std::array<ServerEntry, kServerTableSize> servers{};
    bool serverListReceived = false;
    std::int32_t chosenServer = 0;
    std::string userName;
    std::string password;
    std::string gameName;
    std::int32_t playerCount = 0;
    std::vector<std::string> gameList;
    std::string lastRoster;
    std::int32_t mySlot = 0;
    std::string lastGamePacket;
    std::string gamePacketHead;
    // Back at the menu from a running game: frames the server sent before it heard of the leave
    // may still come, and are no reply. Until the user's next request.
    bool framesMayFollow = false;
};

} // namespace core
