// Whole conversations through the real window (offscreen), the user's clicks and keys as Qt
// events, against scripted servers: the master on 127.0.0.1 and game servers on 127.0.0.2 and
// up, all on the test's own port.
#include "ClientWindow.h"
#include "SilentServer.h"
#include "masterLink.h"
#include "serverChoice.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <regex>

using core::ControlKind;
using e2e::AtLogin;
using e2e::Client;
using e2e::kHello;
using e2e::waitDone;
using support::qtPumpUntil;
using namespace std::string_literals;

// Start-up, server list, login and main menu in one run. The scripts hold the bytes the client
// must send, so each server's failure() is checked besides what the window shows.
TEST(Conversation, FreshStartToTheMainMenu) {
    support::ScriptedServer master("127.0.0.1");
    // The master picks the port and the others bind the same one on their own loopback addresses,
    // because the client is given a single port for master and game servers alike.
    const std::uint16_t port = master.port();
    support::ScriptedServer alpha("127.0.0.2", port);
    support::TcpListener beta("127.0.0.3", port);
    support::SilentServer silent("127.0.0.5", port);
    // 127.0.0.4 refuses.
    master.expect(kHello).send("ok").expect("\x02").send(
        "Alpha:127.0.0.2,Refused:127.0.0.4,Silent:127.0.0.5,Beta:127.0.0.3,");
    // The s suffix keeps the closing NUL in the string; as a plain char pointer the expected login
    // would end before it.
    alpha.expect(kHello).send("ok").expect("\x03,bob,pw1\x00"s).send("login,ok");
    master.start();
    alpha.start();
    Client c(port);
    EXPECT_EQ(c.screen(), 1);

    // The list names an address that refuses and a silent server besides the two good ones, so
    // this wait gets 8 seconds instead of the default 5.
    ASSERT_TRUE(c.reach(2, 8000));
    EXPECT_EQ(master.failure(), "");
    const std::vector<std::string> rows = c.rows();
    ASSERT_EQ(rows.size(), 2U);
    // Accepts 0 to 999 ms without leading zeros: "Beta (7 ms)" and "Beta (120 ms)" match, "Beta
    // (1000 ms)" does not. Two rows in the master's order also show that Refused and Silent were
    // dropped.
    const std::regex row("(Alpha|Beta) \\(([0-9]|[1-9][0-9]{1,2}) ms\\)");
    EXPECT_TRUE(std::regex_match(rows[0], row) && rows[0].starts_with("Alpha")) << rows[0];
    EXPECT_TRUE(std::regex_match(rows[1], row) && rows[1].starts_with("Beta")) << rows[1];
    // Which of the two answers faster differs from run to run, so the preselected row is compared
    // with what bestServer computes from the same lobby, not with a fixed number.
    EXPECT_EQ(c.frame().selectedRow(ControlKind::lists, 0), core::bestServer(c.lobby()));
    EXPECT_EQ(c.lobby().currentState, core::state::serverList);
    EXPECT_TRUE(c.boxes.empty());

    // The preselected row may be Beta, a bare listener with no script. Row 0 is Alpha, the one
    // that can answer the version check and the login.
    c.frame().setSelectedRow(ControlKind::lists, 0, 0);
    c.click(c.frame().label(1));
    EXPECT_FALSE(c.frame().enabled(ControlKind::lbls, 1));
    ASSERT_TRUE(c.reach(3));
    EXPECT_EQ(c.lobby().currentState, core::state::login);

    c.click(c.frame().button(0));
    ASSERT_EQ(c.screen(), 4);
    c.type(0, "bob");
    c.type(1, "pw1");
    c.enter(1);
    ASSERT_TRUE(c.reach(6));

    EXPECT_TRUE(waitDone(alpha));
    EXPECT_EQ(alpha.failure(), "");
    // Joining and logging in must not count as another probe: the total stays at the one from
    // building the list.
    EXPECT_EQ(alpha.probes(), 1);
    EXPECT_EQ(c.lobby().currentState, core::state::mainMenu);
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 0), "Welcome bob Please choose an option");
    const core::Geometry g = c.frame().geometry(ControlKind::lbls, 0);
    // The label is centred on a width of 800 once its text is set: a label 300 wide belongs at
    // 250. The tolerance of 0.5 allows for rounding.
    EXPECT_NEAR(g.left, (800 - g.width) / 2.0, 0.5);
    EXPECT_TRUE(c.boxes.empty());
}

TEST(Conversation, AnAccountIsCreatedThenTheLoginIsRefused) {
    // Both requests are expected on one connection, as the script has no second accept. The create
    // request ends in a comma before the NUL and the login request does not.
    AtLogin at([](support::ScriptedServer& s) {
        s.expect("\x04,bob,pw1,\x00"s)
            .send("create,ok")
            .expect("\x03,bob,pw1\x00"s)
            .send("login,fail");
    });
    Client& c = *at.client;
    // AtLogin drops the results of its own waits, so a start-up that got stuck is noticed here.
    ASSERT_EQ(c.screen(), 3);

    c.click(c.frame().button(1));
    ASSERT_EQ(c.screen(), 5);
    c.type(0, "bob");
    c.type(1, "pw1");
    c.click(c.frame().button(0));
    // The "Created!" box is dismissed by the Client's hook as it opens, so the wait needs no click
    // to get past it. Screen 4 then comes with the name and password already filled in, and the
    // next click logs in without typing.
    ASSERT_TRUE(c.reach(4));
    ASSERT_EQ(c.boxes.size(), 1U);
    EXPECT_EQ(c.boxes[0].text, "Account bob Created!");
    EXPECT_EQ(c.frame().text(ControlKind::txts, 0), "bob");
    EXPECT_EQ(c.frame().text(ControlKind::txts, 1), "pw1");

    c.click(c.frame().button(0));
    ASSERT_TRUE(c.reach(3));
    // The script runs on its own thread. Waiting for its end first means failure() covers the
    // whole conversation, not just the part played so far.
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    ASSERT_EQ(c.boxes.size(), 2U);
    EXPECT_EQ(c.boxes[1].text, "Invalid Username/password\r\nor account in use");
    EXPECT_EQ(c.lobby().currentState, core::state::login);
}

