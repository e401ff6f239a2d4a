// A joiner that toggles its game link as fast as it can write: the room's creator, whose link is
// slow, stays connected, the flooder is the one dropped, and a game elsewhere keeps its pace.
#include "LobbyUnderTest.h"
#include "MessageCatalogue.h"
#include "RunningGame.h"
#include "ScriptedPlayer.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

TEST(ReadinessFlood, DropsTheFlooderAndNobodyElse) {
    server::ServerOptions options = LobbyUnderTest::testOptions();
    options.changesPerS = server::ServerOptions{}.changesPerS;
    // The other game on the loop that serves the lobby, as without relay threads.
    options.relayThreads = 0;
    LobbyUnderTest lobby(options);
    RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());
    // A small receive buffer: what the server sends the creator waits in the server's queue.
    ScriptedPlayer creator(lobby.port(), 4096), flooder(lobby.port());
    ASSERT_TRUE(creator.logIn("rfcreator"));
    ASSERT_TRUE(creator.createGame("rfgame", 2));
    ASSERT_TRUE(flooder.logIn("rfjoiner"));
    ASSERT_TRUE(flooder.enterLobby());
    ASSERT_TRUE(flooder.joinListedGame("rfgame"));

    std::string toggles;
    for (int i = 0; i < 20000; ++i) {
        toggles += messages::gameConnected() + messages::gameClosed();
    }
    flooder.send(toggles);
    EXPECT_TRUE(game.relays(100));
    EXPECT_LT(game.slowest(), std::chrono::milliseconds(20));
    EXPECT_TRUE(flooder.expectClosed());

    // The creator is still there, alone in its room once the flooder has gone.
    (void)creator.takeArrived();
    creator.send(messages::gameConnected());
    EXPECT_TRUE(creator.expect(messages::roster({{true, "rfcreator", true}})));
    EXPECT_TRUE(lobby.running());
}

} // namespace
} // namespace faults
