// How often two server messages still reach the real client as one arrival: the real
// quorbel-lobby-server as a child process with its default options (pacing included), two real
// windows offscreen in this process driven with mouse and keys (accounts, login, a game created by
// one and joined from the lobby list by the other, the start), each with a stand-in game on its own
// game port sending a packet every 16 ms, 3600 frames. An arrival in game longer than one
// 7-byte packet held more than one message: the window would read it as one. Then the same with
// a busy process on each core the window may use, as when the real game and other programs
// compete with it for the processor. Then the same count across real links: the server and
// each player in a network namespace of its own, each player a process of its own, 20 ms (give
// or take 2.5) each way on a player's link, once without loss and once with 2% loss on each
// player's link (its stand-in games counting, not checking, so that a broken packet does not end
// the count), and once more with that loss for a game that sends a packet every 100 ms. Last,
// checked games at 60 frames a second whose loss starts in the game room, at 40 ms and at
// 120 ms: how many broke, and the latency of every frame from its last unit sent to its packet
// handed to a stand-in game.
#include "LoopbackSockets.h"
#include "ServerProcess.h"
#include "TestPorts.h"
#include "support/BusyCores.h"
#include "support/EventPump.h"
#include "support/Failed.h"
#include "support/OffscreenClient.h"
#include "support/Percentile.h"

#include "Form1.h"
#include "LabGame.h"
#include "MessageCatalogue.h"
#include "StandinThread.h"
#include "relayPackets.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
    int fromGame = 0;
    int fromGameMerged = 0;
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
    bool reach(std::int32_t screen, int ms = 60000) {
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
        // The game's own packets can merge too, on the window's other link: not the server's.
        net::CEventSocket& game = *lobby().sQRB;
        auto fromGame = game.onDataArrival;
        game.onDataArrival = [this, fromGame](std::int32_t bytes) {
            if (lobby().currentState == core::state::inGame) {
                ++arrivals.fromGame;
                arrivals.fromGameMerged +=
                    static_cast<std::size_t>(bytes) > gamelink::kWholePacketLength ? 1 : 0;
            }
            fromGame(bytes);
        };
    }

    bench::OffscreenClient client;
    Arrivals arrivals;
};

// One game of two new windows on the server, from the logins to the last frame; empty when it
// ended well, else what went wrong.
std::string playGame(std::uint16_t port, const char* creator, const char* joiner,
                     Arrivals& arrivals, double& seconds) {
    Window a(port);
    Window b(port);
    if (!a.logIn(creator) || !b.logIn(joiner)) {
        return "the windows did not log in";
    }
    a.click(a.frame().button(0)); // Create a Game
    a.type(0, "Duel");
    QTest::keyClick(&a.frame().textBox(0), Qt::Key_Return);
    if (!a.reach(9)) {
        return "the game was not created";
    }
    b.click(b.frame().button(1)); // Join the Lobby
    if (!b.reach(8) || b.frame().rows(ControlKind::lists, 0).size() != 1) {
        return "the lobby did not list the game";
    }
    QListWidget& list = b.frame().list(0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(0)).center());
    if (!b.reach(9)) {
        return "the game could not be joined";
    }

    a.countArrivals();
    b.countArrivals();
    standin::StandinThread aGame(
        standin::twoPlayerStandin(a.lobby().constants.localGamePort, 1, kFrames));
    standin::StandinThread bGame(
        standin::twoPlayerStandin(b.lobby().constants.localGamePort, 2, kFrames));
    if (!pumpUntil([&] { return a.frame().visible(ControlKind::btns, 0); }, 60000)) {
        return "the room never got ready";
    }
    a.click(a.frame().button(0)); // Start Game
    // Long waits: on a loaded machine every step takes a while.
    if (!pumpUntil(
            [&] { return a.frame().currentScreen() == 10 && b.frame().currentScreen() == 10; },
            60000)) {
        return "the game did not start";
    }
    const auto start = Clock::now();
    // Generous: 3600 frames at 16 ms take a minute, longer on a loaded machine.
    const bool ended = pumpUntil([&] { return aGame.done && bGame.done; }, 240000);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    arrivals = {a.arrivals.total + b.arrivals.total, a.arrivals.merged + b.arrivals.merged,
                a.arrivals.fromGame + b.arrivals.fromGame,
                a.arrivals.fromGameMerged + b.arrivals.fromGameMerged};
    std::printf("arrivals in game: %s %d (%d merged), %s %d (%d merged); from the games: %d "
                "(%d merged)\n",
                creator, a.arrivals.total, a.arrivals.merged, joiner, b.arrivals.total,
                b.arrivals.merged, arrivals.fromGame, arrivals.fromGameMerged);
    std::printf("stand-in games: %s%s", aGame.out.str().c_str(), bGame.out.str().c_str());
    if (!ended || aGame.exitCode != 0 || bGame.exitCode != 0) {
        return "the games did not end well: " + aGame.err.str() + bGame.err.str();
    }
    return "";
}

