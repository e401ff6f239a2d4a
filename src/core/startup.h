// The window's start-up and shutdown, the routine that (re)connects to the master server, and
// the reconnect timer.
#pragma once

#include "Lobby.h"

#include <functional>

namespace core {

// Pool, first screen, the two socket objects (attachEvents hooks their handlers), then the
// first connection.
void Form_Load(Lobby& lobby, const std::function<void(Lobby&)>& attachEvents);
// Always targets the master server, so a failed game server also leads back to it.
void connectToMaster(Lobby& lobby);
void Timer1_Timer(Lobby& lobby);
// Both close the sockets, release the objects and end the program at once.
void Form_Unload(Lobby& lobby);
void Form_Terminate(Lobby& lobby);

} // namespace core
