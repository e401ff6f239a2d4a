// The user's clicks and keys, screen by screen: what goes out on sMaster, byte for byte, and
// which screen and client state follow. The master server is a plain loopback peer.
#include "userActions.h"
#include "LobbyHarness.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <optional>
#include <string>
#include <vector>

namespace {

using core::ControlKind;
namespace state = core::state;

// The length is given because the second byte is zero; built from the bare literal, the string
// would end after one byte.
const std::string kHello("\x01\x00\x01\x04", 4);
const std::string kLeaveLobby("\xFF\xFF\xFF\xFF", 4);
const std::string kLeaveGame("\xFE\xFF\xFF\xFF", 4);
// Sent by the test itself after the handler: what arrives before it is all the handler sent.
const std::string kMarker = "\x7F<end>";

std::string welcome(const std::string& name) {
    return "Welcome " + name + " Please choose an option";
}

// A client connected to its master server, the version hello already read by the peer.
struct Client {
    // Must stay above h, whose initializer reads master.port(). Members are built in declaration
    // order, so swapping the two would ask a listener that does not exist yet for its port.
    support::TcpListener master;
    support::LobbyHarness h{support::testConstants(master.port())};
    support::TcpConnection peer;

    // Loads the client, accepts its connection, then pumps the window until the client has handled
    // the connect and reached state 1. Reading the hello here leaves the stream empty, so the
    // first sent() returns only what the test provoked. The checks are EXPECT because ASSERT
    // returns from the function, which a constructor does not allow.
    Client() {
        h.load();
        peer = master.accept();
        EXPECT_TRUE(peer.valid());
        EXPECT_TRUE(h.window.pumpUntil([&] { return h.lobby.currentState == 1; }));
        EXPECT_EQ(peer.recvExactly(4), kHello);
    }

    // Puts the client straight onto a screen without the messages that normally lead there. The
    // state is assigned after the drawing, so the requested value is the one that stands when the
    // handler runs.
    void show(std::int32_t screen, std::int32_t clientState) {
        h.frame.drawScreen(screen, h.lobby);
        h.lobby.currentState = clientState;
    }

    // Everything sent since the last call; needs sMaster connected.
    std::string sent() {
        // The marker travels on the same TCP stream as the handler's bytes, and the stream keeps
        // their order, so no waiting time is needed to show that nothing was sent.
        h.lobby.sMaster->SendData(net::Variant(kMarker));
        std::string got;
        // Reads byte by byte, since the length of the handler's output is not known beforehand. If
        // a second passes without a byte, the suffix added to the result makes the comparison fail
        // with a readable reason instead of hanging.
        while (!got.ends_with(kMarker)) {
            const std::string next = peer.recvExactly(1, 1000);
            if (next.empty()) {
                return got + "<marker missing>";
            }
            got += next;
        }
        // Cuts off the six marker bytes: 0x06 followed by the marker is seven bytes, of which one
        // is returned.
        return got.substr(0, got.size() - kMarker.size());
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const support::ShownBox& b : h.window.boxes) {
            texts.push_back(b.text);
        }
        return texts;
    }
};

using Action = void (*)(core::Lobby&);
// The action is a plain function pointer. The lambdas below convert to it only because they
// capture nothing, so a new trigger has to get everything from the lobby argument.
struct Trigger {
    const char* name;
    Action run;
};
const Trigger kButton0{"button 0", [](core::Lobby& l) { screens::btns_Click(l, 0); }};
// 13 is the carriage return code that the Enter key delivers.
const Trigger kEnterIn0{"Enter in txts(0)",
                        [](core::Lobby& l) { screens::txts_KeyPress(l, 0, 13); }};
const Trigger kEnterIn1{"Enter in txts(1)",
                        [](core::Lobby& l) { screens::txts_KeyPress(l, 1, 13); }};

// --- Login and account forms ---

struct Form {
    std::int32_t screen;
    std::string head;  // the request's first byte
    // The only difference in layout between the two requests: the account form puts a comma after
    // the password, the login form goes straight to the zero byte.
    std::string extra; // what comes between the password and the 0x00
};
const Form kLoginForm{4, "\x03", ""};
const Form kAccountForm{5, "\x04", ","};

