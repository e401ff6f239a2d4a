// A running game over loopback: relayed frames through real sockets, relay units however the
// stream cuts them, the game leaving, and the pace between two messages to one client.
#include "RunningGame.h"
#include "ServerFixture.h"

namespace servertest {
namespace {

using RelayOverLoopback = ServerFixture;

TEST_F(RelayOverLoopback, OneFrameOfBothPlayersReachesBothAsOneSevenBytePacket) {
    auto anna = player("anna");
    auto ben = player("ben");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    anna->send("\x05\x0B\xFF\x0E");
    EXPECT_TRUE(anna->expectSilence(50)) << "the frame waits for ben";
    ben->send("\x06\x0B\xFF\x0E");
    for (auto* c : {anna.get(), ben.get()}) {
        EXPECT_TRUE(c->expect("\x05\x06\xFF\xFF\x0B\xFF\x01"));
        EXPECT_TRUE(c->expectSilence(50));
    }
}

TEST_F(RelayOverLoopback, UnitsAreCutInFoursHoweverTheStreamCarriesThem) {
    auto anna = player("anna");
    auto ben = player("ben");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    // Two of anna's frames in one write; ben's split across writes at odd places.
    anna->send("\x05\x0B\x0D\x0E\x15\x1B\x1D\x1E");
    ben->send("\x06\x0B");
    EXPECT_TRUE(ben->expectSilence(50));
    ben->send("\x0D\x0E\x16");
    EXPECT_TRUE(ben->expect("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    ben->send("\x1B\x1D\x1E");
    EXPECT_TRUE(ben->expect("\x15\x16\xFF\xFF\x1B\x1D\x01"));
    EXPECT_TRUE(
        anna->expect(std::string("\x05\x06\xFF\xFF\x0B\x0D\x01") + "\x15\x16\xFF\xFF\x1B\x1D\x01"));
}

TEST_F(RelayOverLoopback, APlayerWhoseGameLeavesIsOutAndTheOtherGoesOnAlone) {
    auto anna = player("anna");
    auto ben = player("ben");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    anna->send("\x05\x0B\x0D\x0E");
    ben->send(kGameClosed);
    EXPECT_TRUE(anna->expect("\x05\xFF\xFF\xFF\x0B\x0D\x01"));
    anna->send("\x05\x0C\x0D\x0E");
    EXPECT_TRUE(anna->expect("\x05\xFF\xFF\xFF\x0C\x0D\x01"));
    EXPECT_TRUE(ben->expectSilence(50));
    // Ben is back at the main menu: what he sends are requests again.
    ben->send(kLobby);
    EXPECT_TRUE(ben->expect("ok,1,"));
}

TEST_F(RelayOverLoopback, APlayerWhoLeavesTheGameWithItsLastUnitIsOutAndTheOtherGoesOn) {
    auto anna = player("anna");
    auto ben = player("ben");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    anna->send("\x05\x0B\x0D\x0E");
    // The last unit, the game's leave and the player's, merged into one arrival.
    ben->send("\x06\x0B\x0D\x0E" + kGameClosed + kLeaveGame);
    EXPECT_TRUE(anna->expect("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    EXPECT_TRUE(ben->expect("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    anna->send("\x05\x0C\x0D\x0E");
    EXPECT_TRUE(anna->expect("\x05\xFF\xFF\xFF\x0C\x0D\x01"));
    EXPECT_TRUE(ben->expectSilence(50));
    ben->send(kLobby);
    EXPECT_TRUE(ben->expect("ok,1,"));
}

TEST_F(RelayOverLoopback, AGameThatLeavesWithItsLastUnitTakesItsPlayerOutAtOnce) {
    auto anna = player("anna");
    auto ben = player("ben");
    ASSERT_TRUE(support::startLoggedIn({anna.get(), ben.get()}, "Duel"));
    anna->send("\x05\x0B\x0D\x0E");
    // The last unit and the game's leave merged into one arrival, nothing after them.
    ben->send("\x06\x0B\x0D\x0E" + kGameClosed);
    EXPECT_TRUE(anna->expect("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    anna->send("\x05\x0C\x0D\x0E");
    // Well before the limit for an incomplete message, which would also log ben out.
    EXPECT_TRUE(anna->expect("\x05\xFF\xFF\xFF\x0C\x0D\x01", 1000));
    EXPECT_TRUE(ben->expect("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    EXPECT_TRUE(ben->expectSilence(50));
    ben->send(kLobby);
    EXPECT_TRUE(ben->expect("ok,1,"));
}

// A pace long enough to tell apart from scheduling noise.
class PacedServer : public ServerFixture {
protected:
    static constexpr int kPaceMs = 60;
    PacedServer() : ServerFixture(kPaceMs) {}
};

// The client reads each arrival as one message: two messages to one client never share a
// write and are at least the pace apart, in the room and in the game.
TEST_F(PacedServer, EachMessageArrivesOnItsOwnAtLeastThePaceAfterThePrevious) {
    const auto apart = [](const std::vector<LobbyClient::Arrival>& a, std::size_t i) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(a[i].at - a[i - 1].at).count();
    };
    // A little less than the pace: the server measures from the end of the write.
    constexpr int kLeast = kPaceMs - 15;

    auto anna = player("anna");
    ASSERT_TRUE(openLinkedRoom(*anna, "Duel", 2, "ok,1:anna:1,"));
    auto ben = player("ben");
    ASSERT_TRUE(joinFromLobby(*ben, "Duel.", {"Duel.anna.1.2"}));
    ASSERT_TRUE(anna->expect("ok,1:anna:1,1:ben:0,"));
    ASSERT_TRUE(ben->expect("ok,1:anna:1,1:ben:0,"));
    ben->send(kGameConnected);
    const std::string roster = "ok,1:anna:1,1:ben:1,";
    const auto room = anna->arrivals(roster.size() + 8);
    ASSERT_EQ(room.size(), 2U);
    EXPECT_EQ(room[0].bytes, roster);
    EXPECT_EQ(room[1].bytes, "allready");
    EXPECT_GE(apart(room, 1), kLeast);
    ASSERT_TRUE(ben->expect(roster));

    anna->send(kStart);
    ASSERT_TRUE(anna->expect("start"));
    ASSERT_TRUE(ben->expect("start"));
    // Three frames at once from both: three packets, each in a read of its own.
    anna->send("\x05\x0B\x0D\x0E\x05\x1B\x1D\x0E\x05\x2B\x2D\x0E");
    ben->send("\x06\x0B\x0D\x0E\x06\x1B\x1D\x0E\x06\x2B\x2D\x0E");
    const auto game = ben->arrivals(21);
    ASSERT_EQ(game.size(), 3U);
    EXPECT_EQ(game[0].bytes, "\x05\x06\xFF\xFF\x0B\x0D\x01");
    EXPECT_EQ(game[1].bytes, "\x05\x06\xFF\xFF\x1B\x1D\x01");
    EXPECT_EQ(game[2].bytes, "\x05\x06\xFF\xFF\x2B\x2D\x01");
    EXPECT_GE(apart(game, 1), kLeast);
    EXPECT_GE(apart(game, 2), kLeast);
}

// The pace runs from the previous write, however idle the queue was when the next message came.
TEST_F(PacedServer, AMessageQueuedAfterTheLastWriteEndedStillWaitsThePace) {
    constexpr int kLeast = kPaceMs - 15;
    auto anna = player("anna");
    auto ben = player("ben");
    anna->send(kLobby);
    const auto listed = anna->arrivals(5);
    ASSERT_EQ(listed.size(), 1U);
    ASSERT_EQ(listed[0].bytes, "ok,1,");
    // At once, while anna's queue is empty: her lobby list follows the new game.
    ben->send(createGameRequest("Duel", 2));
    ASSERT_TRUE(anna->expectMatch(lobbyListPattern({"Duel.ben.1.2"})));
    const auto apart = std::chrono::steady_clock::now() - listed[0].at;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(apart).count(), kLeast);
}

} // namespace
} // namespace servertest
