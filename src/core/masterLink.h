// sMaster's connection-opened and error handlers.
#pragma once

#include "Lobby.h"

#include <string>

namespace core {

inline constexpr const char* kConnectFailedText =
    "Failed to connect. Please try again later. (Retrying in 10 seconds)";

void sMaster_Connect(Lobby& lobby);
// A failed attempt (state 0) shows the failure and starts the retry timer; during the probes
// (state 2) the sockets are only closed; in every other state the link is lost and handled as
// the server's close is.
void sMaster_Error(Lobby& lobby, net::ErrorEventArgs& args);
// sMaster.Connect to host on the server port; an attempt refused before it starts takes the
// error path, as a failed connection does.
void connectOrFail(Lobby& lobby, const std::string& host);

} // namespace core