// Crosses two forms, three triggers and three pairs of texts, with a new client for each of the 18
// combinations. The pairs include both ends of the accepted range: empty fields pass, and so do
// fields of exactly 15 characters.
TEST(UserActionsCredentials, FormsSendTheirRequestFromTheButtonOrEnterInEitherBox) {
    struct Typed {
        std::string name, password;
    };
    const std::vector<Typed> typed = {
        {"Bob42", "Secret9"}, {"", ""}, {"ABCDEFGHIJKLMNO", "123456789012345"}};
    for (const Form& form : {kLoginForm, kAccountForm}) {
        for (const Trigger& trigger : {kButton0, kEnterIn0, kEnterIn1}) {
            for (const Typed& t : typed) {
                SCOPED_TRACE(testing::Message() << "screen " << form.screen << ", " << trigger.name
                                                << ", '" << t.name << "'");
                Client c;
                c.show(form.screen, state::login);
                c.h.frame.setText(ControlKind::txts, 0, t.name);
                c.h.frame.setText(ControlKind::txts, 1, t.password);

                trigger.run(c.h.lobby);

                // The zero byte is added as a char, because adding the literal "\0" would append
                // nothing. Bob42 and Secret9 on the login form give 0x03, then ",Bob42,Secret9",
                // then 0x00.
                EXPECT_EQ(c.sent(),
                          form.head + "," + t.name + "," + t.password + form.extra + '\0');
                EXPECT_EQ(c.h.lobby.userName, t.name);
                EXPECT_EQ(c.h.lobby.password, t.password);
                // Submitting changes neither screen nor state; the client stays on the form after
                // the request has gone out.
                EXPECT_EQ(c.h.frame.currentScreen(), form.screen);
                EXPECT_EQ(c.h.lobby.currentState, state::login);
                EXPECT_TRUE(c.h.window.boxes.empty());
            }
        }
    }
}

TEST(UserActionsCredentials, RefusedFieldShowsOneBoxAndSendsNothing) {
    const std::string tooLong = "Exceeds maximum length of 15 characters";
    const std::string invalid = "Invalid Character";
    struct Case {
        Form form;
        std::string name, password, box;
    };
    // The rows with two faults pin the order of the checks. "pass word 123456" has 16 characters
    // and contains spaces, and the box reports the length, so length comes before characters.
    // "b.b" with a 16-character password reports the username, so the name is judged before the
    // password and only the first fault is shown.
    const std::vector<Case> cases = {
        {kLoginForm, "bob smith", "pw", "Username: " + invalid},
        {kLoginForm, "abcdefghijklmnop", "pw", "Username: " + tooLong},
        {kLoginForm, "bob", "pass word", "Password: " + invalid},
        {kLoginForm, "bob", "pass word 123456", "Password: " + tooLong},
        {kLoginForm, "b.b", "abcdefghijklmnop", "Username: " + invalid},
        {kAccountForm, "bob,", "pw", "Username: " + invalid},
        {kAccountForm, "bob", "abcdefghijklmnop", "Password: " + tooLong},
        {kAccountForm, "abcdefghijklmnop", "p w", "Username: " + tooLong},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << k.form.screen << ", '" << k.name << "', '"
                                        << k.password << "'");
        Client c;
        c.show(k.form.screen, state::login);
        c.h.frame.setText(ControlKind::txts, 0, k.name);
        c.h.frame.setText(ControlKind::txts, 1, k.password);
        // Stays empty if no box opens, so the later comparison with the form's screen also fails
        // when the callback did not run.
        std::optional<std::int32_t> screenWhileOpen;
        c.h.window.whileBoxOpen = [&](const support::ShownBox&) {
            screenWhileOpen = c.h.frame.currentScreen();
        };

        screens::btns_Click(c.h.lobby, 0);

        ASSERT_EQ(c.boxTexts(), std::vector<std::string>{k.box});
        EXPECT_FALSE(c.h.window.boxes[0].critical);
        EXPECT_EQ(c.h.window.boxes[0].title, c.h.window.programTitle());
        EXPECT_EQ(c.sent(), "");
        EXPECT_EQ(c.h.lobby.currentState, state::login);
        // The account form goes back to the choice only once the box is dismissed.
        EXPECT_EQ(screenWhileOpen, k.form.screen);
        // A refused login keeps its form and both typed texts, so the user can correct them.
        if (k.form.screen == kLoginForm.screen) {
            EXPECT_EQ(c.h.frame.currentScreen(), 4);
            EXPECT_EQ(c.h.frame.text(ControlKind::txts, 0), k.name);
            EXPECT_EQ(c.h.frame.text(ControlKind::txts, 1), k.password);
        } else {
            EXPECT_EQ(c.h.frame.currentScreen(), 3);
        }
    }
}

