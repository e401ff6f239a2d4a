// A two-player game across a lab: the lobby server in host 0, one player program in host 1 that
// creates the game and one in host 2 that joins it, each relaying its stand-in game's frames.
#pragma once

#include "HostProcess.h"
#include "NetLab.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace netlab {

inline constexpr int kLobbyPort = 10000;

// The real lobby-server in host 0, listening on its lab address; extra: more of its options.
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
};

struct GameResult {
    PlayerResult creator;
    PlayerResult joiner;
    bool ok() const { return creator.exitCode == 0 && joiner.exitCode == 0; }
};

// How the stand-in games play: checked false lets them count what they get without checking it;
// everyMs: their time between two packets, 0 their own.
struct GameStyle {
    bool checked = true;
    int everyMs = 0;
};

// Names and the game's name carry the run's number, so that runs share one server.
GameResult playTwoPlayerGame(const Lab& lab, const std::string& playerProgram, int run, int frames,
                             int timeoutMs, const GameStyle& style = {});

} // namespace netlab
