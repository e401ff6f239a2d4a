// sMaster's connection-opened, error and close handlers.
#pragma once

#include "Lobby.h"

#include <string>

namespace core {

inline constexpr const char* kConnectFailedText =
    "Failed to connect. Please try again later. (Retrying in 10 seconds)";
inline constexpr const char* kDisconnectedText = "You have been disconnected!";

void sMaster_Connect(Lobby& lobby);
// A failed attempt (state 0) shows the failure and starts the retry timer; during the probes
// (state 2) the sockets are only closed; in every other state the link is lost and handled as
// the server's close is.
void sMaster_Error(Lobby& lobby, net::ErrorEventArgs& args);
// The server closed the link: both sockets closed, the screen disabled, the user told, and the
// server choice rebuilt from fresh probes.
void sMaster_CloseSck(Lobby& lobby);
// sMaster.Connect to host on the server port; an attempt refused before it starts takes the
// error path, as a failed connection does.
void connectOrFail(Lobby& lobby, const std::string& host);

} // namespace core