// --- Game creation ---

TEST(UserActionsGameCreation, SendsTheNameUnexaminedWithTheSlotsOfTheCombo) {
    // Holds a comma, a dot and a bar on purpose. The comma also separates the fields of the
    // request, yet the name goes out unchanged.
    std::string name = "Ann's game, v1.2 | all welcome";
    // The text above has 30 characters, so one '!' brings it to 31, the longest accepted name. The
    // subtraction is unsigned, so the starting text must not grow beyond 31 characters.
    name += std::string(31 - name.size(), '!');
    ASSERT_EQ(name.size(), 31U);
    struct Case {
        std::int32_t row;
        std::string digit;
    };
    for (const Trigger& trigger : {kButton0, kEnterIn0}) {
        for (const Case& k : std::vector<Case>{{0, "2"}, {1, "3"}, {2, "4"}}) {
            SCOPED_TRACE(testing::Message() << trigger.name << ", row " << k.row);
            Client c;
            c.show(7, state::creatingGame);
            c.h.frame.setText(ControlKind::txts, 0, name);
            c.h.frame.setSelectedRow(ControlKind::cbos, 0, k.row);

            trigger.run(c.h.lobby);

            // Row 0 sends 0x05, a comma, the name, ",2," and the zero byte. The digit is the row
            // plus two, the same number that playerCount receives.
            EXPECT_EQ(c.sent(), "\x05," + name + "," + k.digit + "," + '\0');
            EXPECT_EQ(c.h.lobby.gameName, name);
            EXPECT_EQ(c.h.lobby.playerCount, k.row + 2);
            EXPECT_EQ(c.h.frame.currentScreen(), 7);
            EXPECT_EQ(c.h.lobby.currentState, state::creatingGame);
            EXPECT_TRUE(c.h.window.boxes.empty());
        }
    }
}

// Lengths 0 and 32 lie just outside the accepted range of 1 to 31. Row 2 still sets playerCount to
// 4 although the name is refused, while gameName keeps its earlier value.
TEST(UserActionsGameCreation, EmptyOrTooLongNameIsRefusedButTheSlotsAreTaken) {
    for (const std::string& name : {std::string(), std::string(32, 'g')}) {
        SCOPED_TRACE(name.size());
        Client c;
        c.show(7, state::creatingGame);
        c.h.lobby.gameName = "earlier";
        c.h.frame.setText(ControlKind::txts, 0, name);
        c.h.frame.setSelectedRow(ControlKind::cbos, 0, 2);

        screens::btns_Click(c.h.lobby, 0);

        ASSERT_EQ(c.boxTexts(), std::vector<std::string>{
                                    "Invalid Game Name it must be between 1 and 31 letters"});
        EXPECT_FALSE(c.h.window.boxes[0].critical);
        EXPECT_EQ(c.sent(), "");
        EXPECT_EQ(c.h.lobby.playerCount, 4);
        EXPECT_EQ(c.h.lobby.gameName, "earlier");
        EXPECT_EQ(c.h.frame.currentScreen(), 7);
        EXPECT_EQ(c.h.lobby.currentState, state::creatingGame);
    }
}

