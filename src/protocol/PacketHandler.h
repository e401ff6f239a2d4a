// Receiving from the server: each data arrival is one message, routed by the client state.
#pragma once

#include "Lobby.h"

#include <cstdint>
#include <string>

namespace protocol {

// Reads everything sMaster holds as one message and hands it on. A failure while reading or
// handling ends that message only: what was done stays done and nothing is shown.
void sMaster_DataArrival(core::Lobby& lobby, std::int32_t bytesTotal);
void PacketHandler(core::Lobby& lobby, const std::string& message);

} // namespace protocol
