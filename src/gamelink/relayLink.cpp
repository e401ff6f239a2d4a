#include "relayLink.h"

#include "gameListener.h"
#include "relayPackets.h"

#include "MessageCatalogue.h"

namespace gamelink {

void relayUp(core::Lobby& lobby) {
    if (!lobby.sQRB) {
        return;
    }
    std::string packet;
    lobby.sQRB->GetData(packet);
    lobby.lastGamePacket = packet;
    if (lobby.currentState != core::state::inGame) {
        // One box at a time: a game that keeps sending while it is open only renews the
        // template, so boxes cannot pile up inside each other.
        lobby.window.messageBoxOnce(core::Nesting::badTimeBox, kBadTimeText);
        return;
    }
    // A busy machine may let the game write two or more whole packets before the link is read:
    // each still goes up as a frame of its own, or the others' games would miss one.
    for (const std::string& one : wholeUnits(packet, kWholePacketLength)) {
        lobby.lastGamePacket = one;
        lobby.gamePacketHead = packetHead(one);
        try {
            if (lobby.sMaster) {
                lobby.sMaster->SendData(net::Variant(relayUpPacket(one, lobby.mySlot)));
            }
        } catch (const net::SocketError&) {
            // No server link: the packet is dropped.
        }
    }
}

void relayDown(core::Lobby& lobby, const std::string& serverMessage) {
    // A frame lost on the way holds back the frames written after it, and its repair brings
    // them all in one read: each is rebuilt and handed down as if it had come alone. The escape
    // keeps lengths, so the arrival is cut as it came.
    for (const std::string& frame : wholeUnits(serverMessage, messages::kFrameLength)) {
        const std::optional<DownPacket> down =
            relayDownPacket(frame, lobby.lastGamePacket, lobby.gamePacketHead);
        if (!down) {
            continue;
        }
        if (down->outOfSync) {
            lobby.window.setTitle(kOutOfSyncTitle);
        }
        if (lobby.sQRB) {
            lobby.sQRB->SendData(net::Variant(down->packet));
            // A game that stopped reading would have the server's packets pile up here for ever.
            if (lobby.sQRB->BytesQueued() > lobby.constants.maxGameQueueBytes) {
                gameGone(lobby);
                return;
            }
        }
    }
    // Lets queued game data go up between two server arrivals (not between the frames of one,
    // which a nested arrival would overtake). A packet relayed from inside such a pass does not
    // start another one, so a flood cannot nest loops without bound.
    lobby.window.processEventsOnceUnlessRunning(core::Nesting::relayPass);
}

} // namespace gamelink
