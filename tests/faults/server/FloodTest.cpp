// Ten thousand messages as fast as a client can write them, in each phase: the server stays up,
// its memory stays bounded (the flooder is dropped when its replies pile up), and a game
// elsewhere on the server keeps its pace.
#include "MessageCatalogue.h"
#include "Phase.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

namespace faults {
namespace {

constexpr int kMessages = 10000;

struct Flood {
    Phase phase;
    const char* name;
    std::string message;
};

const Flood kFloods[] = {
    {Phase::beforeVersion, "versionChecks", messages::versionHello(0, 1, 4)},
    {Phase::afterVersion, "serverLists", messages::serverListRequest()},
    {Phase::afterVersion, "failedLogins", messages::loginRequest("nobody", "wrong")},
    {Phase::loggedIn, "lobbyInAndOut", messages::lobbyRequest() + std::string(4, '\xFF')},
    {Phase::loggedIn, "badGames", messages::createGameRequest("g", 9)},
    {Phase::lobby, "unknownJoins", "J999999"},
    {Phase::room, "gameLinkToggles", messages::gameConnected() + messages::gameClosed()},
    {Phase::game, "relayUnits", std::string("\x11\x0B\x0D\x0E", 4)},
};

class FloodTest : public ::testing::TestWithParam<Flood> {};

TEST_P(FloodTest, LeavesTheOthersServed) {
    support::ServerThread lobby(support::ServerThread::faultOptions());
    support::RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());
    support::LobbyClient flooder(lobby.port()), partner(lobby.port());
    ASSERT_TRUE(reach(GetParam().phase, flooder, partner, "fl"));

    std::string burst;
    for (int i = 0; i < kMessages; ++i) {
        burst += GetParam().message;
    }
    try {
        flooder.send(burst);
    } catch (const std::exception&) {
        // dropped on the way
    }
    EXPECT_TRUE(game.relays(10));
    EXPECT_LT(game.slowest(), std::chrono::milliseconds(500));
    EXPECT_TRUE(lobby.running());
    // From an address of its own: one the flooder's failed logins have throttled waits, as it
    // should, for as long as they went on.
    support::LobbyClient newcomer(lobby.port(), "127.0.0.2");
    EXPECT_TRUE(newcomer.logIn("late"));
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, FloodTest, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace faults
