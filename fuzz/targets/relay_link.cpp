// The relay on its sockets, both ways at once: the stand-in game and the stand-in server take
// turns writing to the lobby over loopback, as the input says. Each game packet must leave the
// lobby as exactly its compact form (in the game) or not at all (before it, with the bad-time
// box); each server arrival in the game must reach the game as exactly its rebuilt packets. The
// bytes cross two socket objects on the way, so every byte value must survive them.
// Input: byte 0 chooses the state (none, game room, in game) and the own slot; then records of
// a source byte (bit 0: the server, else the game), a length and that many bytes.

#include "FuzzCheck.h"
#include "LoopbackClient.h"
#include "MessageCatalogue.h"
#include "StreamBytes.h"
#include "gameRoomStates.h"
#include "relayLink.h"
#include "relayPackets.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int kWaitMs = 2000;
constexpr std::array<std::int32_t, 3> kStates = {core::state::connecting, core::state::gameRoom,
                                                 core::state::inGame};

void fromGame(fuzz::LoopbackClient& c, const std::string& packet) {
    core::Lobby& lobby = c.lobby;
    const bool inGame = lobby.currentState == core::state::inGame;
    const std::size_t boxes = c.window.boxes.size();
    const std::string head = lobby.gamePacketHead;
    c.deliverFromGame(packet);
    if (!inGame) {
        FUZZ_CHECK(lobby.lastGamePacket == packet);
        FUZZ_CHECK(c.window.boxes.size() == boxes + 1);
        FUZZ_CHECK(c.window.boxes.back().text == gamelink::kBadTimeText);
        FUZZ_CHECK(lobby.gamePacketHead == head);
        FUZZ_CHECK(support::readAvailable(c.masterPeer).empty());
        return;
    }
    FUZZ_CHECK(c.window.boxes.size() == boxes);
    // Whole packets read together go up one by one; any other arrival is one packet.
    const std::size_t whole = gamelink::kWholePacketLength;
    const bool several = packet.size() > whole && packet.size() % whole == 0;
    const std::size_t count = several ? packet.size() / whole : 1;
    const std::size_t length = several ? whole : packet.size();
    std::string up;
    for (std::size_t i = 0; i < count; ++i) {
        up += gamelink::relayUpPacket(packet.substr(i * length, length), lobby.mySlot);
    }
    const std::string last = packet.substr(packet.size() - length);
    FUZZ_CHECK(lobby.lastGamePacket == last);
    FUZZ_CHECK(lobby.gamePacketHead == gamelink::packetHead(last));
    FUZZ_CHECK(support::readExactly(c.masterPeer, up.size(), kWaitMs, true) == up);
    FUZZ_CHECK(support::readAvailable(c.masterPeer).empty());
}

void fromServer(fuzz::LoopbackClient& c, const std::string& message) {
    core::Lobby& lobby = c.lobby;
    const std::int32_t state = lobby.currentState;
    const std::string title = c.window.title();
    // Whole frames read together come down one by one, each rebuilt as if it had come alone.
    std::string rebuilt;
    bool outOfSync = false;
    for (const std::string& frame : gamelink::wholeUnits(message, messages::kFrameLength)) {
        const auto down =
            gamelink::relayDownPacket(frame, lobby.lastGamePacket, lobby.gamePacketHead);
        if (down) {
            rebuilt += down->packet;
            outOfSync = outOfSync || down->outOfSync;
        }
    }
    c.deliverFromServer(message);
    std::string expected;
    if (state == core::state::inGame) {
        expected = rebuilt;
        FUZZ_CHECK(c.window.title() == (outOfSync ? gamelink::kOutOfSyncTitle : title));
    } else if (state == core::state::gameRoom && lobby.currentState == core::state::inGame) {
        expected = protocol::gameStartNotice();
    }
    FUZZ_CHECK(support::readExactly(c.gamePeer, expected.size(), kWaitMs, true) == expected);
    FUZZ_CHECK(support::readAvailable(c.gamePeer).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: the socket service must outlive its objects.
    static fuzz::LoopbackClient& client = *new fuzz::LoopbackClient;
    if (size == 0) {
        return 0;
    }
    client.reset();
    core::Lobby& lobby = client.lobby;
    lobby.currentState = kStates[(data[0] & 0x0F) % kStates.size()];
    lobby.mySlot = static_cast<std::int32_t>((data[0] >> 4) % 5);
    lobby.playerCount = 4;
    lobby.userName = "ann";

    std::size_t at = 1;
    while (at + 2 <= size) {
        const bool server = (data[at] & 1) != 0;
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::string bytes(reinterpret_cast<const char*>(data) + at + 2, length);
        at += 2 + length;
        if (server) {
            fromServer(client, bytes);
        } else if (!bytes.empty()) {
            fromGame(client, bytes);
        }
    }
    return 0;
}
