// A connection that goes away in each phase, by an orderly close or a reset: the server goes on,
// and the players who shared a lobby, a room or a game with it are told as they would be if it
// had left.
#include "ScriptedServer.h"
#include "ServerFixture.h"

#include <thread>

namespace servertest {
namespace {

using DroppedConnection = ServerFixture;

TEST_F(DroppedConnection, BeforeOrAfterTheVersionCheckOrInTheMiddleOfAMessage) {
    const std::string beforeLeaving[] = {
        "",
        kHello.substr(0, 2),
        kHello,
        kHello + "\x03,an",
        kHello + loginRequest("nobody", "pw"),
        kHello + accountRequest("quick", "pw"),
    };
    for (const std::string& sent : beforeLeaving) {
        for (const bool reset : {false, true}) {
            SCOPED_TRACE(support::hexBytes(sent) + (reset ? " reset" : " closed"));
            auto c = connect();
            if (!sent.empty()) {
                c->send(sent);
            }
            reset ? c->reset() : c->close();
        }
    }
    auto anna = connect();
    EXPECT_TRUE(anna->signUp("anna", "pw"));
}

TEST_F(DroppedConnection, LoggedInTheNameIsFreeAgain) {
    auto first = player("anna");
    first->reset();
    auto again = connect();
    ASSERT_TRUE(again->greet());
    EXPECT_TRUE(logInOnceFree(*again, "anna", "annapw"));
}

TEST_F(DroppedConnection, InTheLobbyTheOthersListsGoOn) {
    auto ben = player("ben");
    ben->send(kLobby);
    ASSERT_TRUE(ben->expect("ok,1,"));
    ben->reset();
    auto carl = player("carl");
    carl->send(kLobby);
    ASSERT_TRUE(carl->expect("ok,1,"));
    auto anna = player("anna");
    EXPECT_TRUE(openRoom(*anna, "Duel", 2));
    EXPECT_TRUE(carl->expectMatch(lobbyListPattern({"Duel.anna.1.2"})));
    EXPECT_TRUE(connect()->signUp("dora", "pw"));
}

class DroppedInRoom : public ServerFixture {
protected:
    // Anna's room of two with ben in it, both ready, and a player watching the lobby.
    void SetUp() override {
        ServerFixture::SetUp();
        anna = player("anna");
        ben = player("ben");
        watcher = player("watcher");
        ASSERT_TRUE(openLinkedRoom(*anna, "Duel", 2, "ok,1:anna:1,"));
        ASSERT_TRUE(joinFromLobby(*ben, "Duel.", {"Duel.anna.1.2"}));
        ben->send(kGameConnected);
        for (auto* c : {anna.get(), ben.get()}) {
            ASSERT_TRUE(c->expect("ok,1:anna:1,1:ben:0,"));
            ASSERT_TRUE(c->expect("ok,1:anna:1,1:ben:1,"));
        }
        ASSERT_TRUE(anna->expect("allready"));
        watcher->send(kLobby);
        ASSERT_TRUE(watcher->expectMatch(lobbyListPattern({"Duel.anna.2.2"})));
    }

    std::unique_ptr<LobbyClient> anna;
    std::unique_ptr<LobbyClient> ben;
    std::unique_ptr<LobbyClient> watcher;
};

TEST_F(DroppedInRoom, TheCreatorClosesTheRoom) {
    anna->reset();
    EXPECT_TRUE(ben->expect("ok,0:Game closed:0,"));
    EXPECT_TRUE(watcher->expect("ok,1,"));
    // Ben is back at the main menu.
    EXPECT_TRUE(openRoom(*ben, "Next", 2));
    EXPECT_TRUE(watcher->expectMatch(lobbyListPattern({"Next.ben.1.2"})));
}

TEST_F(DroppedInRoom, AJoinerFreesItsSlotAndEndsAllReady) {
    ben->close();
    EXPECT_TRUE(anna->expect("ok,1:anna:1,"));
    EXPECT_TRUE(anna->expect("notready"));
    EXPECT_TRUE(watcher->expectMatch(lobbyListPattern({"Duel.anna.1.2"})));
    anna->send(kStart);
    EXPECT_TRUE(anna->expectSilence(50));
    // The slot is free for another.
    auto carl = player("carl");
    ASSERT_TRUE(joinFromLobby(*carl, "Duel.", {"Duel.anna.1.2"}));
    EXPECT_TRUE(carl->expect("ok,1:anna:1,1:carl:0,"));
    EXPECT_TRUE(anna->expect("ok,1:anna:1,1:carl:0,"));
}

TEST_F(DroppedConnection, InARunningGameThePlayerLeavesItAndTheOthersGoOn) {
    auto anna = player("anna");
    auto ben = player("ben");
    auto carl = player("carl");
    ASSERT_TRUE(openRoom(*anna, "Trio", 3));
    ASSERT_TRUE(joinSeenBy(*ben, "Trio.", {"Trio.anna.1.3"}, {anna.get(), ben.get()},
                           "ok,1:anna:0,1:ben:0,"));
    ASSERT_TRUE(joinFromLobby(*carl, "Trio.", {"Trio.anna.2.3"}));
    const std::vector<LobbyClient*> all = {anna.get(), ben.get(), carl.get()};
    for (auto* c : all) {
        ASSERT_TRUE(c->expect("ok,1:anna:0,1:ben:0,1:carl:0,"));
    }
    for (auto* ready : all) {
        ready->send(kGameConnected);
        for (auto* c : all) {
            ASSERT_TRUE(c->expectMatch("ok(,1:[a-z]+:[01]){3},"));
        }
    }
    anna->send(kStart);
    ASSERT_TRUE(anna->expect("allready"));
    for (auto* c : all) {
        ASSERT_TRUE(c->expect("start"));
    }

    // Ben drops with a frame waiting for him: it goes out without him.
    anna->send("\x05\x0B\x0D\x0E");
    carl->send("\x07\x0B\x0D\x0E");
    EXPECT_TRUE(carl->expectSilence(50));
    ben->reset();
    EXPECT_TRUE(anna->expect("\x05\xFF\x07\xFF\x0B\x0D\x01"));
    EXPECT_TRUE(carl->expect("\x05\xFF\x07\xFF\x0B\x0D\x01"));

    // The creator drops too: carl goes on alone, his own bytes leading.
    anna->close();
    carl->send("\x07\x15\x17\x0E");
    EXPECT_TRUE(carl->expect("\xFF\xFF\x07\xFF\x15\x17\x01"));
    carl->send("\x07\x16\x18\x0E");
    EXPECT_TRUE(carl->expect("\xFF\xFF\x07\xFF\x16\x18\x01"));
    EXPECT_TRUE(connect()->signUp("dora", "pw")) << "the server goes on";
}

} // namespace
} // namespace servertest
