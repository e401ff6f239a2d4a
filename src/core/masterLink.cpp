#include "masterLink.h"

#include "MessageCatalogue.h"

#include <string>

namespace core {

void sMaster_Connect(Lobby& lobby) {
    const std::int32_t stateAtConnect = lobby.currentState;
    try {
        if (stateAtConnect == state::connecting) {
            // The state changes before anything else may run.
            lobby.currentState = state::versionCheck;
            lobby.window.processEventsOnce();
            if (lobby.sMaster) {
                const Constants& c = lobby.constants;
                lobby.sMaster->SendData(net::Variant(
                    protocol::versionHello(c.versionMajor, c.versionMinor, c.versionRevision)));
            }
        } else if (stateAtConnect == state::serverList) {
            // A latency probe: the tick of the connection is its measurement.
            lobby.window.processEventsOnce();
            if (lobby.sMaster) {
                lobby.sMaster->setTag(std::to_string(lobby.window.tickCount()));
                lobby.sMaster->CloseSck();
            }
            lobby.window.processEventsOnce();
        }
    } catch (const net::SocketError&) {
        // The connection went away while pending events ran: the step is abandoned, and the
        // error or close that came with it has been handled on its own.
    }
}

void sMaster_Error(Lobby& lobby, net::ErrorEventArgs&) {
    if (lobby.sMaster) {
        lobby.sMaster->CloseSck();
    }
    if (lobby.sQRB) {
        lobby.sQRB->CloseSck();
    }
    if (lobby.currentState != state::connecting) {
        return;
    }
    lobby.frame.drawScreen(0);
    lobby.frame.addLabel(0, kConnectFailedText, -1, 154, true);
    lobby.window.setTimer1Enabled(true);
}

} // namespace core
