// Two players in a running game that go on playing while a fault hits somebody else: the
// check that the server keeps serving the others.
#pragma once

#include "ScriptedPlayer.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace faults {

class RunningGame {
public:
    RunningGame(std::uint16_t port, const std::string& prefix,
                const std::string& from = "127.0.0.1");

    bool started() const { return started_; }
    // Both send their units for n frames, one frame at a time, and both get every frame whole.
    bool relays(int frames = 3);
    // The longest round trip of a frame seen by relays().
    std::chrono::milliseconds slowest() const { return slowest_; }

private:
    ScriptedPlayer first_;
    ScriptedPlayer second_;
    bool started_ = false;
    std::chrono::milliseconds slowest_{0};
};

} // namespace faults
