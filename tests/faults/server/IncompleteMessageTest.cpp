// Peers that hold a connection without finishing what they began: nothing after connecting, or
// a message trickled a byte at a time. They are dropped after the limit; a client that owes
// nothing, sitting in a menu, never is.
#include "MessageCatalogue.h"
#include "Phase.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace faults {
namespace {

using namespace std::chrono_literals;
// Every wait below is a fraction or multiple of this, so changing it rescales them together: 300
// gives pauses of 100 and 150 ms and waits of 600 and 900 ms.
constexpr int kLimitMs = 300;

server::ServerOptions shortLimit() {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.incompleteTimeoutMs = kLimitMs;
    return o;
}

struct Trickle {
    Phase phase;
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    // Needs at least two bytes, since the last one is held back.
    std::string message; // sent a byte at a time
};

const Trickle kTrickles[] = {
    {Phase::beforeVersion, "versionCheck", messages::versionHello(0, 1, 4)},
    {Phase::afterVersion, "login", messages::loginRequest("someone", "secret")},
    {Phase::loggedIn, "gameCreation", messages::createGameRequest("a long game name", 4)},
    {Phase::lobby, "joinText", "J000001"},
    {Phase::room, "leaveGame", std::string("\xFE\xFF\xFF\xFF", 4)},
    {Phase::game, "relayUnit", std::string("\x11\x0B\x0D\x0E", 4)},
};

class TrickleTest : public ::testing::TestWithParam<Trickle> {};

TEST_P(TrickleTest, OneByteAtATimeIsDroppedAfterTheLimit) {
    support::ServerThread lobby(shortLimit());
    support::LobbyClient player(lobby.port()), partner(lobby.port());
    ASSERT_TRUE(reach(GetParam().phase, player, partner, "tr"));
    const auto began = std::chrono::steady_clock::now();
    bool closed = false;
    for (std::size_t i = 0; i + 1 < GetParam().message.size() && !closed; ++i) {
        player.send(GetParam().message.substr(i, 1));
        // The peer closes within a gap once the limit has passed.
        closed = player.expectClosed(kLimitMs);
    }
    EXPECT_TRUE(closed || player.expectClosed(2 * kLimitMs));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(kLimitMs));
    support::LobbyClient next(lobby.port());
    EXPECT_TRUE(next.logIn("next"));
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, TrickleTest, ::testing::ValuesIn(kTrickles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IncompleteMessage, ConnectThenNothingIsDroppedAfterTheLimit) {
    support::ServerThread lobby(shortLimit());
    support::LobbyClient silent(lobby.port());
    EXPECT_FALSE(silent.expectClosed(kLimitMs / 2));
    EXPECT_TRUE(silent.expectClosed(2 * kLimitMs));
}

TEST(IncompleteMessage, AMessageSplitInTwoWithinTheLimitIsTaken) {
    support::ServerThread lobby(shortLimit());
    support::LobbyClient player(lobby.port());
    ASSERT_TRUE(player.greet());
    const std::string account = messages::accountRequest("split", "pw1");
    player.send(account.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLimitMs / 3));
    player.send(account.substr(5));
    EXPECT_TRUE(player.readPast("create,ok"));
}

TEST(IncompleteMessage, IdleClientsWhoOweNothingStay) {
    support::ServerThread lobby(shortLimit());
    support::LobbyClient greeted(lobby.port()), menu(lobby.port()), lobbyWatcher(lobby.port());
    ASSERT_TRUE(greeted.greet());
    ASSERT_TRUE(menu.logIn("menu"));
    ASSERT_TRUE(lobbyWatcher.logIn("watcher") && lobbyWatcher.enterLobby());
    EXPECT_FALSE(greeted.connection().waitClosed(3 * kLimitMs));
    EXPECT_FALSE(menu.connection().waitClosed(0));
    EXPECT_FALSE(lobbyWatcher.connection().waitClosed(0));
    greeted.send(messages::loginRequest("menu", "wrong"));
    EXPECT_TRUE(greeted.readPast("login,fail"));
    EXPECT_TRUE(menu.createGame("still here", 2));
    EXPECT_TRUE(lobbyWatcher.readPast("still here"));
}

} // namespace
} // namespace faults
