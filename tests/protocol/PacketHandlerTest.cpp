// Each message from the server, as the client reads it over a real connection in each state:
// where it goes, what it draws, what it says and what it sends back.
#include "ConnectedClient.h"
#include "versionAndLogin.h"

#include <gtest/gtest.h>

using core::ControlKind;
using namespace std::string_literals;

// Runs every row on its own connection. The name, the password, screen 6 and the starting state
// are set by hand, so a row can begin in a state without going through the messages that lead
// there. For example, "ok" in state 1 without a list moves to state 2 and sends 0x02, while after
// a list it moves to state 3, draws screen 3 and sends nothing.
TEST(PacketHandler, DispatchByState) {
    const std::string mismatch =
        "This version is not compatible with this server! Please download the correct version "
        "from "s +
        core::settings::kWebAddress + " (current: v0.1.4)";
    const struct Case {
        const char* name;
        std::int32_t state;
        bool listReceived;
        // A std::string, because the row with one byte more needs its trailing zero: the s suffix
        // keeps all three bytes, where a plain literal would be cut at the zero and repeat the
        // "ok" row.
        std::string message;
        std::int32_t stateAfter;
        std::int32_t screenAfter; // -1: the screen drawn before (6) stays
        std::vector<std::string> boxes;
        std::string reply; // what the client sends back
    } cases[] = {
        {"ok asks for the list", 1, false, "ok", 2, -1, {}, "\x02"},
        {"ok after a list leads to login", 1, true, "ok", 3, 3, {}, ""},
        {"OK is a refusal", 1, false, "OK", 1, -1, {mismatch}, ""},
        {"ok and one byte more is a refusal", 1, true, "ok\x00"s, 1, -1, {mismatch}, ""},
        {"login alone", 3, true, "login", 3, -1, {}, ""},
        {"login ok", 3, true, "login,ok", 6, 6, {}, ""},
        {"login ok with a third field", 3, true, "login,ok,x", 6, 6, {}, ""},
        {"login fail", 3, true, "login,fail", 3, 3, {protocol::kLoginFailedText}, ""},
        {"login other", 3, true, "login,OK", 3, -1, {}, ""},
        {"create fail", 3, true, "create,fail,", 3, 3, {protocol::kAccountFailedText}, ""},
        {"create ok", 3, true, "create,ok", 3, 4, {"Account bob Created!"}, ""},
        {"neither create nor login", 3, true, "ok,ok", 3, -1, {}, ""},
        {"state 0 ignores", 0, true, "ok", 0, -1, {}, ""},
        {"state 4 ignores", 4, true, "ok", 4, -1, {}, ""},
        {"state 5 ignores", 5, true, "login,ok", 5, -1, {}, ""},
        {"state 8 ignores", 8, true, "ok", 8, -1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        protocoltest::Connected k;
        k.h.lobby.serverListReceived = c.listReceived;
        k.h.lobby.userName = "bob";
        k.h.lobby.password = "pw1";
        k.h.frame.drawScreen(6, k.h.lobby);
        k.h.lobby.currentState = c.state;

        k.deliver(c.message);

        EXPECT_EQ(k.h.lobby.currentState, c.stateAfter);
        EXPECT_EQ(k.h.frame.currentScreen(), c.screenAfter == -1 ? 6 : c.screenAfter);
        EXPECT_EQ(protocoltest::boxTexts(k.h.window), c.boxes);
        // Asks for one byte more than expected, so a surplus byte would show up in the comparison.
        // Where no reply is expected, it waits 100 ms for a single byte and must come back empty.
        EXPECT_EQ(k.peer.recvExactly(c.reply.size() + 1, 100), c.reply);
    }
}

// Proves the order by sampling the link from inside the box callback: still connected while the
// box is open, closed once deliver has returned. The flag starts false, so a box that is not shown
// fails the test too.
TEST(PacketHandler, RefusedVersionClosesTheLinkAfterTheBoxAndNoReconnectFollows) {
    protocoltest::Connected k;
    bool openWhileBoxShown = false;
    k.h.window.whileBoxOpen = [&](const support::ShownBox&) {
        openWhileBoxShown = k.h.lobby.sMaster->state() == net::sckConnected;
    };

    k.deliver("no");

    EXPECT_TRUE(openWhileBoxShown);
    EXPECT_EQ(k.h.lobby.sMaster->state(), net::sckClosed);
    EXPECT_TRUE(k.peer.waitClosed());
    // Gives a late reconnect time to start before the checks that the state, the timer and the
    // listener are all quiet.
    k.h.window.pumpFor(200);
    EXPECT_EQ(k.h.lobby.currentState, core::state::versionCheck);
    EXPECT_FALSE(k.h.window.timer1Enabled());
    EXPECT_EQ(k.server.accept(100).valid(), false);
}

// Both boxes of screen 4 are filled from the lobby's userName and password, as the message carries
// neither. The state stays at login, so the user still has to submit the form.
TEST(PacketHandler, AccountCreatedFillsTheLoginFormWithoutLoggingIn) {
    protocoltest::Connected k;
    k.h.lobby.currentState = core::state::login;
    k.h.lobby.userName = "bob";
    k.h.lobby.password = "pw1";

    k.deliver("create,ok,");

    EXPECT_EQ(k.h.frame.currentScreen(), 4);
    EXPECT_EQ(k.h.frame.text(ControlKind::txts, 0), "bob");
    EXPECT_EQ(k.h.frame.text(ControlKind::txts, 1), "pw1");
    EXPECT_TRUE(k.h.frame.masked(1));
    EXPECT_EQ(k.h.lobby.currentState, core::state::login);
}

// The third field names someone else to show that the greeting comes from lobby.userName and not
// from the message.
TEST(PacketHandler, LoginOpensTheMainMenuWithTheTypedNameCentred) {
    protocoltest::Connected k;
    k.h.lobby.currentState = core::state::login;
    k.h.lobby.userName = "Bob";

    k.deliver("login,ok,someoneelse");

    EXPECT_EQ(k.h.frame.text(ControlKind::lbls, 0), "Welcome Bob Please choose an option");
    const core::Geometry g = k.h.frame.geometry(ControlKind::lbls, 0);
    // Centred on a width of 800: a label 300 wide belongs at (800 - 300) / 2 = 250. The half unit
    // of tolerance leaves room for rounding.
    EXPECT_NEAR(g.left, (800 - g.width) / 2.0, 0.5);
    EXPECT_EQ(g.top, 24);
}

TEST(PacketHandler, AFailedMessageEndsOnlyItselfAndTheNextOneIsHandled) {
    protocoltest::Connected k;
    k.h.lobby.currentState = core::state::login;

    k.deliver("login"); // no field 1: dropped without a word
    EXPECT_TRUE(k.h.window.boxes.empty());
    k.deliver("login,fail");

    // Exactly one box also confirms that the dropped message left nothing behind to be shown late.
    EXPECT_EQ(protocoltest::boxTexts(k.h.window),
              std::vector<std::string>{protocol::kLoginFailedText});
    EXPECT_EQ(k.h.frame.currentScreen(), 3);
}