TEST(UserActionsKeys, EnterActsOnlyOnTheFormsAndOtherKeysNever) {
    struct Case {
        std::int32_t screen, clientState;
        std::int16_t box, key;
    };
    // The first four rows press Enter on screens without a form to submit. The others press
    // something else on a form, among them line feed (10), which must not be taken for Enter (13),
    // and a negative code.
    const std::vector<Case> cases = {
        {3, state::login, 0, 13},        {6, state::mainMenu, 0, 13},
        {8, state::lobby, 0, 13},        {9, state::gameRoom, 0, 13},
        {4, state::login, 0, 'a'},       {4, state::login, 1, 10},
        {5, state::login, 0, ' '},       {7, state::creatingGame, 0, 9},
        {7, state::creatingGame, 0, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << k.screen << ", key " << k.key);
        Client c;
        c.show(k.screen, k.clientState);
        // Acceptable texts, so that a wrong submit would send something.
        c.h.frame.setText(ControlKind::txts, 0, "bob");
        c.h.frame.setText(ControlKind::txts, 1, "pw");

        screens::txts_KeyPress(c.h.lobby, k.box, k.key);

        EXPECT_EQ(c.sent(), "");
        EXPECT_EQ(c.h.frame.currentScreen(), k.screen);
        EXPECT_EQ(c.h.lobby.currentState, k.clientState);
        EXPECT_TRUE(c.h.window.boxes.empty());
    }
}

// --- Main menu, back and leaving ---

TEST(UserActionsMenu, CreateAGameOpensTheFormAndJoinTheLobbyOnlyAsks) {
    {
        // Opening the creation form is purely local: screen and state change at once and the
        // server is not told.
        Client c;
        c.show(6, state::mainMenu);
        screens::btns_Click(c.h.lobby, 0);
        EXPECT_EQ(c.h.frame.currentScreen(), 7);
        EXPECT_EQ(c.h.lobby.currentState, state::creatingGame);
        EXPECT_EQ(c.sent(), "");
    }
    {
        Client c;
        c.show(6, state::mainMenu);
        screens::btns_Click(c.h.lobby, 1);
        // One byte goes out and the client stays on the menu; the click alone does not open the
        // lobby.
        EXPECT_EQ(c.sent(), "\x06");
        EXPECT_EQ(c.h.frame.currentScreen(), 6);
        EXPECT_EQ(c.h.lobby.currentState, state::mainMenu);
    }
}

struct BackToMenu {
    const char* name;
    std::int32_t screen, clientState;
    std::int16_t button;
    std::string notice; // empty: nothing is sent
};
// Has to stay below kLeaveLobby and kLeaveGame, whose contents it copies: constants of one source
// file are initialized in the order they are written.
const std::vector<BackToMenu> kBackToMenu = {
    {"Back", 7, state::creatingGame, 1, ""},
    {"Leave Lobby", 8, state::lobby, 0, kLeaveLobby},
    {"Leave Game", 9, state::gameRoom, 1, kLeaveGame},
};

// Shared check for the menu after going back. It expects userName to have been set to "Bob42"
// beforehand and no box to have been shown, and it uses EXPECT so that one mismatch does not hide
// the others.
void expectMainMenu(const Client& c) {
    EXPECT_EQ(c.h.frame.currentScreen(), 6);
    EXPECT_EQ(c.h.lobby.currentState, state::mainMenu);
    EXPECT_EQ(c.h.frame.text(ControlKind::lbls, 0), welcome("Bob42"));
    const core::Geometry g = c.h.frame.geometry(ControlKind::lbls, 0);
    EXPECT_NEAR(g.left, (800 - g.width) / 2.0, 1.0);
    EXPECT_TRUE(c.h.window.boxes.empty());
}

