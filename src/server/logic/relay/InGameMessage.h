// What a message from a player whose game runs does, wherever the game is relayed: the units go
// to the game, leaving or quitting the local game takes the player out, bytes no client sends
// close the connection, and the lobby's requests mean nothing until the player is back.
#pragma once

#include "logic/wire/ClientMessage.h"
#include "logic/wire/Outbox.h"

#include <optional>
#include <string>

namespace server {

// Where running games are played: the rooms without relay threads, a relay thread with them.
class InGameTarget {
public:
    virtual ~InGameTarget() = default;
    // One relay unit, as the player sent it (00 carried as FF).
    virtual void relayUp(SessionId player, const std::string& unit) = 0;
    virtual void leaveGame(SessionId player) = 0;
};

// Why the connection closes, or nothing.
std::optional<std::string> dispatchInGame(InGameTarget& target, SessionId player,
                                          const ClientMessage& m);

} // namespace server
