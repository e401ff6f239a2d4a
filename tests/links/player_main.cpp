// One player as its own process, for games across hosts: the real window offscreen with a
// stand-in game on its game port, its master given on the command line. It walks the user's road
// (account, login, the game created or joined, ready, the start for the creator), relays the
// frames, and exits 0 only when its stand-in game saw every packet intact and in order, each
// carrying its frame of every player (with "unchecked", once it has counted them all).
// "every=MS" sets the stand-in's time between two packets, "players=N" the game's size (2 to 4;
// the creator starts once the room is full), "times=FILE" where the stand-in's times go: a line
// "sent" and a line "received", each the steady clock's nanoseconds of every frame. It says
// "in the game room" once there, so that a lab may change the links then.
//
//   link_player MASTER PORT NAME create|join GAME FRAMES [unchecked] [every=MS] [players=N]
//               [times=FILE]
#include "PlayerRoad.h"
#include "StandinThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>

namespace {

constexpr int kStepMs = 20000;

// What the window showed besides: the boxes it closed, and where it stands.
void tell(e2e::Client& c) {
    for (const e2e::Box& box : c.boxes) {
        std::printf("box: %s\n", box.text.c_str());
    }
    std::printf("screen %d, state %d\n", c.screen(), static_cast<int>(c.lobby().currentState));
}

int failed(e2e::Client& c, const std::string& name, const std::string& what) {
    tell(c);
    std::fflush(stdout);
    std::fprintf(stderr, "link_player %s: %s\n", name.c_str(), what.c_str());
    return 2;
}

void writeTimes(const std::string& path, const standin::Timeline& timeline) {
    std::ofstream out(path);
    for (const auto* line : {&timeline.sentNs, &timeline.receivedNs}) {
        out << (line == &timeline.sentNs ? "sent" : "received");
        for (const std::int64_t t : *line) {
            out << ' ' << t;
        }
        out << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    bool checked = true;
    int everyMs = 0;
    int players = 2;
    std::string timesPath;
    bool usable = argc >= 7;
    for (int i = 7; usable && i < argc; ++i) {
        const std::string extra = argv[i];
        if (extra == "unchecked") {
            checked = false;
        } else if (extra.starts_with("every=")) {
            everyMs = std::atoi(argv[i] + 6);
            usable = everyMs > 0;
        } else if (extra.starts_with("players=")) {
            players = std::atoi(argv[i] + 8);
            usable = players >= 2 && players <= 4;
        } else if (extra.starts_with("times=")) {
            timesPath = extra.substr(6);
            usable = !timesPath.empty();
        } else {
            usable = false;
        }
    }
    if (!usable) {
        std::fprintf(stderr, "usage: link_player MASTER PORT NAME create|join GAME FRAMES "
                             "[unchecked] [every=MS] [players=N] [times=FILE]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string name = argv[3];
    const bool creates = std::string(argv[4]) == "create";
    const std::string game = argv[5];
    const int frames = std::atoi(argv[6]);
    QApplication app(argc, argv);

    core::Constants constants =
        support::testConstants(static_cast<std::uint16_t>(std::atoi(argv[2])));
    constants.masterHost = argv[1];
    e2e::Client c(constants);

    std::string step = e2e::logIn(c, name, kStepMs);
    if (step.empty()) {
        if (creates) {
            step = e2e::createGame(c, game, kStepMs, players);
        } else {
            step = e2e::enterLobby(c, kStepMs);
            const auto row = step.empty() ? e2e::awaitRow(c, game + "\t", kStepMs) : std::nullopt;
            step = !step.empty() ? step
                   : row         ? e2e::joinRow(c, *row, kStepMs)
                                 : "the lobby never listed " + game;
        }
    }
    if (!step.empty()) {
        return failed(c, name, step);
    }
    std::printf("in the game room\n");
    std::fflush(stdout);

    e2e::ArrivalCount arrivals;
    e2e::countArrivals(c, arrivals);
    standin::Options standinOptions = standin::twoPlayerStandin(
        c.lobby().constants.localGamePort, static_cast<int>(c.lobby().mySlot), frames);
    standinOptions.players.resize(static_cast<std::size_t>(players));
    std::iota(standinOptions.players.begin(), standinOptions.players.end(), 1);
    standinOptions.check = checked;
    standinOptions.inOrder = checked;
    standin::Timeline timeline;
    if (!timesPath.empty()) {
        standinOptions.timeline = &timeline;
    }
    if (everyMs > 0) {
        standinOptions.intervalMs = everyMs;
    }
    standin::StandinThread standin(standinOptions);
    if (creates && !(step = e2e::startWhenReady(c, kStepMs, players)).empty()) {
        return failed(c, name, step);
    }
    // The game reports on its own thread: look now and then.
    QTimer look;
    look.start(20);
    support::qtPumpUntil([&] { return standin.done.load(); }, 30000 + frames * 100);
    if (!standin.done) {
        return failed(c, name, "the stand-in game did not finish");
    }
    if (!timesPath.empty()) {
        writeTimes(timesPath, timeline);
    }
    std::printf("%s%s", standin.out.str().c_str(), standin.err.str().c_str());
    tell(c);
    std::printf("arrivals in game: %d (%d merged)\n", arrivals.total, arrivals.merged);
    return standin.exitCode == 0 ? 0 : 1;
}