// The first line the player program printed that tells how its game ended.
std::string ending(const std::string& output) {
    for (const char* mark : {"standin-game", "link_player"}) {
        const std::size_t at = output.find(mark);
        if (at != std::string::npos) {
            return output.substr(at, output.find('\n', at) - at);
        }
    }
    return "no word";
}

// One line of merged arrivals across the lab; false when the lab or the server failed.
bool labRun(const char* label, const netlab::Link& playerLink,
            const std::vector<std::string>& serverOptions, int frames = kFrames,
            const netlab::GameStyle& style = {}) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        std::printf("%s: skipped (%s)\n", label, why.c_str());
        return true;
    }
    netlab::Lab lab({{}, playerLink, playerLink});
    if (!lab.up()) {
        std::fprintf(stderr, "merge_rate: the lab did not come up: %s\n", lab.error().c_str());
        return false;
    }
    const netlab::RoundTrip trip = lab.roundTrip(1, 0);
    netlab::LabServer server(lab, LOBBY_SERVER_PATH, serverOptions);
    if (!server.running()) {
        std::fprintf(stderr, "merge_rate: %s\n", server.error().c_str());
        return false;
    }
    const auto start = Clock::now();
    const int everyMs = style.everyMs > 0 ? style.everyMs : 16;
    const netlab::GameResult game = netlab::playLabGame(lab, LINK_PLAYER_PATH, 1, frames,
                                                        60000 + frames * (everyMs + 34), style);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto counted = [](int n) { return n < 0 ? 0 : n; };
    int merged = 0;
    int arrivals = 0;
    std::string endings;
    for (const netlab::PlayerResult& p : game.players) {
        merged += counted(p.merged);
        arrivals += counted(p.arrivals);
        endings += (endings.empty() ? "" : "; ") + ending(p.output);
    }
    std::printf("round trip player to server: median %.1f ms (%.1f to %.1f); game in %.1f s\n",
                trip.medianMs, trip.minMs, trip.maxMs, seconds);
    std::printf("%s: %d of %d\n", label, merged, arrivals);
    std::printf("stand-in games: %s\n", endings.c_str());
    return true;
}

// Checked two-player games of 600 frames at 60 a second, the loss switched on (nftables) once
// both players are in the game room, as the links tests play them: how many broke (a stand-in
// saw a mismatch), and each frame's latency from its last unit sent to its packets handed to
// the games. false when the lab or the server failed.
bool brokenGames(const char* where, const std::vector<netlab::Link>& links,
                 const std::vector<std::pair<int, double>>& loss,
                 const std::vector<std::string>& serverOptions) {
    constexpr int kGames = 5;
    constexpr int kGameFrames = 600;
    const std::string label = std::string("broken games at ") + where;
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        std::printf("%s: skipped (%s)\n", label.c_str(), why.c_str());
        return true;
    }
    netlab::RoundTrip trip;
    std::vector<double> latencies;
    int broken = 0;
    std::string breaks;
    for (int run = 1; run <= kGames; ++run) {
        // A lab of its own for each game, so that the loss starts in its room.
        netlab::Lab fresh(links);
        if (!fresh.up()) {
            std::fprintf(stderr, "merge_rate: the lab did not come up: %s\n",
                         fresh.error().c_str());
            return false;
        }
        if (run == 1) {
            trip = fresh.roundTrip(1, 0);
        }
        netlab::LabServer server(fresh, LOBBY_SERVER_PATH, serverOptions);
        if (!server.running()) {
            std::fprintf(stderr, "merge_rate: %s\n", server.error().c_str());
            return false;
        }
        netlab::GameStyle style;
        style.inRoom = [&] {
            for (const auto& [host, percent] : loss) {
                fresh.addLoss(host, percent);
            }
        };
        const netlab::GameResult game =
            netlab::playLabGame(fresh, LINK_PLAYER_PATH, run, kGameFrames, 120000, style);
        if (!game.ok()) {
            ++broken;
            for (const netlab::PlayerResult& p : game.players) {
                if (p.exitCode != 0) {
                    breaks += "\n  game " + std::to_string(run) + ": " + ending(p.output);
                }
            }
        }
        const std::vector<double> l = game.frameLatenciesMs();
        latencies.insert(latencies.end(), l.begin(), l.end());
    }
    std::printf("round trip player to server: median %.1f ms (%.1f to %.1f)\n", trip.medianMs,
                trip.minMs, trip.maxMs);
    std::printf("%s: %d of %d%s\n", label.c_str(), broken, kGames, breaks.c_str());
    std::printf("frame latency at %s ms: p50 %.1f, p99 %.1f, worst %.1f (%zu packets)\n", where,
                bench::percentile(latencies, 0.50), bench::percentile(latencies, 0.99),
                bench::percentile(latencies, 1.0), latencies.size());
    return true;
}

} // namespace

