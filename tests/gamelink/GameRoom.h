// A client greeted by a fake server and waiting in a game room as player 2, with the game's
// listener armed, and a stand-in game that can connect to it. The counters tell when a
// notification has been handled, so that each message arrives in its own notification.
#pragma once

#include "LobbyHarness.h"
#include "PacketHandler.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "gameListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gamelinktest {

// A 22-byte game packet whose bytes equal their positions.
inline std::string countingPacket() {
    std::string p;
    for (int i = 1; i <= 22; ++i) {
        p += static_cast<char>(i);
    }
    return p;
}

struct GameRoom {
    support::TcpListener server;
    support::LobbyHarness h{support::testConstants(server.port())};
    support::TcpConnection srv;
    int serverMessages = 0;
    std::size_t serverBytes = 0;
    int gamePackets = 0;
    // Nesting of server-message handlers, one inside another's pass of pending events.
    int depth = 0;
    int maxDepth = 0;

    GameRoom() {
        srv = h.loadAndGreet(server);
        h.lobby.sMaster->onDataArrival = [this](std::int32_t n) {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            serverBytes += static_cast<std::size_t>(n);
            protocol::sMaster_DataArrival(h.lobby, n);
            --depth;
            ++serverMessages;
        };
        h.lobby.sQRB->onDataArrival = [this](std::int32_t n) {
            gamelink::sQRB_DataArrival(h.lobby, n);
            ++gamePackets;
        };
        h.lobby.currentState = core::state::gameRoom;
        h.lobby.mySlot = 2;
        gamelink::listenForGame(h.lobby);
    }

    std::uint16_t gamePort() const { return h.lobby.constants.localGamePort; }
    std::int32_t linkState() const { return h.lobby.sQRB->state(); }

    // The game connects; the server hears 07.
    support::TcpConnection connectGame() {
        auto game = support::TcpConnection::ConnectTo(gamePort());
        EXPECT_TRUE(game.valid());
        EXPECT_TRUE(h.window.pumpUntil([&] { return linkState() == net::sckConnected; }));
        EXPECT_EQ(srv.recvExactly(1), "\x07");
        return game;
    }

    void fromServer(const std::string& message) {
        const int before = serverMessages;
        srv.sendAll(message);
        ASSERT_TRUE(h.window.pumpUntil([&] { return serverMessages > before; }));
    }

    void fromGame(support::TcpConnection& game, const std::string& packet) {
        const int before = gamePackets;
        game.sendAll(packet);
        ASSERT_TRUE(h.window.pumpUntil([&] { return gamePackets > before; }));
    }
};

} // namespace gamelinktest
