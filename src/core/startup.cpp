/*
 * Creates the two sockets, starts the first connection and tears everything down again. Form_Load
 * and Timer1_Timer both end in connectToMaster. The timer is one-shot: a tick switches it off
 * before reconnecting, so another retry needs it enabled again.
 */
#include "startup.h"

#include "closeBothSockets.h"
#include "masterLink.h"

namespace core {

void Form_Load(Lobby& lobby, const std::function<void(Lobby&)>& attachEvents) {
    lobby.window.setTimer1Enabled(false);
    lobby.window.setTimer1Interval(lobby.constants.retryDelayMs);
    lobby.window.onTimer1 = [&lobby] { Timer1_Timer(lobby); };
    lobby.frame.initControls();
    lobby.frame.drawScreen(1, lobby);
    lobby.sMaster = std::make_unique<net::CEventSocket>();
    lobby.sQRB = std::make_unique<net::CEventSocket>();
    // Handlers are attached before the first attempt, since that attempt may already take the
    // error path.
    if (attachEvents) {
        attachEvents(lobby);
    }
    connectToMaster(lobby);
}

void connectToMaster(Lobby& lobby) {
    // Set before connecting, because the error handler chooses its reaction by this state.
    lobby.currentState = state::connecting;
    lobby.serverListReceived = false;
    if (!lobby.sMaster) {
        return; // unloaded
    }
    lobby.sMaster->CloseSck();
    connectOrFail(lobby, lobby.constants.masterHost);
}

void Timer1_Timer(Lobby& lobby) {
    lobby.window.setTimer1Enabled(false);
    if (!lobby.sMaster) {
        return;
    }
    lobby.frame.drawScreen(1, lobby);
    connectToMaster(lobby);
}

void Form_Unload(Lobby& lobby) {
    lobby.window.setTimer1Enabled(false);
    closeBothSockets(lobby);
    // sQRB goes last: the last object stops the socket service.
    lobby.sMaster.reset();
    lobby.sQRB.reset();
    lobby.window.endProgram();
}

void Form_Terminate(Lobby& lobby) {
    Form_Unload(lobby);
}

} // namespace core
