// A game across a lab: the lobby server in host 0, one player program in host 1 that creates the
// game and one in each further host that joins it, each relaying its stand-in game's frames.
#pragma once

#include "HostProcess.h"
#include "NetLab.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace netlab {

inline constexpr int kLobbyPort = 10000;

// The real quorbel-lobby-server in host 0, listening on its lab address; extra: more of its
// options.
class LabServer {
public:
    LabServer(const Lab& lab, const std::string& program,
              const std::vector<std::string>& extra = {});
    bool running() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::string log() const { return process_->output(); }

private:
    std::unique_ptr<HostProcess> process_;
    std::string error_;
};

struct PlayerResult {
    // Nothing when it had to be stopped.
    std::optional<int> exitCode;
    std::string output;
    // Relay arrivals once the game ran, and those that held more than one frame; -1: not said.
    int arrivals = -1;
    int merged = -1;
    // The stand-in's times (steady clock, ns): each frame sent, each packet back.
    std::vector<long long> sentNs;
    std::vector<long long> receivedNs;
};

struct GameResult {
    // The creator first, then the joiners in the order of their hosts.
    std::vector<PlayerResult> players;
    bool ok() const;
    // Every player's stand-in output, for a failure message.
    std::string outputs() const;
    // For each packet back at each stand-in: from the last of that frame's units sent (by any
    // player) to the packet handed to the game, in ms.
    std::vector<double> frameLatenciesMs() const;
};

// How the stand-in games play: checked false lets them count what they get without checking it;
// everyMs: their time between two packets, 0 their own; players: 2 to 4, in hosts 1 and up;
// inRoom: called once every player is in the game room, before the start (to change the links).
struct GameStyle {
    bool checked = true;
    int everyMs = 0;
    int players = 2;
    std::function<void()> inRoom;
};

// Names and the game's name carry the run's number, so that runs share one server.
GameResult playLabGame(const Lab& lab, const std::string& playerProgram, int run, int frames,
                       int timeoutMs, const GameStyle& style = {});

} // namespace netlab