TEST(UserActionsMenu, BackAndLeavingReturnToTheWelcomedMenuWithTheirNotice) {
    for (const BackToMenu& k : kBackToMenu) {
        SCOPED_TRACE(k.name);
        Client c;
        c.h.lobby.userName = "Bob42";
        // Port 0 lets the system pick a free one. The socket must be listening before the click,
        // or the last check could not tell whether leaving had closed it.
        c.h.lobby.sQRB->SetLocalPort(0);
        c.h.lobby.sQRB->Listen();
        c.show(k.screen, k.clientState);
        // Where the client stood when its notice went out.
        std::vector<std::pair<std::int32_t, std::int32_t>> atSend;
        // Records screen and state at the moment of sending. Nothing is pumped between the click
        // and the checks, so the callback has to run within the click itself.
        c.h.lobby.sMaster->onSendComplete = [&] {
            atSend.emplace_back(c.h.frame.currentScreen(), c.h.lobby.currentState);
        };

        screens::btns_Click(c.h.lobby, k.button);

        // Detached before sent(), whose marker would otherwise add an entry of its own. The
        // callback also refers to atSend, which is destroyed before the client.
        c.h.lobby.sMaster->onSendComplete = nullptr;
        expectMainMenu(c);
        EXPECT_EQ(c.sent(), k.notice);
        if (k.notice == kLeaveLobby) {
            // The menu is drawn before the notice.
            EXPECT_EQ(atSend, (std::vector<std::pair<std::int32_t, std::int32_t>>{{6, 6}}));
        } else if (k.notice == kLeaveGame) {
            // Leaving a game works the other way round from leaving the lobby: the notice goes out
            // while screen 9 and state 10 are still in place, and the menu follows.
            EXPECT_EQ(atSend, (std::vector<std::pair<std::int32_t, std::int32_t>>{{9, 10}}));
        } else {
            EXPECT_TRUE(atSend.empty());
        }
        // Leaving a game leaves the local game link alone.
        EXPECT_EQ(c.h.lobby.sQRB->state(), net::sckListening);
    }
}

TEST(UserActionsMenu, LeavingOnAClosedLinkSkipsTheNoticeAndStillReturns) {
    for (const BackToMenu& k : kBackToMenu) {
        SCOPED_TRACE(k.name);
        Client c;
        c.h.lobby.userName = "Bob42";
        c.show(k.screen, k.clientState);
        // Closed from the client's side before the click. Waiting for the peer to see it makes
        // sure the link is really down.
        c.h.lobby.sMaster->CloseSck();
        ASSERT_TRUE(c.peer.waitClosed());

        screens::btns_Click(c.h.lobby, k.button);

        // Only the menu is checked, because sent() puts its marker through sMaster and needs that
        // link open.
        expectMainMenu(c);
    }
}

// Screen 9 and its button are the same in every row, so only the state can decide. In gameRoom the
// click sends 0x09; in the other three states it sends nothing. Screen and state stay as they were
// either way.
TEST(UserActionsMenu, StartGameAsksOnlyInTheGameRoomState) {
    struct Case {
        std::int32_t clientState;
        std::string request;
    };
    const std::vector<Case> cases = {
        {state::gameRoom, "\x09"}, {state::lobby, ""}, {state::mainMenu, ""}, {state::inGame, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.clientState);
        Client c;
        c.show(9, k.clientState);

        screens::btns_Click(c.h.lobby, 0);

        EXPECT_EQ(c.sent(), k.request);
        EXPECT_EQ(c.h.frame.currentScreen(), 9);
        EXPECT_EQ(c.h.lobby.currentState, k.clientState);
        EXPECT_TRUE(c.h.window.boxes.empty());
    }
}

// --- Server choice ---

// Screen 2 with two servers listed; a wrong host would be 127.0.0.2, where nobody listens.
void showServerChoice(Client& c) {
    c.show(2, state::serverList);
    // The servers and the list rows are filled separately and must keep the same order, because
    // the selected row serves as the index: row 1 means servers[1].
    c.h.lobby.servers[0] = {"A", "127.0.0.2", 5, true};
    c.h.lobby.servers[1] = {"B", "127.0.0.1", 3, true};
    c.h.frame.addRow(ControlKind::lists, 0, "A (5 ms)");
    c.h.frame.addRow(ControlKind::lists, 0, "B (3 ms)");
    // A value that matches neither listed server, so any write by the handler shows.
    c.h.lobby.chosenServer = 7;
}

