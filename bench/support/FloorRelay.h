// The floor a relay server is measured against: a minimal relay of the lobby server's running
// games (level-triggered epoll, one recv per readiness, one send per packet, nothing allocated
// once it runs), taking the players in the order they connect, four to a game, and answering
// each complete frame with the packet the lobby server sends. One copy runs per core, in a
// forked child pinned to that core, until it is killed.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace bench {

// Forks a copy serving listener's connections, pinned to core; the child's pid, or -1. Call it
// while no other thread runs. The copy dies with the caller.
pid_t startFloorRelay(int listener, std::size_t maxPlayers, int core);

} // namespace bench
