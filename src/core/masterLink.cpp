#include "masterLink.h"

#include "MessageCatalogue.h"
#include "closeBothSockets.h"
#include "noDelay.h"
#include "serverChoice.h"

#include <string>

namespace core {

void sMaster_Connect(Lobby& lobby) {
    const std::int32_t stateAtConnect = lobby.currentState;
    try {
        if (stateAtConnect == state::connecting) {
            // The state changes before anything else may run.
            lobby.currentState = state::versionCheck;
            if (lobby.sMaster) {
                setNoDelay(*lobby.sMaster);
            }
            lobby.window.processEventsOnce();
            if (lobby.sMaster) {
                const Constants& c = lobby.constants;
                lobby.sMaster->SendData(net::Variant(
                    messages::versionHello(c.versionMajor, c.versionMinor, c.versionRevision)));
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
    const std::int32_t s = lobby.currentState;
    if (s != state::connecting && s != state::serverList) {
        // A broken link (reset, timed out) is as lost to the user as a closed one: closing
        // silently would leave a screen whose requests go nowhere.
        sMaster_CloseSck(lobby);
        return;
    }
    closeBothSockets(lobby);
    if (s != state::connecting) {
        return; // a probe: it runs into its time limit
    }
    lobby.frame.drawScreen(0, lobby);
    lobby.frame.addLabel(0, kConnectFailedText, -1, 154, true);
    lobby.window.setTimer1Enabled(true);
}

void connectOrFail(Lobby& lobby, const std::string& host) {
    if (!lobby.sMaster) {
        return; // unloaded
    }
    try {
        lobby.sMaster->Connect(net::Variant(host),
                               net::Variant(static_cast<std::int32_t>(lobby.constants.serverPort)));
    } catch (const net::SocketError& e) {
        // An attempt that fails before it starts (no socket could be made, say) is a failed
        // attempt like any other: the user sees the failure and a retry follows.
        net::ErrorEventArgs args;
        args.Number = static_cast<std::int16_t>(e.number());
        args.Description = e.description();
        args.sCode = e.number();
        args.Source = e.source();
        sMaster_Error(lobby, args);
    }
}

void sMaster_CloseSck(Lobby& lobby) {
    if (lobby.window.running(Nesting::latencyProbe)) {
        // A probed server that closes at once has still answered; nobody was disconnected.
        if (lobby.sMaster) {
            lobby.sMaster->CloseSck();
        }
        return;
    }
    closeBothSockets(lobby);
    lobby.frame.disableAll();
    lobby.window.processEventsOnce();
    lobby.window.messageBox(kDisconnectedText);
    lobby.frame.setCurrentScreen(1);
    buildServerList(lobby);
}

} // namespace core