// The lab's lines alone, with these options for the server.
int labOnly(const std::vector<std::string>& serverOptions) {
    const bool delayed = labRun("merged arrivals at 40 ms", {20, 2.5, 0}, serverOptions);
    // Unchecked: the first merged arrival breaks a game, and the count would end there.
    netlab::GameStyle counting;
    counting.checked = false;
    const bool lossy = labRun("merged arrivals at 40 ms with 2% loss", {20, 2.5, 2}, serverOptions,
                              kFrames, counting);
    // A game that leaves more than a round trip between two packets.
    netlab::GameStyle every100;
    every100.everyMs = 100;
    const bool paced = labRun("merged arrivals at 40 ms with 2% loss, a packet every 100 ms",
                              {20, 2.5, 2}, serverOptions, kFrames / 6, every100);
    // The players' links 20 ms each way; then the server's and the players' 30 ms each way.
    const netlab::Link player{20, 2.5, 0};
    const bool near =
        brokenGames("40 ms with 2% loss", {{}, player, player}, {{1, 2}, {2, 2}}, serverOptions);
    const netlab::Link half{30, 2.5, 0};
    const bool far = brokenGames("120 ms with 1% loss", {half, half, half},
                                 {{0, 1}, {1, 1}, {2, 1}}, serverOptions);
    return delayed && lossy && paced && near && far ? 0 : 1;
}

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    // "--lab" first: the lab's lines alone.
    if (argc > 1 && std::string(argv[1]) == "--lab") {
        return labOnly(std::vector<std::string>(argv + 2, argv + argc));
    }
    // Options after the program's name go to the server, to compare its pacing settings.
    support::ServerProcess server(LOBBY_SERVER_PATH,
                                  std::vector<std::string>(argv + 1, argv + argc));
    if (!server.running()) {
        return bench::failed("quorbel-lobby-server did not start");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Arrivals arrivals;
    double seconds = 0;
    std::string why = playGame(server.port(), "anna", "ben", arrivals, seconds);
    if (!why.empty()) {
        server.keep();
        return bench::failed(why.c_str());
    }
    std::string options;
    for (int i = 1; i < argc; ++i) {
        options += std::string(" ") + argv[i];
    }
    std::printf("frames: %d per game, 16 ms apart, in %.1f s; pacing: the server's default%s\n",
                kFrames, seconds, options.empty() ? "" : (" with" + options).c_str());
    std::printf("merged arrivals: %d of %d\n", arrivals.merged, arrivals.total);
    std::printf("games' packets merged at the window: %d of %d\n", arrivals.fromGameMerged,
                arrivals.fromGame);

    // The same game while every core the client may use has a busy process on it.
    Arrivals loaded;
    {
        const bench::BusyCores busy;
        why = playGame(server.port(), "cara", "dan", loaded, seconds);
        std::printf("under load: %d busy processes, the game in %.1f s\n", busy.count(), seconds);
    }
    int exitCode = 0;
    if (!why.empty()) {
        server.keep();
        exitCode = bench::failed(why.c_str());
    } else {
        std::printf("merged arrivals under load: %d of %d\n", loaded.merged, loaded.total);
        std::printf("games' packets merged at the window under load: %d of %d\n",
                    loaded.fromGameMerged, loaded.fromGame);
    }

    // The lab's figures are worth having even when the loaded game failed.
    return labOnly(std::vector<std::string>(argv + 1, argv + argc)) == 0 ? exitCode : 1;
}
