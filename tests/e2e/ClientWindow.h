// The whole window (offscreen) as a user drives it, with every message box recorded and
// dismissed at once, and the road from start-up to the login screen through scripted servers.
#pragma once

#include "Form1.h"
#include "Latin1.h"
#include "QtPump.h"
#include "ScriptedServer.h"
#include "TcpConnection.h"
#include "TestConstants.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::string_literals;

inline const std::string kHello = "\x01\x00\x01\x04"s;

struct Box {
    std::string text;
    bool critical = false;
};

// The window with every box recorded and dismissed at once.
struct Client {
    explicit Client(std::uint16_t port) : Client(support::testConstants(port)) {}
    explicit Client(core::Constants constants) : form(std::move(constants)) {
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
    std::vector<std::string> rows() { return frame().rows(core::ControlKind::lists, 0); }

    void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }
    void type(std::int16_t box, const char* text) { QTest::keyClicks(&frame().textBox(box), text); }
    void enter(std::int16_t box) { QTest::keyClick(&frame().textBox(box), Qt::Key_Return); }

    bool reach(std::int32_t screenNumber, int ms = 5000) {
        return support::qtPumpUntil([&] { return screen() == screenNumber; }, ms);
    }

    ui::Form1 form;
    std::vector<Box> boxes;
};

inline bool waitDone(support::ScriptedServer& server, int ms = 5000) {
    // The script ends on its own thread, which wakes no event loop: look now and then.
    QTimer look;
    look.start(5);
    return support::qtPumpUntil([&] { return server.finished(); }, ms);
}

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
        c.frame().setSelectedRow(core::ControlKind::lists, 0, 0);
        c.click(c.frame().label(1));
        c.reach(3);
    }
};

} // namespace e2e
