// The real window (offscreen) driven into any client state against scripted servers that
// misbehave once it is there: the master on 127.0.0.1, one game server on 127.0.0.2, both on the
// test's own port. Every box is recorded with its text, icon, title and the screen it covered,
// and dismissed at once.
#pragma once

#include "Form1.h"
#include "Latin1.h"
#include "QtPump.h"
#include "ScriptedServer.h"
#include "TcpConnection.h"
#include "TestConstants.h"

#include <QListWidget>

#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace faults {

using namespace std::string_literals;

inline const std::string kHello = "\x01\x00\x01\x04"s;
inline const std::string kLogin = "\x03,ann,pw1\x00"s;
inline const std::string kCreate = "\x05,Room,2,\x00"s;
inline const std::string kLobbyList = "ok,1,Arena.bob.1.2.38.J1|";

struct Box {
    std::string text;
    bool critical = false;
    std::string title;
    std::int32_t screenUnder = -1;
    bool screenEnabled = true;
};

struct Window {
    explicit Window(std::uint16_t port) : form(support::testConstants(port)) {
        form.facilities().onBoxShown = [this](QWidget& widget) {
            auto& box = static_cast<QMessageBox&>(widget);
            boxes.push_back({ui::fromQt(box.text()), box.icon() == QMessageBox::Critical,
                             ui::fromQt(box.windowTitle()), frame().currentScreen(),
                             frame().enabled(core::ControlKind::lbls, 0)});
            box.accept();
        };
        form.facilities().onEndProgram = [this] { ++ended; };
        form.show();
    }

    core::Lobby& lobby() { return form.lobby(); }
    ui::frameDrawer& frame() { return form.frame(); }
    std::int32_t screen() { return frame().currentScreen(); }
    std::int32_t state() { return lobby().currentState; }
    std::vector<std::string> rows() { return frame().rows(core::ControlKind::lists, 0); }
    std::string title() { return ui::fromQt(form.window().windowTitle()); }

    void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }
    void type(std::int16_t box, const char* text) { QTest::keyClicks(&frame().textBox(box), text); }
    void enter(std::int16_t box) { QTest::keyClick(&frame().textBox(box), Qt::Key_Return); }
    void clickRow(int row) {
        QListWidget& list = frame().list(0);
        const QRect at = list.visualItemRect(list.item(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at.center());
    }

    bool reachScreen(std::int32_t number, int ms = 5000) {
        return support::qtPumpUntil([&] { return screen() == number; }, ms);
    }
    bool reachState(std::int32_t number, int ms = 5000) {
        return support::qtPumpUntil([&] { return state() == number; }, ms);
    }
    bool reach(std::int32_t stateNumber, std::int32_t screenNumber, int ms = 5000) {
        return support::qtPumpUntil(
            [&] { return state() == stateNumber && screen() == screenNumber; }, ms);
    }

    ui::Form1 form;
    std::vector<Box> boxes;
    int ended = 0;
};

// The script ends on its own thread, which wakes no event loop: look now and then.
inline bool waitDone(support::ScriptedServer& server, int ms = 5000) {
    QTimer look;
    look.start(5);
    return support::qtPumpUntil([&] { return server.finished(); }, ms);
}

// Where a road ends: the client state, and on which server.
enum class Stop {
    master1,  // version check with the master
    master2,  // waiting for the server list
    game1,    // version check with the chosen game server
    login3,   // screen 3
    menu6,    // main menu
    create7,  // game-information form
    lobby9,   // lobby list
    room10,   // game room, the local game connected
    inGame11, // game started, the local game connected
};

inline bool onGameServer(Stop stop) {
    return stop != Stop::master1 && stop != Stop::master2;
}

inline std::int32_t stateOf(Stop stop) {
    switch (stop) {
    case Stop::master1:
    case Stop::game1: return core::state::versionCheck;
    case Stop::master2: return core::state::serverList;
    case Stop::login3: return core::state::login;
    case Stop::menu6: return core::state::mainMenu;
    case Stop::create7: return core::state::creatingGame;
    case Stop::lobby9: return core::state::lobby;
    case Stop::room10: return core::state::gameRoom;
    case Stop::inGame11: return core::state::inGame;
    }
    return -1;
}

// The screen the user has in front of them at that stop.
inline std::int32_t screenOf(Stop stop) {
    switch (stop) {
    case Stop::master1:
    case Stop::master2: return 1;
    case Stop::game1: return 2;
    case Stop::login3: return 3;
    case Stop::menu6: return 6;
    case Stop::create7: return 7;
    case Stop::lobby9: return 8;
    case Stop::room10: return 9;
    case Stop::inGame11: return 10;
    }
    return -1;
}

// The master and the game server, their scripts up to the stop, the window driven there, and
// then whatever the test scripted for the server in charge (the master for master1 and
// master2, the game server otherwise). Scripted steps after the stop wait for released().
struct Road {
    explicit Road(Stop stop) : stop(stop), servers(makeServers()) {}

