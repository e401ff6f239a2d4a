// From the main menu into a game, through the real window against a scripted game server and a
// stand-in for the local game on the client's game port: creating a game, getting ready, the
// start; joining from the lobby list; leaving.
#include "AtMenu.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <atomic>

using core::ControlKind;
using e2e::AtMenu;
using e2e::Client;
using e2e::waitDone;
using support::qtPumpUntil;
using namespace std::string_literals;

namespace {

// The window and its sockets run on this thread's Qt event loop, so a state change is only seen
// while that loop is pumped. False means the state didn't come within qtPumpUntil's default time.
bool sQRBIs(Client& c, std::int32_t state) {
    return qtPumpUntil([&] { return c.lobby().sQRB->state() == state; });
}

// Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
// list widget itself. The row must already exist, so check the row count before calling.
void clickRow(Client& c, int row) {
    QListWidget& list = c.frame().list(0);
    const QRect at = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at.center());
}

} // namespace

TEST(GameConversation, CreateGetReadyAndStart) {
    // The script's thread reads this while the test raises it, hence the atomic. It is declared
    // before the AtMenu that captures it by reference, so it outlives the script.
    std::atomic<int> go{0};
    AtMenu at([&](support::ScriptedServer& s) {
        s.expect("\x05,Room,2,\x00"s)
            .send("ok")
            .expect("\x07")
            .expect("\x08")
            .expect("\x07")
            .send("ok,1:ann:1,1:bob:0,")
            .waitFor([&] { return go >= 1; })
            .send("allready")
            .expect("\x09")
            .send("notready")
            .waitFor([&] { return go >= 2; })
            .send("allready")
            .waitFor([&] { return go >= 3; })
            .send("start")
            .expectSilence(200);
    });
    Client& c = at.c();
    // AtMenu's constructor ignores the results of its own waits, so a failed login first shows up
    // here.
    ASSERT_EQ(c.screen(), 6);

    c.click(c.frame().button(0)); // Create a Game
    ASSERT_EQ(c.screen(), 7);
    c.type(0, "Room");
    c.enter(0);
    ASSERT_TRUE(c.reach(9));
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 1), "ann");
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 2), "--Empty--");
    ASSERT_TRUE(sQRBIs(c, net::sckListening));

    // This connection accounts for the script's first 07, the close below for its 08, and the
    // reconnection for the second 07. The player list is sent only after all three.
    support::TcpConnection game = support::TcpConnection::ConnectTo(at.gamePort());
    ASSERT_TRUE(sQRBIs(c, net::sckConnected));
    // One game at a time: a second one finds no listener.
    support::TcpConnection second = support::TcpConnection::ConnectTo(at.gamePort(), 300);
    // Either a refused connection or one that is closed soon after passes.
    EXPECT_TRUE(!second.valid() || second.waitClosed(500));
    game.close();
    ASSERT_TRUE(sQRBIs(c, net::sckListening));
    game = support::TcpConnection::ConnectTo(at.gamePort());
    ASSERT_TRUE(sQRBIs(c, net::sckConnected));

    // The script's "ok,1:ann:1,1:bob:0," fills the labels in order: the last field gives ann in
    // label 1 the ready colour and bob in label 2 the not-ready one.
    ASSERT_TRUE(qtPumpUntil([&] { return c.frame().text(ControlKind::lbls, 2) == "bob"; }));
    EXPECT_EQ(c.frame().labelColour(1), core::colours::ready);
    EXPECT_EQ(c.frame().labelColour(2), core::colours::notReady);
    EXPECT_FALSE(c.frame().visible(ControlKind::btns, 0));

    // Raised only after the hidden button has been checked, so "allready" can't arrive early and
    // spoil that check.
    go = 1;
    ASSERT_TRUE(qtPumpUntil([&] { return c.frame().visible(ControlKind::btns, 0); }));
    c.click(c.frame().button(0)); // Start Game
    ASSERT_TRUE(qtPumpUntil([&] { return !c.frame().visible(ControlKind::btns, 0); }));
    // The script answers the click's 09 with "notready". Holding back the second "allready" until
    // the button has gone keeps the hidden state from passing unnoticed.
    go = 2;
    ASSERT_TRUE(qtPumpUntil([&] { return c.frame().visible(ControlKind::btns, 0); }));
    go = 3;
    ASSERT_TRUE(c.reach(10));

    // Thirteen characters and the closing zero make 14 bytes, read from the second connection,
    // which replaced the closed one in this variable.
    EXPECT_EQ(game.recvExactly(14), "u can connect\x00"s);
    EXPECT_EQ(c.lobby().currentState, core::state::inGame);
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}

