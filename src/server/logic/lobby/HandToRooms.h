// What a logged-in player's message does in the rooms; messages that belong to the version
// check or the login are left alone.
#pragma once

#include "logic/lobby/GameRooms.h"
#include "logic/wire/ClientMessage.h"

namespace server {

void handToRooms(GameRooms& rooms, SessionId player, const ClientMessage& m);

} // namespace server