    // Writes the scripts to the stop; `then` goes on with the server in charge, behind a gate
    // the test opens with release().
    void script(const std::function<void(support::ScriptedServer&)>& then) {
        support::ScriptedServer& inCharge = onGameServer(stop) ? game : master;
        master.expect(kHello);
        if (stop != Stop::master1) {
            master.send("ok").expect("\x02");
        }
        if (onGameServer(stop)) {
            master.send("Game:127.0.0.2,");
            game.expect(kHello);
        }
        if (stateOf(stop) >= core::state::login) {
            game.send("ok");
        }
        if (stateOf(stop) >= core::state::mainMenu) {
            game.expect(kLogin).send("login,ok");
        }
        if (stop == Stop::lobby9) {
            game.expect("\x06").send(kLobbyList);
        }
        if (stateOf(stop) >= core::state::gameRoom) {
            game.expect(kCreate).send("ok").expect("\x07");
        }
        if (stop == Stop::inGame11) {
            game.send("start");
        }
        inCharge.waitFor([this] { return gate.load(); });
        then(inCharge);
    }

    // Starts the servers and the window and drives the window to the stop.
    bool drive() {
        master.start();
        game.start();
        client = std::make_unique<Window>(master.port());
        Window& c = *client;
        // Counted before the handler runs, and again once it has returned: a handler may sit
        // in a box for a while.
        net::CEventSocket& sMaster = *c.lobby().sMaster;
        sMaster.onDataArrival = [this, handler = sMaster.onDataArrival](std::int32_t n) {
            bytesRead += n;
            handler(n);
            bytesHandled += n;
        };
        if (!onGameServer(stop)) {
            return c.reachState(stateOf(stop)) && c.screen() == screenOf(stop);
        }
        if (!c.reach(core::state::serverList, 2) || c.rows().size() != 1U) {
            return false;
        }
        c.frame().setSelectedRow(core::ControlKind::lists, 0, 0);
        c.click(c.frame().label(1));
        if (stop == Stop::game1) {
            return c.reachState(core::state::versionCheck);
        }
        if (!c.reach(core::state::login, 3)) {
            return false;
        }
        if (stop == Stop::login3) {
            return true;
        }
        c.click(c.frame().button(0));
        c.type(0, "ann");
        c.type(1, "pw1");
        c.enter(1);
        if (!c.reach(core::state::mainMenu, 6)) {
            return false;
        }
        switch (stop) {
        case Stop::menu6: return true;
        case Stop::lobby9: c.click(c.frame().button(1)); return c.reach(core::state::lobby, 8);
        default: break;
        }
        c.click(c.frame().button(0)); // Create a Game
        if (stop == Stop::create7) {
            return c.reach(core::state::creatingGame, 7);
        }
        c.type(0, "Room");
        c.enter(0);
        if (!c.reach(core::state::gameRoom, 9) ||
            !support::qtPumpUntil([&] { return c.lobby().sQRB->state() == net::sckListening; })) {
            return false;
        }
        localGame = support::TcpConnection::ConnectTo(c.lobby().constants.localGamePort);
        if (!support::qtPumpUntil([&] { return c.lobby().sQRB->state() == net::sckConnected; })) {
            return false;
        }
        if (stop == Stop::room10) {
            return true;
        }
        return c.reach(core::state::inGame, 10) && localGame.recvExactly(14) == "u can connect\0"s;
    }

    void release() { gate = true; }

    // Sends each message once the client has handled everything before it (or only read it,
    // its handler still running), so that each arrives in a notification of its own.
    void sendEach(support::ScriptedServer& s, const std::vector<std::string>& messages,
                  bool whileHandling = false) {
        std::atomic<std::int64_t>& done = whileHandling ? bytesRead : bytesHandled;
        s.waitFor([this, &done] {
            target = done.load();
            return true;
        });
        for (const std::string& m : messages) {
            const auto n = static_cast<std::int64_t>(m.size());
            s.waitFor([this, n] {
                target += n;
                return true;
            });
            s.send(m).waitFor([this, &done] { return done.load() >= target.load(); });
        }
    }
    Window& c() { return *client; }
    support::ScriptedServer& inCharge() { return onGameServer(stop) ? game : master; }

    using Servers = std::pair<std::unique_ptr<support::ScriptedServer>,
                              std::unique_ptr<support::ScriptedServer>>;

    // The game server shares the master's port on another address, where a connection of an
    // earlier test may still linger: take another port then.
    static Servers makeServers() {
        for (int attempt = 0;; ++attempt) {
            auto master = std::make_unique<support::ScriptedServer>("127.0.0.1");
            try {
                auto game = std::make_unique<support::ScriptedServer>("127.0.0.2", master->port());
                return {std::move(master), std::move(game)};
            } catch (const std::runtime_error&) {
                if (attempt == 20) {
                    throw;
                }
            }
        }
    }

    const Stop stop;
    // Read by the scripts' threads until the servers are gone.
    std::atomic<bool> gate{false};
    // Bytes sMaster has taken in, all links together; and how many it should have.
    std::atomic<std::int64_t> bytesRead{0};
    std::atomic<std::int64_t> bytesHandled{0};
    std::atomic<std::int64_t> target{0};
    Servers servers;
    support::ScriptedServer& master = *servers.first;
    support::ScriptedServer& game = *servers.second;
    std::unique_ptr<Window> client;
    support::TcpConnection localGame;
};

} // namespace faults
