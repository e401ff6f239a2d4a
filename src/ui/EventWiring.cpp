/*
 * Points the master socket's connect and error callbacks at the core handlers; the lobby must
 * outlive them.
 */
#include "EventWiring.h"

#include "masterLink.h"

namespace ui {

void attachEvents(core::Lobby& lobby) {
    net::CEventSocket& sMaster = *lobby.sMaster;
    sMaster.onConnect = [&lobby] { core::sMaster_Connect(lobby); };
    sMaster.onError = [&lobby](net::ErrorEventArgs& args) { core::sMaster_Error(lobby, args); };
}

} // namespace ui
