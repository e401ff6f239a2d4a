// A joiner that toggles its game link as fast as it can write: the room's creator, whose link is
// slow, stays connected, since it is sent only the newest roster and readiness. With the change
// limit the flooder is the one dropped and a game elsewhere keeps its pace; without it, the
// game only goes on.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

struct Limit {
    const char* name;
    int changesPerS;
    bool flooderDropped;
};

class ReadinessFlood : public ::testing::TestWithParam<Limit> {};

TEST_P(ReadinessFlood, CostsNobodyButTheFlooder) {
    server::ServerOptions options = support::ServerThread::faultOptions();
    options.changesPerS = GetParam().changesPerS;
    // The other game on the loop that serves the lobby, as without relay threads.
    options.relayThreads = 0;
    // A quarter of the default: the creator's queue passes it with the readiness changes of a
    // few thousand toggles unless they are coalesced.
    options.maxQueuedBytes = 64 * 1024;
    support::ServerThread lobby(options);
    support::RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());
    // A small receive buffer: what the server sends the creator waits in the server's queue.
    support::LobbyClient creator(lobby.port(), 4096), flooder(lobby.port());
    ASSERT_TRUE(creator.logIn("rfcreator"));
    ASSERT_TRUE(creator.createGame("rfgame", 2));
    // Linked, so that each of the joiner's toggles changes whether everyone is ready.
    creator.send(messages::gameConnected());
    ASSERT_TRUE(creator.readPast(messages::roster({{true, "rfcreator", true}})));
    ASSERT_TRUE(flooder.logIn("rfjoiner"));
    ASSERT_TRUE(flooder.enterLobby());
    ASSERT_TRUE(flooder.joinListedGame("rfgame"));

    std::string toggles;
    for (int i = 0; i < 20000; ++i) {
        toggles += messages::gameConnected() + messages::gameClosed();
    }
    flooder.send(toggles);
    EXPECT_TRUE(game.relays(100));
    if (GetParam().flooderDropped) {
        EXPECT_LT(game.slowest(), std::chrono::milliseconds(20));
        EXPECT_TRUE(flooder.expectClosed());
    } else {
        // The last toggle leaves the joiner not ready, and that is where the creator ends.
        flooder.send(messages::gameConnected());
        EXPECT_TRUE(creator.readPast(std::string(messages::reply::allReady), 10000));
        flooder.connection().close();
    }

    // The creator is still there, alone in its room once the flooder has gone.
    (void)creator.takeArrived();
    creator.send(messages::gameClosed());
    EXPECT_TRUE(creator.readPast(messages::roster({{true, "rfcreator", false}})));
    EXPECT_TRUE(lobby.running());
}

const Limit kLimits[] = {
    {"withTheChangeLimit", server::ServerOptions{}.changesPerS, true},
    {"withoutAnyLimit", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, ReadinessFlood, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace faults
