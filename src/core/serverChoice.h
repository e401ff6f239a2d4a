// The server choice: every server of the stored list probed in turn by opening a connection to
// its port, the ones that answered within the ceiling shown with their latency, the fastest
// preselected.
#pragma once

#include "Lobby.h"

#include <cstdint>
#include <string>

namespace core {

// Fills servers from serverListText, draws screen 2, lists the servers that answered and
// selects the fastest. Leaves sMaster closed and, when anything was probed, the state 2. With
// none listed, Timer1 runs: its tick starts over from the master.
void buildServerList(Lobby& lobby);
// Milliseconds the connection to host took to open, or -1 when it did not open within the
// ceiling. Blocks in the window's wait, so other events are handled meanwhile.
std::int32_t probeServer(Lobby& lobby, const std::string& host);
// Index of the valid entry with the lowest latency (the first of equals), or -1.
std::int32_t bestServer(const Lobby& lobby);

} // namespace core
