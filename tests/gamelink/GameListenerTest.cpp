// The listener for the local game over real loopback connections: who may connect, what the
// server hears, and when the lobby listens again.
#include "GameRoom.h"
#include "NoDelay.h"

#include <gtest/gtest.h>

using gamelinktest::GameRoom;

TEST(GameListener, TheGameConnectsAndASecondOneIsNotTaken) {
    GameRoom r;
    EXPECT_EQ(r.linkState(), net::sckListening);
    auto game = r.connectGame();

    auto second = support::TcpConnection::ConnectTo(r.gamePort(), 500);
    if (second.valid()) {
        r.h.window.pumpFor(100);
        EXPECT_TRUE(second.waitClosed(500));
    }
    r.h.window.pumpFor(100);
    EXPECT_EQ(r.linkState(), net::sckConnected);
    EXPECT_EQ(r.srv.recvExactly(1, 100), "");
    EXPECT_TRUE(support::noDelayOn(*r.h.lobby.sQRB));
    EXPECT_TRUE(r.h.window.boxes.empty());

    // The link is still the first game's.
    r.h.lobby.currentState = core::state::inGame;
    r.fromGame(game, gamelinktest::countingPacket());
    EXPECT_EQ(r.srv.recvExactly(4), "\x06\x0B\x0D\x0E");
}

TEST(GameListener, TheGameLeaving) {
    const struct Case {
        const char* name;
        bool reset; // an error on the link instead of an orderly close
        std::int32_t state;
        std::int32_t linkAfter;
    } cases[] = {
        {"closes in the room", false, core::state::gameRoom, net::sckListening},
        {"fails in the room", true, core::state::gameRoom, net::sckListening},
        {"closes in the game", false, core::state::inGame, net::sckClosed},
        {"fails in the game", true, core::state::inGame, net::sckClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRoom r;
        auto game = r.connectGame();
        r.h.lobby.currentState = c.state;

        if (c.reset) {
            game.reset();
        } else {
            game.close();
        }

        ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == c.linkAfter; }));
        EXPECT_EQ(r.srv.recvExactly(1), "\x08");
        EXPECT_TRUE(r.h.window.boxes.empty());
        if (c.linkAfter == net::sckListening) {
            auto again = r.connectGame();
        } else {
            // Out of the running game and back at the menu.
            EXPECT_EQ(r.srv.recvExactly(4), "\xFE\xFF\xFF\xFF");
            EXPECT_EQ(r.h.lobby.currentState, core::state::mainMenu);
            EXPECT_EQ(r.h.frame.currentScreen(), 6);
            r.h.window.pumpFor(50);
            EXPECT_FALSE(support::TcpConnection::ConnectTo(r.gamePort(), 500).valid());
            EXPECT_EQ(r.linkState(), net::sckClosed);
        }
        EXPECT_EQ(r.srv.recvExactly(1, 100), "");
    }
}

TEST(GameListener, ListeningAgainDropsTheGameWithoutTellingTheServer) {
    GameRoom r;
    auto game = r.connectGame();

    gamelink::listenForGame(r.h.lobby);

    EXPECT_EQ(r.linkState(), net::sckListening);
    EXPECT_TRUE(game.waitClosed());
    r.h.window.pumpFor(100);
    EXPECT_EQ(r.srv.recvExactly(1, 100), "");
    auto again = r.connectGame();
}

TEST(GameListener, AConnectionFromAnotherAddressIsClosedAndTheLobbyGoesOnListening) {
    GameRoom r;
    auto foreign = support::TcpConnection::ConnectFrom("127.0.0.2", r.gamePort());
    ASSERT_TRUE(foreign.valid());

    // A few milliseconds per check: the peer's wait rounds a 1 ms timeout down to none.
    EXPECT_TRUE(r.h.window.pumpUntil([&] { return foreign.waitClosed(10); }));
    EXPECT_EQ(r.linkState(), net::sckListening);
    EXPECT_EQ(r.srv.recvExactly(1, 100), "");
    EXPECT_TRUE(r.h.window.boxes.empty());

    auto game = r.connectGame();
}

TEST(GameListener, WithoutTheServerLinkTheNoticesAreDropped) {
    GameRoom r;
    r.h.lobby.sMaster->CloseSck();

    auto game = support::TcpConnection::ConnectTo(r.gamePort());
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckConnected; }));
    game.close();
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckListening; }));

    // In the game a packet that cannot go up is dropped, and the leave is not re-armed.
    auto again = support::TcpConnection::ConnectTo(r.gamePort());
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckConnected; }));
    r.h.lobby.currentState = core::state::inGame;
    r.fromGame(again, gamelinktest::countingPacket());
    EXPECT_EQ(r.h.lobby.lastGamePacket, gamelinktest::countingPacket());
    again.close();
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckClosed; }));

    EXPECT_EQ(r.srv.recvUntilClosed(500), "");
    EXPECT_TRUE(r.h.window.boxes.empty());
    EXPECT_EQ(r.h.window.endCalls, 0);
}

TEST(GameListener, ATakenPortRaisesAndLeavesTheLinkClosed) {
    GameRoom r;
    r.h.lobby.sQRB->CloseSck();
    auto squatter = std::make_unique<support::TcpListener>("127.0.0.1", r.gamePort());

    EXPECT_THROW(gamelink::listenForGame(r.h.lobby), net::SocketError);
    EXPECT_EQ(r.linkState(), net::sckClosed);

    // The game on another port, so that the port stays taken when it leaves.
    r.h.lobby.sQRB->CloseSck();
    r.h.lobby.sQRB->SetLocalPort(0);
    r.h.lobby.sQRB->Listen();
    const auto otherPort = static_cast<std::uint16_t>(r.h.lobby.sQRB->LocalPort());
    auto game = support::TcpConnection::ConnectTo(otherPort);
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckConnected; }));
    EXPECT_EQ(r.srv.recvExactly(1), "\x07");

    game.close();
    ASSERT_TRUE(r.h.window.pumpUntil([&] { return r.linkState() == net::sckClosed; }));
    EXPECT_EQ(r.srv.recvExactly(1), "\x08");
    EXPECT_TRUE(r.h.window.boxes.empty());

    // Once the port is free, the room listens again.
    squatter.reset();
    gamelink::listenForGame(r.h.lobby);
    auto again = r.connectGame();
}
