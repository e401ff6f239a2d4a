// The lobby and the game room as the client reads the server's messages: replies to the lobby
// request and to a game creation, list refreshes, rosters, readiness and the start.
#include "ConnectedClient.h"
#include "gameRoomStates.h"
#include "lobbyStates.h"
#include "modEventSocket.h"

#include <gtest/gtest.h>

using core::ControlKind;
using protocoltest::boxTexts;
using protocoltest::Connected;
namespace colours = core::colours;

namespace {

// Drives the client through its lobby and game room by setting a state and screen, delivering one
// server message and checking what changed. The same text can mean different things in different
// states, so currentState must be set before the message is delivered. Each test starts from a
// freshly connected and greeted client, and the derived fixtures add the lobby or room setup.
// Results are read from the state, the drawn screen, the message boxes and the sockets, with the
// four slot labels, numbered from 1, collected here as one list.
std::vector<std::string> slotTexts(const ui::frameDrawer& f) {
    std::vector<std::string> texts;
    for (std::int16_t i = 1; i <= 4; ++i) {
        texts.push_back(f.text(ControlKind::lbls, i));
    }
    return texts;
}

} // namespace

// Replies read at the main menu. Only a count of 0 or a count of 1 with a list moves the client
// on; other malformed or unexpected replies leave state and screen at 6 without a box. States and
// screens are numbered separately: the lobby is state 9 but screen 8.
TEST(LobbyReply, ByItsFields) {
    const struct {
        const char* name;
        std::string message;
        std::int32_t stateAfter;
        std::int32_t screenAfter;
        std::vector<std::string> boxes;
        // The list is split at each "|", and the piece after the last one is kept, so two games
        // give 3 entries, the third empty.
        std::size_t games; // entries of gameList
    } cases[] = {
        {"one field", "fail", 6, 6, {}, 0},
        {"refused", "no,0", 6, 6, {protocol::kLobbyRefusedText}, 0},
        {"no games: on to creation, the menu stays", "ok,0", 7, 6, {}, 0},
        {"count 2", "ok,2,x|", 6, 6, {}, 0},
        {"count 1 without a list", "ok,1", 6, 6, {}, 0},
        {"count not a number", "ok,one,x|", 6, 6, {}, 0},
        {"a list", "ok,1,A.bob.1.2.30.J1|B.carl.2.4.12.J2|", 9, 8, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connected k;
        k.h.frame.drawScreen(6, k.h.lobby);
        k.h.lobby.currentState = core::state::mainMenu;

        k.deliver(c.message);

        EXPECT_EQ(k.h.lobby.currentState, c.stateAfter);
        EXPECT_EQ(k.h.frame.currentScreen(), c.screenAfter);
        EXPECT_EQ(boxTexts(k.h.window), c.boxes);
        EXPECT_EQ(k.h.lobby.gameList.size(), c.games);
    }
}

// The first "ok,0" moves the client on to creating a game, so the second is read as the answer to
// a creation. There only a bare "ok" counts as success, hence the failure box.
TEST(LobbyReply, NoGamesThenAnotherReplyIsReadAsARefusedCreation) {
    Connected k;
    k.h.frame.drawScreen(6, k.h.lobby);
    k.h.lobby.currentState = core::state::mainMenu;

    k.deliver("ok,0");
    k.deliver("ok,0");

    EXPECT_EQ(boxTexts(k.h.window), std::vector<std::string>{protocol::kCreationFailedText});
    EXPECT_EQ(k.h.lobby.currentState, core::state::creatingGame);
}

// With playerCount 3, slots 2 and 3 read "--Empty--" and the fourth label stays blank. The creator
// takes slot 1 but starts as not ready, like the empty slots.
TEST(CreateGameReply, OkOpensTheRoomWithTheCreatorInSlotOneAndListens) {
    Connected k;
    k.h.frame.drawScreen(7, k.h.lobby);
    k.h.lobby.currentState = core::state::creatingGame;
    k.h.lobby.userName = "ann";
    k.h.lobby.playerCount = 3;

    k.deliver("ok");

    EXPECT_EQ(k.h.lobby.currentState, core::state::gameRoom);
    EXPECT_EQ(k.h.frame.currentScreen(), 9);
    EXPECT_EQ(slotTexts(k.h.frame),
              (std::vector<std::string>{"ann", "--Empty--", "--Empty--", ""}));
    for (std::int16_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(k.h.frame.labelColour(i), colours::notReady);
    }
    EXPECT_EQ(k.h.lobby.mySlot, 1);
    EXPECT_EQ(k.h.lobby.sQRB->state(), net::sckListening);
    EXPECT_EQ(k.h.lobby.sQRB->LocalPort(), k.h.lobby.constants.localGamePort);
}

// The trailing comma alone makes this a refusal: the success reply has to be exactly "ok". The
// state stays on creation, and no listener is opened.
TEST(CreateGameReply, AnythingElseIsARefusalAndTheFormStays) {
    Connected k;
    k.h.frame.drawScreen(7, k.h.lobby);
    k.h.lobby.currentState = core::state::creatingGame;

    k.deliver("ok,");

    EXPECT_EQ(boxTexts(k.h.window), std::vector<std::string>{protocol::kCreationFailedText});
    EXPECT_EQ(k.h.lobby.currentState, core::state::creatingGame);
    EXPECT_EQ(k.h.frame.currentScreen(), 7);
    EXPECT_EQ(k.h.lobby.sQRB->state(), net::sckClosed);
}

TEST(CreateGameReply, AGamePortTakenStillShowsTheRoom) {
    Connected k;
    // Holds the game port until the test ends, so the client's own attempt to listen on it fails.
    // It has to exist before the reply is delivered.
    support::TcpListener taken("127.0.0.1", k.h.lobby.constants.localGamePort);
    k.h.frame.drawScreen(7, k.h.lobby);
    k.h.lobby.currentState = core::state::creatingGame;
    k.h.lobby.playerCount = 2;

    k.deliver("ok");

    EXPECT_EQ(k.h.lobby.currentState, core::state::gameRoom);
    EXPECT_EQ(k.h.frame.currentScreen(), 9);
    EXPECT_EQ(k.h.lobby.mySlot, 1);
    EXPECT_NE(k.h.lobby.sQRB->state(), net::sckListening);
    EXPECT_TRUE(k.h.window.boxes.empty());
}

namespace {

// A player called carl in the lobby with one game listed. The base class has already connected and
// greeted, and the fields are filled before the screen is drawn because drawScreen is given the
// lobby. The empty last entry matches what splitting a real list leaves.
struct InLobby : Connected {
    InLobby() {
        h.lobby.userName = "carl";
        h.lobby.playerCount = 3;
        h.lobby.gameList = {"A.bob.1.3.30.J1", ""};
        h.lobby.currentState = core::state::lobby;
        h.frame.drawScreen(8, h.lobby);
    }
};

} // namespace

TEST(Lobby, ListRefreshesRedrawTheList) {
    // An empty piece makes no row, so "|" and an empty list both show 0 rows, while two games show
    // 2 despite the trailing separator. Only the first element spells out std::pair; the others
    // take their type from it.
    for (const auto& [message, rows] :
         {std::pair{"ok,1,|", 0U}, {"ok,1,A.b.1.2.3.J|B.c.2.2.9.K|", 2U}, {"ok,1,", 0U}}) {
        SCOPED_TRACE(message);
        InLobby k;

        k.deliver(message);

        EXPECT_EQ(k.h.frame.currentScreen(), 8);
        EXPECT_EQ(k.h.frame.rows(ControlKind::lists, 0).size(), rows);
        EXPECT_EQ(k.h.lobby.currentState, core::state::lobby);
    }
}

// The first field is not looked at. After it comes one entry per slot, in slot order, with the
// name in the middle and the ready flag last. The entry whose name equals userName sets mySlot,
// here carl in the second entry.
TEST(Lobby, ARosterOpensTheRoomWithMySlotFromIt) {
    InLobby k;

    k.deliver("whatever,1:bob:1,0:carl:0,");

    EXPECT_EQ(k.h.frame.currentScreen(), 9);
    EXPECT_EQ(slotTexts(k.h.frame), (std::vector<std::string>{"bob", "carl", "--Empty--", ""}));
    EXPECT_EQ(k.h.frame.labelColour(1), colours::ready);
    EXPECT_EQ(k.h.frame.labelColour(2), colours::notReady);
    EXPECT_EQ(k.h.lobby.mySlot, 2);
    EXPECT_EQ(k.h.lobby.currentState, core::state::gameRoom);
    EXPECT_EQ(k.h.lobby.sQRB->state(), net::sckListening);
}

// In these cases mySlot stays 0, as no entry matching the player is processed into a labelled
// slot. An entry counts only when a comma follows it, so the unterminated carl is dropped. With
// six entries the first four fill the labels, even though playerCount is 3, and carl in the fifth
// gets no slot. The room's screen can be showing while the state is still 9, the lobby.
TEST(Lobby, RosterEdgeCases) {
    const struct {
        const char* name;
        std::string message;
        std::vector<std::string> shownSlots;
        std::int32_t mySlot;
        std::int32_t stateAfter;
    } cases[] = {
        // The ready flag that is not a number stops the update there: no room, no listener.
        {"flag not a number", "x,1:bob:yes,0:carl:1,", {"bob", "--Empty--", "--Empty--", ""}, 0, 9},
        {"nobody is me", "x,1:bob:1,", {"bob", "--Empty--", "--Empty--", ""}, 0, 10},
        {"ok with count 0 is a roster", "ok,0,", {"--Empty--", "--Empty--", "--Empty--", ""}, 0, 9},
        {"more slots than labels",
         "x,1:a:1,1:b:1,1:c:1,1:d:1,1:carl:1,1:f:1,",
         {"a", "b", "c", "d"},
         0,
         10},
        {"no comma after the only slot",
         "x,1:carl:1",
         {"--Empty--", "--Empty--", "--Empty--", ""},
         0,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InLobby k;

        k.deliver(c.message);

        EXPECT_EQ(k.h.frame.currentScreen(), 9);
        EXPECT_EQ(slotTexts(k.h.frame), c.shownSlots);
        EXPECT_EQ(k.h.lobby.mySlot, c.mySlot);
        EXPECT_EQ(k.h.lobby.currentState, c.stateAfter);
        // The status line keeps the instructions.
        EXPECT_EQ(k.h.frame.text(ControlKind::lbls, 5).rfind("Instructions:", 0), 0U);
    }
}

// The same word at the main menu changes nothing, but in the lobby it shuts everything down: the
// master socket is released, the server sees the connection close and the socket service stops.
TEST(Lobby, FailEndsTheProgramAfterTheBox) {
    InLobby k;

    k.deliver("fail");

    EXPECT_EQ(boxTexts(k.h.window), std::vector<std::string>{protocol::kLobbyFailureText});
    EXPECT_EQ(k.h.window.endCalls, 1);
    EXPECT_FALSE(k.h.lobby.sMaster);
    EXPECT_TRUE(k.peer.waitClosed());
    EXPECT_FALSE(net::modEventSocket::ServiceStarted());
}

namespace {

// A player called ann in slot 1 of a room for three, with the room's screen already drawn.
struct InRoom : Connected {
    InRoom() {
        h.lobby.userName = "ann";
        h.lobby.playerCount = 3;
        h.lobby.mySlot = 1;
        h.lobby.currentState = core::state::gameRoom;
        h.frame.drawScreen(9, h.lobby);
    }
};

} // namespace

// The second roster is shorter, so slot 2 must go back to "--Empty--" and not keep bob's name.
// Only the text is reset, while colours change just for slots the roster lists. The whole message
// is kept as lastRoster.
TEST(GameRoom, RostersPlaceNamesBySlotAndKeepTheColourOfAnEmptiedSlot) {
    InRoom k;

    k.deliver("ok,1:ann:1,0:bob:1,");
    EXPECT_EQ(slotTexts(k.h.frame), (std::vector<std::string>{"ann", "bob", "--Empty--", ""}));
    EXPECT_EQ(k.h.frame.labelColour(2), colours::ready);
    k.deliver("ok,1:ann:0,");

    EXPECT_EQ(slotTexts(k.h.frame),
              (std::vector<std::string>{"ann", "--Empty--", "--Empty--", ""}));
    EXPECT_EQ(k.h.frame.labelColour(1), colours::notReady);
    EXPECT_EQ(k.h.frame.labelColour(2), colours::ready); // bob's colour stays
    EXPECT_EQ(k.h.lobby.lastRoster, "ok,1:ann:0,");
    EXPECT_EQ(k.h.lobby.mySlot, 1);
}

TEST(GameRoom, ReadinessOffersAndWithdrawsTheStartButton) {
    InRoom k;
    // The status line, centred at 154, and whether the start button is offered.
    const auto expectStatus = [&](const std::string& text, core::Colour colour, bool offered) {
        EXPECT_EQ(k.h.frame.text(ControlKind::lbls, 5), text);
        EXPECT_EQ(k.h.frame.labelColour(5), colour);
        const core::Geometry g = k.h.frame.geometry(ControlKind::lbls, 5);
        // The half pixel allows for rounding: a width of 201 centres at 299.5, so a left edge of
        // 299 or 300 passes.
        EXPECT_TRUE(g.top == 154 && std::abs(g.left - (800 - g.width) / 2.0) <= 0.5);
        EXPECT_EQ(k.h.frame.visible(ControlKind::btns, 0), offered);
        EXPECT_EQ(k.h.frame.enabled(ControlKind::btns, 0), offered);
    };

    k.deliver("allready");
    {
        SCOPED_TRACE("allready");
        expectStatus(protocol::kEveryoneReadyText, colours::ready, true);
    }
    k.deliver("notready,");
    {
        SCOPED_TRACE("notready");
        expectStatus(protocol::kGetReadyText, colours::waiting, false);
    }

    // The button was withdrawn just before, so it is offered again to show that an unknown message
    // leaves it in place.
    k.deliver("allready");
    EXPECT_TRUE(k.h.frame.visible(ControlKind::btns, 0));
    k.deliver("something else");
    EXPECT_TRUE(k.h.frame.visible(ControlKind::btns, 0));
    EXPECT_EQ(k.h.lobby.currentState, core::state::gameRoom);
}

// With no game to play it, the game ends for this player as when its game leaves: the server
// hears 08 and the leave, and the user is back at the menu instead of on a game screen for ever.
TEST(GameRoom, StartWithoutAGameEndsItAsTheGameLeavingDoes) {
    InRoom k;
    k.h.lobby.lastRoster = "ok,1:ann:1,1:bob:1,";

    k.deliver("start");

    // The byte 08 comes first, followed by the four bytes of the leave.
    EXPECT_EQ(k.peer.recvExactly(5), "\x08\xFE\xFF\xFF\xFF");
    EXPECT_EQ(k.h.lobby.currentState, core::state::mainMenu);
    EXPECT_EQ(k.h.frame.currentScreen(), 6);
    EXPECT_TRUE(k.h.window.boxes.empty());
    // The game's frames that follow are not taken for menu replies.
    k.deliver("\x10\x20\x30\x40\x50\x60\x01");
    EXPECT_EQ(k.h.lobby.currentState, core::state::mainMenu);
    EXPECT_TRUE(k.h.window.boxes.empty());
    // An empty result shows that the late frames drew no further answer from the client.
    EXPECT_EQ(k.peer.recvExactly(1, 100), "");
}

// The text has 13 characters and the closing zero byte is part of the message. The explicit length
// is needed because a string built from the bare literal would stop before that zero.
TEST(GameRoom, TheStartNoticeIsFourteenBytes) {
    EXPECT_EQ(protocol::gameStartNotice(), std::string("u can connect\0", 14));
}
