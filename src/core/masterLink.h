// sMaster's connection-opened and error handlers.
#pragma once

#include "Lobby.h"

namespace core {

inline constexpr const char* kConnectFailedText =
    "Failed to connect. Please try again later. (Retrying in 10 seconds)";

void sMaster_Connect(Lobby& lobby);
void sMaster_Error(Lobby& lobby, net::ErrorEventArgs& args);

} // namespace core
