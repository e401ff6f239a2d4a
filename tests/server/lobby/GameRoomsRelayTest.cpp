// A running game in the rooms without sockets: the units as clients send them (00 carried as
// FF) and the packets every player is sent.
#include "logic/lobby/GameRooms.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace {

using server::GameRooms;
using server::SessionId;

// Plays whole games against GameRooms in one thread, with the outbox recording what each player is
// sent instead of a socket. A test starts a game through the fixture, hands in units with relayUp
// and then takes the packets, which also empties that player's record, so each check sees only
// what came since the last one. A packet goes out once a unit is in from everyone the frame waits
// for; leaving, dropping and stalling shorten that wait.
struct RecordingOutbox : server::Outbox {
    void send(SessionId to, const std::string& message) override { sent[to].push_back(message); }
    // What went to this player since the last look.
    std::vector<std::string> take(SessionId to) { return std::exchange(sent[to], {}); }
    std::map<SessionId, std::vector<std::string>> sent;
};

using Sent = std::vector<std::string>;

class RunningGame : public ::testing::Test {
protected:
    // Players 1 to n in slots 1 to n of a started game of n slots, creator 1.
    void start(int n) {
        // Four names, so start takes n up to 4.
        const char* names[] = {"anna", "ben", "carl", "dora"};
        for (int i = 1; i <= n; ++i) {
            rooms.loggedIn(static_cast<SessionId>(i), names[i - 1]);
        }
        rooms.createGame(1, "Game", n);
        // A failed ASSERT ends only this helper, which must return void for it; the calling test
        // still runs on.
        ASSERT_EQ(outbox.take(1), Sent{"ok"});
        for (int i = 2; i <= n; ++i) {
            const auto id = static_cast<SessionId>(i);
            rooms.lobbyRequest(id);
            const Sent list = outbox.take(id);
            ASSERT_EQ(list.size(), 1U);
            std::smatch m;
            // The number of the game is not known beforehand, so the join text, J and six digits,
            // is read from the list the player was just sent.
            ASSERT_TRUE(std::regex_search(list[0], m, std::regex(R"(J\d{6})"))) << list[0];
            rooms.join(id, m.str());
        }
        for (int i = 1; i <= n; ++i) {
            rooms.gameLink(static_cast<SessionId>(i), true);
        }
        // Drops the rosters and ready messages of the setup, so that start is the only message
        // left to find below.
        for (int i = 1; i <= n; ++i) {
            outbox.take(static_cast<SessionId>(i));
        }
        rooms.startGame(1);
        for (int i = 1; i <= n; ++i) {
            ASSERT_EQ(outbox.take(static_cast<SessionId>(i)), Sent{"start"}) << i;
            ASSERT_TRUE(rooms.inGame(static_cast<SessionId>(i)));
        }
    }

    RecordingOutbox outbox;
    // Built on outbox, so it has to be declared after it.
    GameRooms rooms{outbox, [](SessionId) { return 0; }};
};

TEST_F(RunningGame, UnitsBecomeOnePacketToEveryPlayerWithZeroCarriedAsFF) {
    struct Case {
        const char* what;
        std::string anna;
        std::string ben;
        std::string packet;
    };
    // A unit is the player's own byte, then three more; a packet is the four slots' own bytes, the
    // bytes for 11 and 13, and 01 if all agree or 02 if not. In the third case anna sends 0B and
    // ben 0C: the packet carries anna's 0B, the lowest slot's, and ends in 02. The units' last
    // byte is not passed on, and in the second case 0E against FF still gives 01.
    const Case cases[] = {
        {"in sync, empty slots as FF", "\x05\x0B\x0D\x0E", "\x06\x0B\x0D\x0E",
         "\x05\x06\xFF\xFF\x0B\x0D\x01"},
        {"zeros on the way up, FF on the way down", "\xFF\x0B\xFF\x0E", "\x06\x0B\xFF\xFF",
         "\xFF\x06\xFF\xFF\x0B\xFF\x01"},
        {"bytes for 11 disagree", "\x05\x0B\x0D\x0E", "\x06\x0C\x0D\x0E",
         "\x05\x06\xFF\xFF\x0B\x0D\x02"},
        {"bytes for 13 disagree", "\x05\x0B\x0D\x0E", "\x06\x0B\xFF\x0E",
         "\x05\x06\xFF\xFF\x0B\x0D\x02"},
        {"only ben's 11 is zero", "\x05\x0B\x0D\x0E", "\x06\xFF\x0D\x0E",
         "\x05\x06\xFF\xFF\x0B\x0D\x02"},
    };
    start(2);
    // The cases are successive frames of one game, so each must end with nothing left waiting for
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rooms.relayUp(1, c.anna);
        EXPECT_TRUE(outbox.take(1).empty()) << "waits for ben";
        rooms.relayUp(2, c.ben);
        EXPECT_EQ(outbox.take(1), Sent{c.packet});
        EXPECT_EQ(outbox.take(2), Sent{c.packet});
    }
}