TEST(UserActionsServerChoice, JoinWithoutASelectionOnlyWarns) {
    Client c;
    showServerChoice(c);
    c.h.frame.setSelectedRow(ControlKind::lists, 0, -1);

    screens::lbls_Click(c.h.lobby, 1);

    ASSERT_EQ(c.boxTexts(), std::vector<std::string>{"Please select a server!"});
    EXPECT_TRUE(c.h.window.boxes[0].critical);
    // The label stays enabled and the link stays up, so the user can select a server and try
    // again.
    EXPECT_TRUE(c.h.frame.enabled(ControlKind::lbls, 1));
    EXPECT_EQ(c.h.lobby.currentState, state::serverList);
    EXPECT_EQ(c.h.lobby.chosenServer, 7);
    EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckConnected);
    EXPECT_EQ(c.sent(), "");
}

// Picks row 1, so a handler that always took the first server would go to the wrong host. The
// click disables the label, stores the choice and drops the old link; the new connection then
// arrives at the same listener.
TEST(UserActionsServerChoice, JoinConnectsToTheSelectedServerAndSendsTheHello) {
    Client c;
    showServerChoice(c);
    c.h.frame.setSelectedRow(ControlKind::lists, 0, 1);

    screens::lbls_Click(c.h.lobby, 1);

    EXPECT_FALSE(c.h.frame.enabled(ControlKind::lbls, 1));
    EXPECT_EQ(c.h.lobby.chosenServer, 1);
    // Read before any pumping: the click only starts the connection. State 1 and the hello follow
    // once the window has processed the connect.
    EXPECT_EQ(c.h.lobby.currentState, state::connecting);
    EXPECT_TRUE(c.h.window.boxes.empty());
    EXPECT_TRUE(c.peer.waitClosed());

    support::TcpConnection server = c.master.accept();
    ASSERT_TRUE(server.valid());
    ASSERT_TRUE(c.h.window.pumpUntil([&] { return c.h.lobby.currentState == 1; }));
    EXPECT_EQ(server.recvExactly(4), kHello);
}

