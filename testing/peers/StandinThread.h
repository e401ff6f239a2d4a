// A stand-in game played on a thread of its own, for programs that drive the lobby in the same
// process: what it printed, and its exit code once done.
#pragma once

#include "StandinGame.h"

#include <atomic>
#include <cstdint>
#include <sstream>
#include <thread>

namespace standin {

struct StandinThread {
    explicit StandinThread(const Options& options);
    ~StandinThread();
    StandinThread(const StandinThread&) = delete;
    StandinThread& operator=(const StandinThread&) = delete;

    std::ostringstream out;
    std::ostringstream err;
    // Set once exitCode, out and err are final.
    std::atomic<bool> done{false};
    int exitCode = -1;
    std::thread thread;
};

// A stand-in game for the player whose game port this is, in slot 1 or 2 of a two-player game,
// with waits long enough for both windows to get through the lobby first.
Options twoPlayerStandin(std::uint16_t port, int slot, int frames);

} // namespace standin
