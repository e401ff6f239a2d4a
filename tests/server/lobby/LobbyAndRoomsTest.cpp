// The lobby and the game rooms over loopback, as logged-in clients see them: the list, game
// creation, joining, rosters, readiness and the start.
#include "ServerFixture.h"

namespace servertest {
namespace {

using Lobby = ServerFixture;
using Rooms = ServerFixture;

// Checks, with several logged-in connections in each test, both the answer to the one who asks and
// what the server sends the others unasked. Those in the lobby get a new list when a game is
// opened, filled or gone, and those in a room get a new roster when a player or his readiness
// changes. Silence is tested as much as messages, since a player must hear nothing of a lobby or
// room he has left.
TEST_F(Lobby, AnEmptyLobbyIsAListWithoutEntries) {
    auto ben = player("ben");
    ben->send(kLobby);
    EXPECT_TRUE(ben->expect("ok,1,"));
    EXPECT_TRUE(ben->expectSilence(50));
}

TEST_F(Lobby, CreatedGamesAreListedToEveryoneInTheLobbyWithSeparatorsReplaced) {
    auto anna = player("anna");
    auto dora = player("dora");
    auto ben = player("ben");
    ben->send(kLobby);
    // Ben needs his first list before any game exists; the lists he gets after it are then
    // refreshes he did not ask for.
    ASSERT_TRUE(ben->expect("ok,1,"));

    EXPECT_TRUE(openRoom(*anna, "Duel", 2));
    EXPECT_TRUE(ben->expectMatch(lobbyListPattern({"Duel.anna.1.2"})));
    // The dot, the comma and the bar each become an underscore, so the entry still splits at its
    // dots into name, creator, players and slots: a_b_c_d, dora, 1 of 3.
    EXPECT_TRUE(openRoom(*dora, "a.b,c|d", 3));
    std::string list;
    EXPECT_TRUE(ben->expectMatch(lobbyListPattern({"Duel.anna.1.2", "a_b_c_d.dora.1.3"}), &list));
    // The join text is what a client sends back to pick a game, so two games must not share one.
    EXPECT_NE(joinText(list, "Duel"), joinText(list, "a_b_c_d"));

    auto carl = player("carl");
    carl->send(kLobby);
    EXPECT_TRUE(carl->expectMatch(lobbyListPattern({"Duel.anna.1.2", "a_b_c_d.dora.1.3"})));
    // A game may be created from the lobby too; its creator leaves the lobby for the room.
    EXPECT_TRUE(openRoom(*carl, "Trio", 3));
    EXPECT_TRUE(
        ben->expectMatch(lobbyListPattern({"Duel.anna.1.2", "a_b_c_d.dora.1.3", "Trio.carl.1.3"})));
    // Ben's refresh for the same game has already come, so one meant for carl would be on its way
    // too.
    EXPECT_TRUE(carl->expectSilence(50));
}

TEST_F(Lobby, LeavingTheLobbyEndsItsRefreshes) {
    auto anna = player("anna");
    auto ben = player("ben");
    ben->send(kLobby);
    ASSERT_TRUE(ben->expect("ok,1,"));
    ben->send(kLeaveLobby);
    // A refusal that comes back shows that the leaving was handled before anna creates.
    ben->send(createGameRequest("", 2));
    ASSERT_TRUE(ben->expect("fail"));
    ASSERT_TRUE(openRoom(*anna, "Duel", 2));
    EXPECT_TRUE(ben->expectSilence(100));
    // Leaving is not for good: asking again brings the current list, with the game opened
    // meanwhile.
    ben->send(kLobby);
    EXPECT_TRUE(ben->expectMatch(lobbyListPattern({"Duel.anna.1.2"})));
}

TEST_F(Lobby, GamesOutsideTheRulesAreRefused) {
    auto anna = player("anna");
    // Each entry breaks one rule: slots go from 2 to 4, and a name needs at least 1 and at most 31
    // characters.
    const std::pair<std::string, int> refused[] = {
        {"Duel", 1}, {"Duel", 5}, {"Duel", 0}, {std::string(32, 'g'), 2}, {"", 2},
    };
    for (const auto& [name, slots] : refused) {
        anna->send(createGameRequest(name, slots));
        EXPECT_TRUE(anna->expect("fail")) << name << " " << slots;
    }
    // The longest name and the most slots allowed, both at once. It also puts anna in a room, the
    // only reason left to refuse the valid request that follows.
    EXPECT_TRUE(openRoom(*anna, std::string(31, 'g'), 4));
    anna->send(createGameRequest("Another", 2));
    EXPECT_TRUE(anna->expect("fail")) << "a player in a room creates no second game";
}

TEST_F(Lobby, AJoinerTakesTheFreeSlotAndAFullOrUnknownGameAnswersWithTheListAgain) {
    auto anna = player("anna");
    ASSERT_TRUE(openRoom(*anna, "Duel", 2));
    auto ben = player("ben");
    ASSERT_TRUE(joinFromLobby(*ben, "Duel.", {"Duel.anna.1.2"}));
    // A roster entry is taken, name and ready, so 1:ben:0 is ben in his slot with his game not yet
    // connected.
    EXPECT_TRUE(ben->expect("ok,1:anna:0,1:ben:0,"));
    EXPECT_TRUE(anna->expect("ok,1:anna:0,1:ben:0,"));

    auto carl = player("carl");
    std::string list;
    carl->send(kLobby);
    // A full game stays in the list, shown as 2 of 2, so a client can still try to join it.
    ASSERT_TRUE(carl->expectMatch(lobbyListPattern({"Duel.anna.2.2"}), &list));
    carl->send(joinText(list, "Duel."));
    EXPECT_TRUE(carl->expectMatch(lobbyListPattern({"Duel.anna.2.2"}))) << "full";
    // Formed like a real join text, so it is refused for its number and not for its shape.
    carl->send("J999999");
    EXPECT_TRUE(carl->expectMatch(lobbyListPattern({"Duel.anna.2.2"}))) << "unknown";
    EXPECT_TRUE(anna->expectSilence(50));
    // No further wait is needed, as the 50 ms spent on anna have passed for ben too.
    EXPECT_TRUE(ben->expectSilence(0));
}

TEST_F(Rooms, RostersGoUpToTheLastPlayerWithEmptySlotsBetweenAndJoinersFillTheFirstGap) {
    auto anna = player("anna");
    ASSERT_TRUE(openRoom(*anna, "Four", 4));
    auto ben = player("ben");
    ASSERT_TRUE(joinSeenBy(*ben, "Four.", {"Four.anna.1.4"}, {anna.get(), ben.get()},
                           "ok,1:anna:0,1:ben:0,"));
    auto carl = player("carl");
    ASSERT_TRUE(joinSeenBy(*carl, "Four.", {"Four.anna.2.4"}, {anna.get(), ben.get(), carl.get()},
                           "ok,1:anna:0,1:ben:0,1:carl:0,"));
    ben->send(kLeaveGame);
    // Carl keeps the third slot: the gap is sent as an empty entry instead of moving him up.
    EXPECT_TRUE(eachReceives({anna.get(), carl.get()}, {"ok,1:anna:0,0:--Empty--:0,1:carl:0,"}));
    EXPECT_TRUE(ben->expectSilence(50)) << "the leaver hears nothing more of the room";
    auto dora = player("dora");
    // The list counts players, not the last slot in use: anna and carl make 2 of 4 although carl
    // sits in the third.
    ASSERT_TRUE(joinSeenBy(*dora, "Four.", {"Four.anna.2.4"}, {anna.get(), carl.get(), dora.get()},
                           "ok,1:anna:0,1:dora:0,1:carl:0,"));
    carl->send(kLeaveGame);
    // Now the last taken slot is dora's second, so the roster ends there and the two empty ones
    // behind it are left out.
    EXPECT_TRUE(eachReceives({anna.get(), dora.get()}, {"ok,1:anna:0,1:dora:0,"}));
}

TEST_F(Rooms, ReadinessFollowsTheGameLinkAndOnlyTheCreatorStartsOnceEveryoneIsReady) {
    auto anna = player("anna");
    ASSERT_TRUE(openRoom(*anna, "Duel", 2));
    anna->send(kGameConnected);
    EXPECT_TRUE(anna->expect("ok,1:anna:1,"));
    anna->send(kGameConnected);
    EXPECT_TRUE(anna->expectSilence(50)) << "no change, no roster; alone is not all ready";
    // A start that is not allowed gets no answer, not even a refusal, so silence is all there is
    // to check.
    anna->send(kStart);
    EXPECT_TRUE(anna->expectSilence(50));

    auto watcher = player("watcher");
    watcher->send(kLobby);
    ASSERT_TRUE(watcher->expectMatch(lobbyListPattern({"Duel.anna.1.2"})));
    auto ben = player("ben");
    ASSERT_TRUE(joinSeenBy(*ben, "Duel.", {"Duel.anna.1.2"}, {anna.get(), ben.get()},
                           "ok,1:anna:1,1:ben:0,"));
    // Joining changes the number of players, so those in the lobby get a new list as they do for a
    // new game.
    EXPECT_TRUE(watcher->expectMatch(lobbyListPattern({"Duel.anna.2.2"})));
    anna->send(kStart);
    EXPECT_TRUE(anna->expectSilence(50)) << "ben is not ready";

    // Only the creator may start, so only the creator hears that everyone is ready.
    ben->send(kGameConnected);
    // The creator's copy of the roster has allready right behind it, while ben's ends after the
    // last entry.
    EXPECT_TRUE(anna->expect("ok,1:anna:1,1:ben:1,allready"));
    EXPECT_TRUE(ben->expect("ok,1:anna:1,1:ben:1,"));
    ben->send(kStart);
    EXPECT_TRUE(ben->expectSilence(50)) << "only the creator starts";
    EXPECT_TRUE(anna->expectSilence(0));

    ben->send(kGameClosed);
    // Closing the game takes back ben's readiness, and anna, who had been told allready, is told
    // notready behind the roster.
    EXPECT_TRUE(anna->expect("ok,1:anna:1,1:ben:0,notready"));
    EXPECT_TRUE(ben->expect("ok,1:anna:1,1:ben:0,"));
    EXPECT_TRUE(ben->expectSilence(50));
    anna->send(kStart);
    EXPECT_TRUE(anna->expectSilence(50)) << "no longer all ready";

    ben->send(kGameConnected);
    // The same text as the first time, given in two pieces: the roster and the allready that
    // follows it.
    EXPECT_TRUE(eachReceives({anna.get()}, {"ok,1:anna:1,1:ben:1,", "allready"}));
    EXPECT_TRUE(ben->expect("ok,1:anna:1,1:ben:1,"));
    anna->send(kStart);
    EXPECT_TRUE(eachReceives({anna.get(), ben.get()}, {"start"}));
    EXPECT_TRUE(watcher->expect("ok,1,")) << "a running game is no longer listed";
    anna->send(kStart);
    // Ben has already had his start, so a second one would show up here.
    EXPECT_TRUE(ben->expectSilence(50)) << "started once";
}

TEST_F(Rooms, AJoinerWhoIsNotReadyEndsAllReadyAndARoomWithoutItsCreatorCloses) {
    auto anna = player("anna");
    ASSERT_TRUE(openLinkedRoom(*anna, "Trio", 3, "ok,1:anna:1,"));
    auto ben = player("ben");
    ASSERT_TRUE(joinSeenBy(*ben, "Trio.", {"Trio.anna.1.3"}, {anna.get(), ben.get()},
                           "ok,1:anna:1,1:ben:0,"));
    ben->send(kGameConnected);
    ASSERT_TRUE(eachReceives({anna.get()}, {"ok,1:anna:1,1:ben:1,", "allready"}));
    ASSERT_TRUE(ben->expect("ok,1:anna:1,1:ben:1,"));
    auto carl = player("carl");
    ASSERT_TRUE(joinFromLobby(*carl, "Trio.", {"Trio.anna.2.3"}));
    // Carl comes in with 0, which ends all ready. Anna's text has notready at its end and the
    // others' has not, so they are checked apart.
    EXPECT_TRUE(eachReceives({anna.get()}, {"ok,1:anna:1,1:ben:1,1:carl:0,", "notready"}));
    EXPECT_TRUE(eachReceives({ben.get(), carl.get()}, {"ok,1:anna:1,1:ben:1,1:carl:0,"}));

    auto watcher = player("watcher");
    watcher->send(kLobby);
    ASSERT_TRUE(watcher->expectMatch(lobbyListPattern({"Trio.anna.3.3"})));
    anna->send(kLeaveGame);
    // When ben left the room in an earlier test it went on; when the creator leaves, the others
    // get this single entry in place of a roster, and the game goes from the list.
    EXPECT_TRUE(eachReceives({ben.get(), carl.get()}, {"ok,0:Game closed:0,"}));
    EXPECT_TRUE(watcher->expect("ok,1,"));
    EXPECT_TRUE(anna->expectSilence(50));
    // The players of the closed room are back at the main menu and may create or join.
    EXPECT_TRUE(openRoom(*ben, "Next", 2));
    ASSERT_TRUE(joinFromLobby(*carl, "Next.", {"Next.ben.1.2"}));
    EXPECT_TRUE(carl->expect("ok,1:ben:0,1:carl:0,"));
}

// The client finds its own slot by comparing roster names with the name it typed.
TEST_F(Rooms, PlayersAreNamedAsTheyTypedTheirNameAtLogin) {
    auto setup = connect();
    ASSERT_TRUE(setup->createAccount("anna", "pw"));
    // The account is anna, but the login is accepted in another case, and from here on the list
    // and the rosters show AnNa as typed.
    setup->send(loginRequest("AnNa", "pw"));
    ASSERT_TRUE(setup->expect("login,ok"));
    ASSERT_TRUE(openRoom(*setup, "Duel", 2));
    auto ben = player("ben");
    ASSERT_TRUE(joinFromLobby(*ben, "Duel.", {"Duel.AnNa.1.2"}));
    EXPECT_TRUE(ben->expect("ok,1:AnNa:0,1:ben:0,"));
}

} // namespace
} // namespace servertest
