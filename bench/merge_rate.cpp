// How often two server messages still reach the real client as one arrival: the real
// lobby-server as a child process with its default options (pacing included), two real windows
// offscreen in this process driven with mouse and keys (accounts, login, a game created by one
// and joined from the lobby list by the other, the start), each with a stand-in game on its own
// game port sending a packet every 16 ms, 3600 frames. An arrival in game longer than one
// 7-byte packet held more than one message: the window would read it as one.
#include "LoopbackSockets.h"
#include "ServerProcess.h"
#include "TestPorts.h"
#include "support/EventPump.h"
#include "support/Failed.h"
#include "support/OffscreenClient.h"

#include "Form1.h"
#include "MessageCatalogue.h"
#include "StandinThread.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using core::ControlKind;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 3600;
constexpr std::size_t kDown = messages::kFrameLength;

bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return bench::pumpUntil(done, Clock::now() + std::chrono::milliseconds(timeoutMs),
                            std::chrono::milliseconds(20));
}

// Arrivals from the server once the game runs, and those that held more than one packet.
struct Arrivals {
    int total = 0;
    int merged = 0;
};

struct Window {
    explicit Window(std::uint16_t serverPort) : client(constantsFor(serverPort)) {
        client.form().facilities().onEndProgram = [] {};
    }

    static core::Constants constantsFor(std::uint16_t serverPort) {
        core::Constants c = bench::loopbackConstants(serverPort, support::UnusedPort());
        c.retryDelayMs = 300;
        return c;
    }

    core::Lobby& lobby() { return client.lobby(); }
    ui::frameDrawer& frame() { return client.form().frame(); }
    bool reach(std::int32_t screen, int ms = 15000) {
        return pumpUntil([&] { return frame().currentScreen() == screen; }, ms);
    }
    void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }
    void type(std::int16_t box, const char* text) { QTest::keyClicks(&frame().textBox(box), text); }

    // Server choice, a new account, and the login it fills in.
    bool logIn(const char* name) {
        if (!reach(2)) {
            return false;
        }
        frame().setSelectedRow(ControlKind::lists, 0, 0);
        click(frame().label(1));
        if (!reach(3)) {
            return false;
        }
        click(frame().button(1)); // Create Account
        type(0, name);
        type(1, "pw1");
        click(frame().button(0));
        if (!reach(4)) { // interactive hashing: this takes a moment
            return false;
        }
        click(frame().button(0));
        return reach(6);
    }

    void countArrivals() {
        net::CEventSocket& link = *lobby().sMaster;
        auto handler = link.onDataArrival;
        link.onDataArrival = [this, handler](std::int32_t bytes) {
            if (lobby().currentState == core::state::inGame) {
                ++arrivals.total;
                arrivals.merged += static_cast<std::size_t>(bytes) > kDown ? 1 : 0;
            }
            handler(bytes);
        };
    }

    bench::OffscreenClient client;
    Arrivals arrivals;
};

} // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    support::ServerProcess server(LOBBY_SERVER_PATH);
    if (!server.running()) {
        return bench::failed("lobby-server did not start");
    }
    QApplication app(argc, argv);
    Window anna(server.port());
    Window ben(server.port());
    if (!anna.logIn("anna") || !ben.logIn("ben")) {
        server.keep();
        return bench::failed("the windows did not log in");
    }
    anna.click(anna.frame().button(0)); // Create a Game
    anna.type(0, "Duel");
    QTest::keyClick(&anna.frame().textBox(0), Qt::Key_Return);
    if (!anna.reach(9)) {
        return bench::failed("the game was not created");
    }
    ben.click(ben.frame().button(1)); // Join the Lobby
    if (!ben.reach(8) || ben.frame().rows(ControlKind::lists, 0).size() != 1) {
        return bench::failed("the lobby did not list the game");
    }
    QListWidget& list = ben.frame().list(0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(0)).center());
    if (!ben.reach(9)) {
        return bench::failed("the game could not be joined");
    }

    anna.countArrivals();
    ben.countArrivals();
    standin::StandinThread annaGame(
        standin::twoPlayerStandin(anna.lobby().constants.localGamePort, 1, kFrames));
    standin::StandinThread benGame(
        standin::twoPlayerStandin(ben.lobby().constants.localGamePort, 2, kFrames));
    if (!pumpUntil([&] { return anna.frame().visible(ControlKind::btns, 0); }, 20000)) {
        return bench::failed("the room never got ready");
    }
    anna.click(anna.frame().button(0)); // Start Game
    if (!pumpUntil([&] {
            return anna.frame().currentScreen() == 10 && ben.frame().currentScreen() == 10;
        })) {
        return bench::failed("the game did not start");
    }
    const auto start = Clock::now();
    // Generous: 3600 frames at 16 ms take a minute.
    const bool ended = pumpUntil([&] { return annaGame.done && benGame.done; }, 180000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const int merged = anna.arrivals.merged + ben.arrivals.merged;
    const int total = anna.arrivals.total + ben.arrivals.total;
    std::printf("frames: %d per game, 16 ms apart, in %.1f s; pacing: the server's default\n",
                kFrames, seconds);
    std::printf("arrivals in game: anna %d (%d merged), ben %d (%d merged)\n", anna.arrivals.total,
                anna.arrivals.merged, ben.arrivals.total, ben.arrivals.merged);
    std::printf("merged arrivals: %d of %d\n", merged, total);
    std::printf("stand-in games: %s%s", annaGame.out.str().c_str(), benGame.out.str().c_str());
    const bool ok = ended && annaGame.exitCode == 0 && benGame.exitCode == 0;
    if (!ok) {
        std::fprintf(stderr, "merge_rate: the games did not end well: %s%s\n",
                     annaGame.err.str().c_str(), benGame.err.str().c_str());
    }
    return ok ? 0 : 1;
}
