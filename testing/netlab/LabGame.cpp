/*
 * Runs a lobby server and a set of player programs inside a lab's hosts and turns what they leave
 * behind, exit codes, logs and times files, into results. The server has to be up before a game is
 * played, since the players are given its address and fixed port. playLabGame launches the
 * players, polls them until they end or time runs out, then fills one PlayerResult for each.
 * GameResult derives success, a joined log and latencies from those records alone. Logs and times
 * files live in the lab's folder, so the lab must outlast both.
 */
#include "LabGame.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace netlab {
namespace {

// Searched for in the whole log, so it stays found once printed. The newline keeps a half-written
// line from counting.
constexpr const char* kInRoom = "in the game room\n";

// The player program's closing line: "arrivals in game: T (M merged)".
void readArrivals(PlayerResult& r) {
    // The last occurrence wins over earlier output with the same words. Without one, both counts
    // keep their -1.
    const std::size_t at = r.output.rfind("arrivals in game: ");
    if (at != std::string::npos) {
        std::sscanf(r.output.c_str() + at, "arrivals in game: %d (%d merged)", &r.arrivals,
                    &r.merged);
    }
}

// The times file: a line "sent ..." and a line "received ...".
void readTimes(PlayerResult& r, const std::string& path) {
    // A file that cannot be opened yields no lines and leaves both lists empty.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        std::vector<long long>& into = what == "sent" ? r.sentNs : r.receivedNs;
        for (long long t = 0; words >> t;) {
            into.push_back(t);
        }
    }
}

} // namespace

LabServer::LabServer(const Lab& lab, const std::string& program,
                     const std::vector<std::string>& extra) {
    const std::string listen = lab.address(0) + ":" + std::to_string(kLobbyPort);
    std::vector<std::string> argv = {program,
                                     "--listen",
                                     listen,
                                     "--database",
                                     lab.folder() + "/accounts.db",
                                     "--hash-cost",
                                     "minimal",
                                     "--accounts-per-address-hour",
                                     "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<HostProcess>(lab.netns(0), argv, lab.folder() + "/server.log");
    // Host 1 tries for up to 10 seconds, which covers the server's start-up and proves the path
    // between the hosts. A lab therefore needs at least two hosts.
    const int probe = lab.connect(1, 0, kLobbyPort, 10000);
    if (probe < 0) {
        error_ = "quorbel-lobby-server does not answer on " + listen + ": " + process_->output();
        return;
    }
    ::close(probe);
}

bool GameResult::ok() const {
    // The empty check is needed because all_of is true for no players. A stopped player has no
    // exit code, which does not equal 0.
    return !players.empty() && std::all_of(players.begin(), players.end(),
                                           [](const auto& p) { return p.exitCode == 0; });
}

std::string GameResult::outputs() const {
    std::string text;
    for (std::size_t i = 0; i < players.size(); ++i) {
        text += (i == 0 ? "--- creator\n" : "--- joiner " + std::to_string(i) + "\n") +
                players[i].output;
    }
    return text;
}

std::vector<double> GameResult::frameLatenciesMs() const {
    std::vector<double> latencies;
    for (const PlayerResult& p : players) {
        for (std::size_t k = 0; k < p.receivedNs.size(); ++k) {
            // Entry k of every list belongs to the same frame. With sends at 5,000,000 and
            // 8,000,000 ns and a packet back at 12,000,000 ns, the latency is 4.0 ms, counted from
            // the later send.
            long long lastUnit = 0;
            bool known = true;
            for (const PlayerResult& q : players) {
                // One player without a k-th send makes the frame unknown, and the packet is left
                // out.
                known = known && k < q.sentNs.size();
                lastUnit = known ? std::max(lastUnit, q.sentNs[k]) : lastUnit;
            }
            if (known) {
                latencies.push_back(static_cast<double>(p.receivedNs[k] - lastUnit) / 1e6);
            }
        }
    }
    return latencies;
}

GameResult playLabGame(const Lab& lab, const std::string& playerProgram, int run, int frames,
                       int timeoutMs, const GameStyle& style) {
    static const char* const kNames[] = {"anna", "ben", "cara", "dan"};
    const std::string n = std::to_string(run);
    const std::string game = "Duel" + n;
    std::vector<std::unique_ptr<HostProcess>> programs;
    std::vector<std::string> timesFiles;
    // Player i runs in host i + 1, because host 0 holds the server. The lab needs one host more
    // than there are players, and kNames allows four at most.
    for (int i = 0; i < style.players; ++i) {
        const std::string who = std::string(kNames[i]) + n;
        timesFiles.push_back(lab.folder() + "/" + who + ".times");
        std::vector<std::string> argv = {playerProgram,
                                         lab.address(0),
                                         std::to_string(kLobbyPort),
                                         who,
                                         i == 0 ? "create" : "join",
                                         game,
                                         std::to_string(frames),
                                         "players=" + std::to_string(style.players),
                                         "times=" + timesFiles.back()};
        if (!style.checked) {
            argv.emplace_back("unchecked");
        }
        if (style.everyMs > 0) {
            argv.push_back("every=" + std::to_string(style.everyMs));
        }
        programs.push_back(std::make_unique<HostProcess>(lab.netns(i + 1), argv,
                                                         lab.folder() + "/" + who + ".log"));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Without a callback this starts as true, so an empty function is never called.
    bool inRoomTold = !style.inRoom;
    for (;;) {
        bool running = false;
        bool allInRoom = true;
        for (auto& program : programs) {
            // wait(0) only polls. Once one program is found running, the others need no check in
            // this pass.
            running = running || !program->wait(0);
            allInRoom = allInRoom && program->output().find(kInRoom) != std::string::npos;
        }
        if (!inRoomTold && allInRoom) {
            style.inRoom();
            inRoomTold = true;
        }
        if (!running || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        // Polling is quick until the callback has run, because it has to come before the game
        // starts. After that only the end matters.
        std::this_thread::sleep_for(std::chrono::milliseconds(inRoomTold ? 100 : 10));
    }
    GameResult result;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        PlayerResult r;
        // The exit code is taken before the kill, so a program still running at the deadline gets
        // none. The output is read after it, when the program no longer writes.
        r.exitCode = programs[i]->wait(0);
        programs[i]->kill();
        r.output = programs[i]->output();
        readArrivals(r);
        readTimes(r, timesFiles[i]);
        result.players.push_back(std::move(r));
    }
    return result;
}

} // namespace netlab
