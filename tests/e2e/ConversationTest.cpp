// Whole conversations through the real window (offscreen), the user's clicks and keys as Qt
// events, against scripted servers: the master on 127.0.0.1 and game servers on 127.0.0.2 and
// up, all on the test's own port.
#include "Form1.h"
#include "Latin1.h"
#include "QtPump.h"
#include "ScriptedServer.h"
#include "TcpPeer.h"
#include "TestConstants.h"
#include "serverChoice.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <regex>

using core::ControlKind;
using e2e::qtPumpUntil;
using namespace std::string_literals;

namespace {

const std::string kHello = "\x01\x00\x01\x04"s;

struct Box {
    std::string text;
    bool critical = false;
};

// The window with every box recorded and dismissed at once.
struct Client {
    explicit Client(std::uint16_t port) : form(support::testConstants(port)) {
        form.facilities().onBoxShown = [this](QWidget& widget) {
            auto& box = static_cast<QMessageBox&>(widget);
            boxes.push_back({ui::fromQt(box.text()), box.icon() == QMessageBox::Critical});
            box.accept();
        };
        form.facilities().onEndProgram = [] {};
        form.show();
    }

    core::Lobby& lobby() { return form.lobby(); }
    ui::frameDrawer& frame() { return form.frame(); }
    std::int32_t screen() { return form.frame().currentScreen(); }
    std::vector<std::string> rows() { return frame().rows(ControlKind::lists, 0); }

    void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }
    void type(std::int16_t box, const char* text) { QTest::keyClicks(&frame().textBox(box), text); }
    void enter(std::int16_t box) { QTest::keyClick(&frame().textBox(box), Qt::Key_Return); }

    bool reach(std::int32_t screenNumber, int ms = 5000) {
        return qtPumpUntil([&] { return screen() == screenNumber; }, ms);
    }

    ui::Form1 form;
    std::vector<Box> boxes;
};

bool waitDone(support::ScriptedServer& server, int ms = 5000) {
    return qtPumpUntil([&] { return server.finished(); }, ms);
}

} // namespace

TEST(Conversation, FreshStartToTheMainMenu) {
    support::ScriptedServer master("127.0.0.1");
    const std::uint16_t port = master.port();
    support::ScriptedServer alpha("127.0.0.2", port);
    support::TcpListener beta("127.0.0.3", port);
    support::SilentServer silent("127.0.0.5", port);
    // 127.0.0.4 refuses.
    master.expect(kHello).send("ok").expect("\x02").send(
        "Alpha:127.0.0.2,Refused:127.0.0.4,Silent:127.0.0.5,Beta:127.0.0.3,");
    alpha.expect(kHello).send("ok").expect("\x03,bob,pw1\x00"s).send("login,ok");
    master.start();
    alpha.start();
    Client c(port);
    EXPECT_EQ(c.screen(), 1);

    ASSERT_TRUE(c.reach(2, 8000));
    EXPECT_EQ(master.failure(), "");
    const std::vector<std::string> rows = c.rows();
    ASSERT_EQ(rows.size(), 2U);
    const std::regex row("(Alpha|Beta) \\(([0-9]|[1-9][0-9]{1,2}) ms\\)");
    EXPECT_TRUE(std::regex_match(rows[0], row) && rows[0].starts_with("Alpha")) << rows[0];
    EXPECT_TRUE(std::regex_match(rows[1], row) && rows[1].starts_with("Beta")) << rows[1];
    EXPECT_EQ(c.frame().selectedRow(ControlKind::lists, 0), core::bestServer(c.lobby()));
    EXPECT_EQ(c.lobby().currentState, core::state::serverList);
    EXPECT_TRUE(c.boxes.empty());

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
    EXPECT_EQ(alpha.probes(), 1);
    EXPECT_EQ(c.lobby().currentState, core::state::mainMenu);
    EXPECT_EQ(c.frame().text(ControlKind::lbls, 0), "Welcome bob Please choose an option");
    const core::Geometry g = c.frame().geometry(ControlKind::lbls, 0);
    EXPECT_NEAR(g.left, (800 - g.width) / 2.0, 0.5);
    EXPECT_TRUE(c.boxes.empty());
}

namespace {

// Start-up through the master to screen 3 of the one listed server, whose script the test
// writes after the version check.
struct AtLogin {
    support::ScriptedServer master{"127.0.0.1"};
    support::ScriptedServer game{"127.0.0.2", master.port()};
    std::unique_ptr<Client> client;

    explicit AtLogin(const std::function<void(support::ScriptedServer&)>& script) {
        master.expect(kHello).send("ok").expect("\x02").send("Game:127.0.0.2,");
        game.expect(kHello).send("ok");
        script(game);
        master.start();
        game.start();
        client = std::make_unique<Client>(master.port());
        Client& c = *client;
        c.reach(2);
        c.frame().setSelectedRow(ControlKind::lists, 0, 0);
        c.click(c.frame().label(1));
        c.reach(3);
    }
};

} // namespace

TEST(Conversation, AnAccountIsCreatedThenTheLoginIsRefused) {
    AtLogin at([](support::ScriptedServer& s) {
        s.expect("\x04,bob,pw1,\x00"s)
            .send("create,ok")
            .expect("\x03,bob,pw1\x00"s)
            .send("login,fail");
    });
    Client& c = *at.client;
    ASSERT_EQ(c.screen(), 3);

    c.click(c.frame().button(1));
    ASSERT_EQ(c.screen(), 5);
    c.type(0, "bob");
    c.type(1, "pw1");
    c.click(c.frame().button(0));
    ASSERT_TRUE(c.reach(4));
    ASSERT_EQ(c.boxes.size(), 1U);
    EXPECT_EQ(c.boxes[0].text, "Account bob Created!");
    EXPECT_EQ(c.frame().text(ControlKind::txts, 0), "bob");
    EXPECT_EQ(c.frame().text(ControlKind::txts, 1), "pw1");

    c.click(c.frame().button(0));
    ASSERT_TRUE(c.reach(3));
    EXPECT_TRUE(waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    ASSERT_EQ(c.boxes.size(), 2U);
    EXPECT_EQ(c.boxes[1].text, "Invalid Username/password\r\nor account in use");
    EXPECT_EQ(c.lobby().currentState, core::state::login);
}

TEST(Conversation, ARefusedAccountGoesBackToTheChoice) {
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
    e2e::qtPumpFor(600);
    EXPECT_FALSE(c.form.facilities().timer1Enabled());
    EXPECT_EQ(c.lobby().currentState, core::state::versionCheck);
    EXPECT_EQ(c.screen(), 1);
}