TEST(Conversation, ARefusedAccountGoesBackToTheChoice) {
    // The password box stays empty, and the request still carries its field: "ann", then two
    // commas with no text between them.
    AtLogin at([](support::ScriptedServer& s) { s.expect("\x04,ann,,\x00"s).send("create,fail"); });
    Client& c = *at.client;
    ASSERT_EQ(c.screen(), 3);

    c.click(c.frame().button(1));
    c.type(0, "ann");
    c.enter(0);
    ASSERT_TRUE(qtPumpUntil([&] { return !c.boxes.empty(); }));

    EXPECT_EQ(c.boxes[0].text, "Failed to create an account");
    EXPECT_EQ(c.screen(), 3);
    EXPECT_EQ(at.game.failure(), "");
}

TEST(Conversation, AVersionMismatchIsShownAndNoReconnectFollows) {
    support::ScriptedServer master("127.0.0.1");
    // The client has to hang up by itself after the refusal; the script does not close the link
    // for it.
    master.expect(kHello).send("Refused").expectClosed();
    master.start();
    Client c(master.port());

    ASSERT_TRUE(qtPumpUntil([&] { return !c.boxes.empty(); }));
    EXPECT_EQ(c.boxes[0].text,
              "This version is not compatible with this server! Please download the correct "
              "version from "s +
                  core::settings::kWebAddress + " (current: v0.1.4)");
    EXPECT_FALSE(c.boxes[0].critical);
    EXPECT_TRUE(waitDone(master));
    EXPECT_EQ(master.failure(), "");

    // Longer than the retry delay: nothing connects again.
    support::qtPumpFor(600);
    // The retry after a failed connection runs on this timer, so finding it off means no attempt
    // is pending either, beyond the 600 ms just watched.
    EXPECT_FALSE(c.form.facilities().timer1Enabled());
    EXPECT_EQ(c.lobby().currentState, core::state::versionCheck);
    EXPECT_EQ(c.screen(), 1);
}

TEST(Conversation, AnEmptyServerChoiceAsksTheMasterAgainUntilAServerAnswers) {
    support::ScriptedServer master("127.0.0.1");
    const std::uint16_t port = master.port();
    // Held by pointer so that the server can be destroyed in the middle of the test, which frees
    // its address and makes later probes fail.
    auto game = std::make_unique<support::ScriptedServer>("127.0.0.2", port);
    support::TcpListener back("127.0.0.3", port);
    master.expect(kHello).send("ok").expect("\x02").send("Game:127.0.0.2,");
    // accept() starts the master's second conversation: the client comes back on a new connection,
    // repeats the version check and gets a different list.
    master.accept().expect(kHello).send("ok").expect("\x02").send("Back:127.0.0.3,");
    game->expect(kHello).send("ok").close();
    master.start();
    game->start();
    Client c(port);
    // The server restarts: it is gone while the user reads the box.
    const auto record = c.form.facilities().onBoxShown;
    // The order matters: record() dismisses the box, and the client then goes on to the server
    // list. The game server must be gone by then, or it could answer the new probe and the list
    // would not be empty.
    c.form.facilities().onBoxShown = [&](QWidget& box) {
        game.reset();
        record(box);
    };
    ASSERT_TRUE(c.reach(2));
    c.frame().setSelectedRow(ControlKind::lists, 0, 0);
    c.click(c.frame().label(1)); // Click here to join

    ASSERT_TRUE(qtPumpUntil([&] { return !c.boxes.empty(); }));
    EXPECT_EQ(c.boxes[0].text, core::kDisconnectedText);
    ASSERT_TRUE(c.reach(2));
    EXPECT_TRUE(c.rows().empty());

    // No click happens here. The client asks the master again by itself until a listed server
    // answers, and the final count of one box shows that the empty list raised none.
    ASSERT_TRUE(qtPumpUntil([&] { return c.rows().size() == 1; }));
    EXPECT_TRUE(c.rows()[0].starts_with("Back (")) << c.rows()[0];
    EXPECT_EQ(c.screen(), 2);
    EXPECT_FALSE(c.form.facilities().timer1Enabled());
    EXPECT_TRUE(waitDone(master));
    EXPECT_EQ(master.failure(), "");
    EXPECT_EQ(c.boxes.size(), 1U);
}

// Keys go where the focus is, as a user's do.
TEST(Conversation, NameTabPasswordEnterLogsIn) {
    AtLogin at([](support::ScriptedServer& s) { s.expect("\x03,ann,pw1\x00"s).send("login,ok"); });
    Client& c = *at.client;
    c.click(c.frame().button(0)); // Login
    ASSERT_TRUE(c.reach(4));
    QWidget& window = c.form.window();
    window.activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active; without this
    // wait the pointer used for the keys below could be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    c.click(c.frame().textBox(0));
    ASSERT_EQ(QApplication::focusWidget(), &c.frame().textBox(0));

    QTest::keyClicks(QApplication::focusWidget(), "ann");
    // The focus widget is looked up anew for each call, so Tab really decides where "pw1" goes.
    // Had the focus stayed put, the name would have become "annpw1" and the scripted login would
    // not match.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "pw1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    ASSERT_TRUE(c.reach(6));
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 0), "Welcome ann Please choose an option");
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}