TEST(UserActionsServerChoice, OtherLabelsTheListAndOtherScreensDoNothing) {
    struct Case {
        const char* name;
        std::int32_t screen;
        void (*click)(core::Lobby&, std::int16_t);
        std::int16_t index;
    };
    const std::vector<Case> cases = {
        {"label 0", 2, screens::lbls_Click, 0},
        {"label 2", 2, screens::lbls_Click, 2},
        {"the list", 2, screens::lists_Click, 0},
        {"label 1 on screen 4", 4, screens::lbls_Click, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client c;
        showServerChoice(c);
        c.h.frame.setSelectedRow(ControlKind::lists, 0, 1);
        // Draws directly instead of calling show, so the state remains serverList and the screen
        // is the only thing that can stop label 1 from joining.
        if (k.screen != 2) {
            c.h.frame.drawScreen(k.screen, c.h.lobby);
        }

        k.click(c.h.lobby, k.index);

        EXPECT_TRUE(c.h.window.boxes.empty());
        EXPECT_EQ(c.h.lobby.currentState, state::serverList);
        EXPECT_EQ(c.h.lobby.chosenServer, 7);
        EXPECT_EQ(c.h.frame.currentScreen(), k.screen);
        EXPECT_TRUE(c.h.frame.enabled(ControlKind::lbls, 1));
        // An ASSERT because sent() on the next line relies on this link; without it the marker
        // could not arrive.
        ASSERT_EQ(c.h.lobby.sMaster->state(), net::sckConnected);
        EXPECT_EQ(c.sent(), "");
    }
}

// --- Lobby list ---

// Screen 8 in the lobby state with the given entries; clicks arrive through the list box's own
// event, as the program delivers them.
void showLobby(Client& c, std::vector<std::string> gameList) {
    // The list must be in place before show draws screen 8, since the drawing turns its entries
    // into rows.
    c.h.lobby.gameList = std::move(gameList);
    c.show(8, state::lobby);
    // Outside the 2 to 4 slots that the creation form offers and different from the entries used
    // here, so an unchanged 9 means the handler did not touch it.
    c.h.lobby.playerCount = 9;
}

// The signal names item 0 whatever the test has selected, and the outcome still follows the
// selected row, even when that is -1. The list needs at least one row for item(0) to exist.
void clickList(Client& c) {
    QListWidget& list = c.h.frame.list(0);
    emit list.itemClicked(list.item(0));
}

// Fields are separated by dots and counted from zero: in the first entry field 3 is "4", the
// slots, and field 5 is "J1", the join text. The empty entry ends the list, so three entries give
// two rows. The bytes 0x01 and 0xFF show that the join text is sent back without conversion.
const std::vector<std::string> kGames = {"Arena.bob.2.4.38.J1", "Duel.carl.1.3.12.J\x01\xFF", ""};

TEST(UserActionsLobby, PickedGameSendsItsJoinTextAsListedAndTakesItsSlots) {
    struct Case {
        std::int32_t row;
        std::string join;
        std::int32_t slotCount;
    };
    for (const Case& k : std::vector<Case>{{0, "J1", 4}, {1, "J\x01\xFF", 3}}) {
        SCOPED_TRACE(k.row);
        Client c;
        showLobby(c, kGames);
        ASSERT_EQ(c.h.frame.rows(ControlKind::lists, 0).size(), 2U);
        c.h.frame.setSelectedRow(ControlKind::lists, 0, k.row);

        clickList(c);

        EXPECT_EQ(c.sent(), k.join);
        EXPECT_EQ(c.h.lobby.playerCount, k.slotCount);
        EXPECT_EQ(c.h.frame.currentScreen(), 8);
        EXPECT_EQ(c.h.lobby.currentState, state::lobby);
        EXPECT_TRUE(c.h.window.boxes.empty());
    }
}

TEST(UserActionsLobby, NoSelectedRowShowsInvalidSelection) {
    Client c;
    showLobby(c, kGames);
    c.h.frame.setSelectedRow(ControlKind::lists, 0, -1);

    clickList(c);

    ASSERT_EQ(c.boxTexts(), std::vector<std::string>{"Invalid Selection"});
    EXPECT_FALSE(c.h.window.boxes[0].critical);
    EXPECT_EQ(c.sent(), "");
    EXPECT_EQ(c.h.lobby.playerCount, 9);
}

// Nothing may be taken from an entry unless both needed fields are good. "Arena.bob.2.4.38" has a
// valid 4 in field 3 but no join text, and playerCount must still read 9, so the handler cannot
// store the slots before it has found field 5.
TEST(UserActionsLobby, MalformedEntryIsIgnoredWhole) {
    const std::vector<std::string> entries = {
        "Arena.bob.2.4.38",    // no field 5, though field 3 is a number
        "Duel.carl.1.x.12.J2", // field 3 not a number
        "Duel.carl.1..12.J2",  // field 3 empty
        "Arena",
    };
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        Client c;
        // The empty string closes the list after its single entry, as in kGames.
        showLobby(c, {entry, ""});
        c.h.frame.setSelectedRow(ControlKind::lists, 0, 0);

        clickList(c);

        EXPECT_EQ(c.sent(), "");
        EXPECT_EQ(c.h.lobby.playerCount, 9);
        EXPECT_TRUE(c.h.window.boxes.empty());
        EXPECT_EQ(c.h.frame.currentScreen(), 8);
        EXPECT_EQ(c.h.lobby.currentState, state::lobby);
    }
}

// A valid row is selected, so the state is the only reason left to ignore the click. The state is
// overwritten after showLobby, which sets it to lobby itself.
TEST(UserActionsLobby, ClickOutsideTheLobbyStateDoesNothing) {
    for (std::int32_t other : {state::mainMenu, state::gameRoom, state::serverList}) {
        SCOPED_TRACE(other);
        Client c;
        showLobby(c, kGames);
        c.h.lobby.currentState = other;
        c.h.frame.setSelectedRow(ControlKind::lists, 0, 1);

        screens::lists_Click(c.h.lobby, 0);

        EXPECT_EQ(c.sent(), "");
        EXPECT_EQ(c.h.lobby.playerCount, 9);
        EXPECT_TRUE(c.h.window.boxes.empty());
        EXPECT_EQ(c.h.lobby.currentState, other);
    }
}

} // namespace