// Closing the local game is the only trigger here: the client reports 08, then FE FF FF FF, and
// returns to the menu without a click.
TEST(GameConversation, TheGameLeavingARunningGameBringsBackTheMenu) {
    AtMenu at([](support::ScriptedServer& s) {
        s.expect("\x05,Room,2,\x00"s)
            .send("ok")
            .expect("\x07")
            .send("start")
            .expect("\x08")
            .expect("\xFE\xFF\xFF\xFF"s)
            // Sent before the server heard: no reply to anything, though a player's byte
            // reads as a field separator.
            .send("\x05,\xFF\xFF\x0B\x0D\x01")
            .expect("\x06")
            .send("ok,1,Arena.bob.1.2.38.JOIN1|")
            .expectSilence(200);
    });
    Client& c = at.c();
    support::TcpConnection game;
    ASSERT_TRUE(at.openRoom(game));
    ASSERT_TRUE(c.reach(10));
    EXPECT_EQ(game.recvExactly(14), "u can connect\x00"s);

    game.close();
    ASSERT_TRUE(c.reach(6));
    EXPECT_EQ(c.lobby().currentState, core::state::mainMenu);
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 0), "Welcome ann Please choose an option");
    // Gives the late frame time to arrive while the menu is showing, before the lobby request
    // makes the client expect a reply.
    support::qtPumpFor(200);
    EXPECT_TRUE(c.boxes.empty());

    c.click(c.frame().button(1)); // Join the Lobby
    ASSERT_TRUE(c.reach(8));
    // "Arena.bob.1.2.38.JOIN1" becomes name, creator, "1/2" and "38"; the last field is not shown
    // in the row.
    EXPECT_EQ(c.rows(), std::vector<std::string>{"Arena\tbob\t1/2\t38"});
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}

TEST(GameConversation, JoinFromTheLobbyListThenLeave) {
    AtMenu at([](support::ScriptedServer& s) {
        s.expect("\x06")
            .send("ok,1,Arena.bob.1.2.38.JOIN1|Duel.carl.1.4.12.J\x01\xFF|")
            .expect("J\x01\xFF"s)
            .send("ok,1:carl:1,0:ann:0,")
            .expect("\xFE\xFF\xFF\xFF"s)
            .expect("\x06")
            .send("ok,1,Arena.bob.1.2.38.JOIN1|")
            .expect("\xFF\xFF\xFF\xFF"s)
            .expectSilence(200);
    });
    Client& c = at.c();
    ASSERT_EQ(c.screen(), 6);

    c.click(c.frame().button(1)); // Join the Lobby
    ASSERT_TRUE(c.reach(8));
    ASSERT_EQ(c.rows().size(), 2U);
    EXPECT_EQ(c.rows()[1], "Duel\tcarl\t1/4\t12");
    // One click on the row joins. The client sends back that entry's last field unchanged, here J,
    // 01, FF, which the script expects byte for byte.
    clickRow(c, 1);
    ASSERT_TRUE(c.reach(9));

    EXPECT_EQ(c.lobby().currentState, core::state::gameRoom);
    // ann is the second entry of the reply "ok,1:carl:1,0:ann:0,", hence slot 2. The 4 comes from
    // the listing's "1.4", as the reply names only two players.
    EXPECT_EQ(c.lobby().mySlot, 2);
    EXPECT_EQ(c.lobby().playerCount, 4);
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 3), "--Empty--");
    EXPECT_TRUE(sQRBIs(c, net::sckListening));

    c.click(c.frame().button(1)); // Leave Game
    // Checked without pumping: the script sends no answer to leaving, and the screen has changed
    // by the time the click returns.
    EXPECT_EQ(c.screen(), 6);
    EXPECT_EQ(c.lobby().currentState, core::state::mainMenu);
    // Leaving the room leaves the game's link alone.
    EXPECT_EQ(c.lobby().sQRB->state(), net::sckListening);

    c.click(c.frame().button(1));
    ASSERT_TRUE(c.reach(8));
    c.click(c.frame().button(0)); // Leave Lobby
    EXPECT_EQ(c.screen(), 6);
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 0), "Welcome ann Please choose an option");

    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}

TEST(GameConversation, AGameFromAnotherAddressIsTurnedAwayAndTheServerHearsNothing) {
    AtMenu at([](support::ScriptedServer& s) {
        s.expect("\x05,Room,2,\x00"s).send("ok").expect("\x07").expectSilence(100);
    });
    Client& c = at.c();
    c.click(c.frame().button(0));
    c.type(0, "Room");
    c.enter(0);
    ASSERT_TRUE(c.reach(9));
    ASSERT_TRUE(sQRBIs(c, net::sckListening));

    support::TcpConnection stranger =
        support::TcpConnection::ConnectFrom("127.0.0.2", at.gamePort());
    // The connection itself succeeds; the client turns the stranger away only afterwards, once its
    // event loop runs.
    ASSERT_TRUE(stranger.valid());
    // Closed as soon as the client has seen it.
    EXPECT_TRUE(qtPumpUntil([&] { return stranger.waitClosed(10); }));
    support::qtPumpFor(100);
    EXPECT_EQ(c.lobby().sQRB->state(), net::sckListening);

    // The game itself is still welcome, and its 07 is the first byte the server hears.
    support::TcpConnection game = support::TcpConnection::ConnectTo(at.gamePort());
    ASSERT_TRUE(sQRBIs(c, net::sckConnected));
    // The script wants 07 directly after its "ok", so a byte sent on the stranger's account would
    // show up in failure().
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
}
