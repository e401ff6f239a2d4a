#include "relayLink.h"

#include "relayPackets.h"

#include <utility>

namespace gamelink {

namespace {

// Sets a flag for the length of a scope, back to its old value after.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag), outer_(std::exchange(flag, true)) {}
    ~FlagScope() { flag_ = outer_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool outer_;
};

} // namespace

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
        if (!lobby.badTimeBoxOpen) {
            FlagScope open(lobby.badTimeBoxOpen);
            lobby.window.messageBox(kBadTimeText);
        }
        return;
    }
    const std::string up = relayUpPacket(packet, lobby.mySlot);
    lobby.gamePacketHead = packetHead(packet);
    try {
        if (lobby.sMaster) {
            lobby.sMaster->SendData(net::Variant(up));
        }
    } catch (const net::SocketError&) {
        // No server link: the packet is dropped.
    }
}

void relayDown(core::Lobby& lobby, const std::string& serverMessage) {
    const std::optional<DownPacket> down =
        relayDownPacket(serverMessage, lobby.lastGamePacket, lobby.gamePacketHead);
    if (!down) {
        return;
    }
    if (down->outOfSync) {
        lobby.window.setTitle(kOutOfSyncTitle);
    }
    if (lobby.sQRB) {
        lobby.sQRB->SendData(net::Variant(down->packet));
    }
    // Lets queued game data go up between two server packets. A packet relayed from inside
    // such a pass does not start another one, so a flood cannot nest loops without bound.
    if (!lobby.relayProcessingEvents) {
        FlagScope processing(lobby.relayProcessingEvents);
        lobby.window.processEventsOnce();
    }
}

} // namespace gamelink
