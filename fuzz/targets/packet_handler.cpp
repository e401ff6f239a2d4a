// The server's messages in every client state, each written by a stand-in server on loopback
// and handled by the program's data-arrival handler when sMaster raises the arrival. The first byte
// chooses the state (low four bits) and a variant of the context (high four bits: slot count, own
// slot, the game's last packet); the rest is one arrival. sMaster and sQRB are real sockets on
// loopback, connected once and again after a handler closed them. Left out: the latency probes of
// the server list (state 2 runs without sMaster, so no host from the input is ever connected to).

#include "Fields.h"
#include "FuzzCheck.h"
#include "LoopbackClient.h"
#include "MessageCatalogue.h"
#include "PacketHandler.h"
#include "SocketError.h"
#include "StreamBytes.h"
#include "gameRoomStates.h"
#include "relayLink.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

namespace reply = messages::reply;

// 4, 5 and 8 are never entered.
constexpr std::array<std::int32_t, 9> kValidStates = {0, 1, 2, 3, 6, 7, 9, 10, 11};

bool validState(std::int32_t s) {
    return std::find(kValidStates.begin(), kValidStates.end(), s) != kValidStates.end();
}

// The screen a client shows in each state.
std::int32_t screenOf(std::int32_t state) {
    switch (state) {
    case 3: return 3;
    case 6: return 6;
    case 7: return 7;
    case 9: return 8;
    case 10: return 9;
    case 11: return 10;
    default: return 1;
    }
}

std::string packetOfLength(std::size_t n) {
    std::string p;
    for (std::size_t i = 1; i <= n; ++i) {
        p += static_cast<char>(i);
    }
    return p;
}

// The game's last packet: none, too short for a compact packet, just long enough, the usual
// 22 bytes, 22 bytes with escapes in it, and a long one.
std::string lastPacketOf(unsigned variant) {
    switch (variant % 6) {
    case 0: return {};
    case 1: return packetOfLength(12);
    case 2: return packetOfLength(13);
    case 3: return packetOfLength(22);
    case 4: {
        std::string p = packetOfLength(22);
        p[4] = messages::kEscapedZero;
        p[13] = '\0';
        return p;
    }
    default: return packetOfLength(40);
    }
}

