// SIGTERM lets the running games end before the server exits, and refuses everything new.
#include "RunningGame.h"
#include "Service.h"

#include "LoopbackSockets.h"
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

#include <csignal>

namespace servicetest {
namespace {

using support::LobbyClient;
// The game closes (08), then the client leaves the running game.
const std::string kLeaveGame("\x08\xFE\xFF\xFF\xFF", 5);

TEST(Drain, RunningGameRelaysToItsEndThenTheServerExits) {
    Service service;
    ASSERT_TRUE(service.start());
    support::RunningGame game(service.port(), "drain");
    ASSERT_TRUE(game.started());
    // Already there when the drain begins: one greeted, one logged in at the menu.
    LobbyClient greeted(service.port());
    ASSERT_TRUE(greeted.greet());
    LobbyClient atMenu(service.port());
    ASSERT_TRUE(atMenu.logIn("drainmenu"));

    service.server().signal(SIGTERM);
    // Waited for so that everything below happens during the drain and not just ahead of it.
    ASSERT_TRUE(service.logged("draining"));

    EXPECT_FALSE(support::connectLoopback(service.port()).valid()) << "a new connection got in";
    // A client already connected can still create an account. The login that follows uses that
    // account's right password, so its refusal comes from the drain.
    greeted.send(messages::accountRequest("drainlate", "pw1"));
    EXPECT_TRUE(greeted.readPast(messages::accountReply(true)));
    greeted.send(messages::loginRequest("drainlate", "pw1"));
    EXPECT_TRUE(greeted.readPast(messages::loginReply(false)));
    atMenu.send(messages::createGameRequest("late", 2));
    EXPECT_TRUE(atMenu.readPast(messages::failReply()));

    // The bytes change with each round, 0x10 and 0x50 up to 0x14 and 0x54, so an answer left from
    // an earlier round does not pass for a new one.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(game.relay(static_cast<char>(0x10 + i), static_cast<char>(0x50 + i)));
    }
    EXPECT_FALSE(service.server().waitExit(300)) << "exited while the game was running";
    // Both players have to leave: the game ends with them, and with it the server's reason to
    // stay.
    game.first.send(kLeaveGame);
    game.second.send(kLeaveGame);
    EXPECT_EQ(service.server().waitExit(5000), 0) << service.server().log();
    EXPECT_TRUE(service.logged("drained", 0));
}

TEST(Drain, SecondSigtermExitsAtOnce) {
    Service service;
    ASSERT_TRUE(service.start());
    support::RunningGame game(service.port(), "twice");
    ASSERT_TRUE(game.started());
    service.server().signal(SIGTERM);
    ASSERT_TRUE(service.logged("draining"));
    // The game still relays after the first signal, so it is the second that ends it.
    ASSERT_TRUE(game.relay());
    service.server().signal(SIGTERM);
    EXPECT_EQ(service.server().waitExit(3000), 0) << service.server().log();
    // This client never left the game; the exiting server closed its connection.
    EXPECT_TRUE(game.first.expectClosed());
}

TEST(Drain, LimitEndsTheWaitForAGameThatGoesOn) {
    Service service;
    ASSERT_TRUE(service.start({"--drain-timeout-s", "1"}));
    support::RunningGame game(service.port(), "limit");
    ASSERT_TRUE(game.started());
    service.server().signal(SIGTERM);
    ASSERT_TRUE(service.logged("waiting up to 1 s"));
    // Half of the 1 s limit: the server must wait that long, not exit at the signal.
    EXPECT_FALSE(service.server().waitExit(500));
    // No player has left and no second signal was sent, so only the limit can end the wait.
    // Reaching it still counts as a normal exit, code 0.
    EXPECT_EQ(service.server().waitExit(3000), 0) << service.server().log();
    EXPECT_TRUE(service.logged("drain limit reached with 1 game(s) still running", 0));
}

} // namespace
} // namespace servicetest
