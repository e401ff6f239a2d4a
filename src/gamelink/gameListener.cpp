#include "gameListener.h"

#include "MessageCatalogue.h"
#include "mainMenu.h"
#include "noDelay.h"
#include "relayLink.h"

namespace gamelink {

namespace {

// A notice that cannot go out (the server link is closed) is dropped.
void notifyServer(core::Lobby& lobby, const std::string& notice) {
    try {
        if (lobby.sMaster) {
            lobby.sMaster->SendData(net::Variant(notice));
        }
    } catch (const net::SocketError&) {
    }
}

// The game is over for this player: the server takes it out of the game, the others go on, and
// the user is back at the menu.
void backToMenu(core::Lobby& lobby) {
    notifyServer(lobby, messages::leaveBytes(messages::leaveGame));
    // A send that met a broken link has shown the server choice by now.
    if (lobby.currentState != core::state::inGame) {
        return;
    }
    lobby.currentState = core::state::mainMenu;
    lobby.framesMayFollow = true;
    core::drawMainMenu(lobby);
}

void gameLeft(core::Lobby& lobby) {
    if (!lobby.sQRB) {
        return;
    }
    lobby.sQRB->CloseSck();
    notifyServer(lobby, messages::gameClosed());
    if (lobby.currentState == core::state::gameRoom) {
        try {
            listenForGame(lobby);
        } catch (const net::SocketError&) {
            // The port is taken: the link stays closed and the room goes on without it.
        }
    } else if (lobby.currentState == core::state::inGame) {
        backToMenu(lobby);
    }
}

} // namespace

void listenForGame(core::Lobby& lobby) {
    if (!lobby.sQRB) {
        return;
    }
    lobby.sQRB->CloseSck();
    lobby.sQRB->SetLocalPort(lobby.constants.localGamePort);
    lobby.sQRB->Listen();
}

void sQRB_ConnectionRequest(core::Lobby& lobby, std::int32_t requestID) {
    if (!lobby.sQRB) {
        return;
    }
    // Only the game on this machine may connect; a request not taken is closed by the socket.
    if (lobby.sQRB->RemoteHostIP() != kLoopbackAddress) {
        return;
    }
    // No listener while connected, so a second game is refused.
    lobby.sQRB->CloseSck();
    lobby.sQRB->Accept(requestID);
    core::setNoDelay(*lobby.sQRB);
    notifyServer(lobby, messages::gameConnected());
}

void sQRB_CloseSck(core::Lobby& lobby) {
    gameLeft(lobby);
}

void sQRB_Error(core::Lobby& lobby, net::ErrorEventArgs& /*args*/) {
    gameLeft(lobby);
}

void sQRB_DataArrival(core::Lobby& lobby, std::int32_t /*bytesTotal*/) {
    relayUp(lobby);
}

void gameGone(core::Lobby& lobby) {
    gameLeft(lobby);
}

} // namespace gamelink