// Where each state may lead, and what the way there leaves behind.
void checkTransition(const fuzz::LoopbackClient& client, std::int32_t from,
                     const std::string& message) {
    const core::Lobby& lobby = client.lobby;
    const std::int32_t to = lobby.currentState;
    const std::int32_t screen = client.pool.currentScreen();
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    switch (from) {
    case core::state::versionCheck:
        // Only "ok" goes on: to the server list, or to login once a list was received.
        FUZZ_CHECK(to == (message != reply::ok       ? from
                          : lobby.serverListReceived ? core::state::login
                                                     : core::state::serverList));
        FUZZ_CHECK(to != core::state::login || screen == 3);
        break;
    case core::state::login:
        FUZZ_CHECK(to == from || (to == core::state::mainMenu && fields[0] == reply::login &&
                                  fields.size() > 1 && fields[1] == reply::ok && screen == 6));
        break;
    case core::state::mainMenu:
        FUZZ_CHECK(to == from || (fields[0] == reply::ok && (to == core::state::creatingGame ||
                                                             (to == core::state::lobby &&
                                                              screen == 8 && fields.size() > 2))));
        break;
    case core::state::creatingGame:
        FUZZ_CHECK(to == (message == reply::ok ? core::state::gameRoom : from));
        FUZZ_CHECK(to != core::state::gameRoom || (screen == 9 && lobby.mySlot == 1));
        break;
    case core::state::lobby:
        if (message == reply::fail) {
            // The program ends.
            FUZZ_CHECK(client.window.endCalls > 0 && !lobby.sMaster && !lobby.sQRB);
        } else if (messages::isLobbyList(message)) {
            FUZZ_CHECK(to == from && screen == 8);
        } else {
            // Any other text answers the join and opens the room, where the game may connect;
            // a ready flag that is not a number stops it in the lobby state.
            FUZZ_CHECK(screen == 9);
            FUZZ_CHECK(to == from ||
                       (to == core::state::gameRoom && lobby.sQRB->state() == net::sckListening));
        }
        break;
    case core::state::gameRoom:
        FUZZ_CHECK(to == (fields[0] == reply::start ? core::state::inGame : from));
        FUZZ_CHECK(to != core::state::inGame || screen == 10);
        break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: the socket service outlives every socket object only when the objects
    // go before the end of the program, as the window's do.
    static fuzz::LoopbackClient& client = *new fuzz::LoopbackClient;
    if (size == 0) {
        return 0;
    }
    core::Lobby& lobby = client.lobby;
    client.reset();

    const unsigned choice = data[0] & 0x0F;
    const unsigned variant = data[0] >> 4;
    const std::int32_t state = static_cast<std::int32_t>(choice % 12);
    lobby.currentState = state;
    lobby.userName = "ann";
    lobby.password = "secret1";
    lobby.playerCount = static_cast<std::int32_t>(variant % 6);
    lobby.mySlot = static_cast<std::int32_t>(variant % 5);
    lobby.serverListReceived = (variant & 1) != 0;
    lobby.lastGamePacket = lastPacketOf(variant);
    if ((variant & 8) != 0 && lobby.lastGamePacket.size() >= 14) {
        lobby.gamePacketHead = lobby.lastGamePacket.substr(13, 1);
    }
    client.pool.drawScreen(screenOf(state), client.lobby);
    const int screensBefore = client.pool.screensDrawn();
    const std::string title = client.window.title();
    const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (state == core::state::serverList) {
        // Without sMaster: its probes would connect to the hosts of the input.
        std::unique_ptr<net::CEventSocket> held = std::move(lobby.sMaster);
        try {
            protocol::PacketHandler(lobby, message);
        } catch (const messages::FieldError&) {
            // Too few fields or a number that is not one: that message ends, as designed.
        }
        lobby.sMaster = std::move(held);
    } else {
        client.deliverFromServer(message);
    }

    FUZZ_CHECK(lobby.currentState == state || validState(lobby.currentState));
    FUZZ_CHECK(lobby.mySlot >= 0 && lobby.mySlot <= 4);
    if (state == core::state::inGame) {
        FUZZ_CHECK(lobby.currentState == core::state::inGame);
        FUZZ_CHECK(client.window.title() == title ||
                   client.window.title() == gamelink::kOutOfSyncTitle);
        FUZZ_CHECK(client.window.boxes.empty());
    } else {
        FUZZ_CHECK(client.window.title() == title);
    }
    checkTransition(client, state, message);
    if (state == core::state::gameRoom &&
        messages::splitFields(message, messages::fieldSeparator)[0] == reply::start) {
        // The game hears that it may play.
        FUZZ_CHECK(lobby.currentState == core::state::inGame);
        const std::string notice = protocol::gameStartNotice();
        FUZZ_CHECK(support::readExactly(client.gamePeer, notice.size(), 2000, true) == notice);
    }
    if (!validState(state) || state == core::state::connecting) {
        // Nothing is expected in these states, so nothing happens.
        FUZZ_CHECK(lobby.currentState == state);
        FUZZ_CHECK(client.window.boxes.empty());
        FUZZ_CHECK(client.pool.screensDrawn() == screensBefore);
    }
    if (state == core::state::serverList) {
        // No probe answered, so no server is listed and none is chosen.
        for (const core::ServerEntry& e : lobby.servers) {
            FUZZ_CHECK(!e.valid);
        }
        FUZZ_CHECK(client.pool.selectedRow(core::ControlKind::lists, 0) == -1);
    }
    client.afterUnload();
    return 0;
}