TEST_F(RunningGame, APlayerWhoLeavesOrDropsLeavesTheGameAndTheOthersGoOn) {
    start(3);
    rooms.relayUp(1, "\x05\x0B\x0D\x0E");
    rooms.relayUp(3, "\x07\x0B\x0D\x0E");
    // Ben's game goes away: the frame waiting for him goes out without him.
    rooms.gameLink(2, false);
    EXPECT_FALSE(rooms.inGame(2));
    const std::string withoutBen = "\x05\xFF\x07\xFF\x0B\x0D\x01";
    EXPECT_EQ(outbox.take(1), Sent{withoutBen});
    EXPECT_EQ(outbox.take(3), Sent{withoutBen});
    EXPECT_TRUE(outbox.take(2).empty());
    // Ben's unit is not kept either: slot 2 is still FF in the packets carl gets further down.
    rooms.relayUp(2, "\x06\x0B\x0D\x0E");
    EXPECT_TRUE(outbox.take(2).empty()) << "out of the game";

    // The creator drops: carl goes on alone, his own bytes leading.
    rooms.relayUp(3, "\x07\x15\x17\x0E");
    // Carl's unit is already in, so dropping anna completes the frame at once, with slot 1 as FF.
    rooms.disconnected(1);
    EXPECT_EQ(outbox.take(3), Sent{"\xFF\xFF\x07\xFF\x15\x17\x01"});
    rooms.relayUp(3, "\x07\x16\x18\x0E");
    // With one player left, each unit is a whole frame and comes straight back.
    EXPECT_EQ(outbox.take(3), Sent{"\xFF\xFF\x07\xFF\x16\x18\x01"});
    EXPECT_EQ(rooms.roomCount(), 1U);
    rooms.leaveGame(3);
    EXPECT_EQ(rooms.roomCount(), 0U) << "the last one out ends the game";
    EXPECT_TRUE(outbox.take(3).empty());
}

TEST_F(RunningGame, AFrameThatWaitsPastTheStallLimitGoesOnWithoutTheSilentPlayer) {
    auto t = std::chrono::steady_clock::now();
    // The rooms read t by reference, so adding to t moves their clock without any real waiting.
    rooms.now = [&t] { return t; };
    rooms.stallLimit = std::chrono::milliseconds(3000);
    start(3);
    rooms.relayUp(1, "\x05\x0B\x0D\x0E");
    t += std::chrono::milliseconds(1000);
    rooms.relayUp(3, "\x07\x0B\x0D\x0E");
    t += std::chrono::milliseconds(1999);
    // Anna's unit is 1000 + 1999 = 2999 ms old, one short of the limit; carl's later unit did not
    // start the count again.
    rooms.checkStalls();
    EXPECT_TRUE(outbox.take(1).empty()) << "measured from the frame's first unit";
    t += std::chrono::milliseconds(1);
    // At exactly 3000 ms the frame goes out, so the limit itself already counts as stalled.
    rooms.checkStalls();
    const std::string withoutBen = "\x05\xFF\x07\xFF\x0B\x0D\x01";
    for (SessionId id : {1, 2, 3}) {
        EXPECT_EQ(outbox.take(id), Sent{withoutBen}) << "ben is still sent the game: " << id;
    }
    // Ben holds nothing up until he speaks again; then the frames wait for him once more.
    rooms.relayUp(1, "\x05\x1B\x1D\x0E");
    rooms.relayUp(3, "\x07\x1B\x1D\x0E");
    EXPECT_EQ(outbox.take(3), Sent{"\x05\xFF\x07\xFF\x1B\x1D\x01"});
    // Ben's unit alone brings him back: the frame now needs all three, and carl's, the last in,
    // completes it with 06 in slot 2.
    rooms.relayUp(2, "\x06\x2B\x2D\x0E");
    rooms.relayUp(1, "\x05\x2B\x2D\x0E");
    EXPECT_TRUE(outbox.take(3).empty());
    rooms.relayUp(3, "\x07\x2B\x2D\x0E");
    EXPECT_EQ(outbox.take(3), Sent{"\x05\x06\x07\xFF\x2B\x2D\x01"});
    EXPECT_TRUE(rooms.inGame(2));
    // A frame that completes in time is never cut short.
    rooms.relayUp(1, "\x05\x3B\x3D\x0E");
    t += std::chrono::milliseconds(2999);
    rooms.relayUp(2, "\x06\x3B\x3D\x0E");
    rooms.relayUp(3, "\x07\x3B\x3D\x0E");
    t += std::chrono::milliseconds(5000);
    // The frame was complete after 2999 ms, so no wait is running through the next 5000 and the
    // check adds no second packet.
    rooms.checkStalls();
    EXPECT_EQ(outbox.take(3), Sent{"\x05\x06\x07\xFF\x3B\x3D\x01"});
}

TEST_F(RunningGame, UnitsOutsideARunningGameAreIgnored) {
    rooms.loggedIn(1, "anna");
    rooms.loggedIn(2, "ben");
    rooms.relayUp(1, "\x05\x0B\x0D\x0E");
    rooms.createGame(1, "Game", 2);
    // Takes away the answer to the creation, so that the checks at the end are not about it.
    outbox.take(1);
    rooms.relayUp(1, "\x05\x0B\x0D\x0E");
    rooms.relayUp(2, "\x06\x0B\x0D\x0E");
    EXPECT_TRUE(outbox.sent[1].empty());
    EXPECT_TRUE(outbox.sent[2].empty());
}

} // namespace
