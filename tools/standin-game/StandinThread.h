// A stand-in game played on a thread of its own, for programs that drive the lobby in the same
// process: what it printed, and its exit code once done.
#pragma once

#include "StandinGame.h"

#include <atomic>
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

} // namespace standin
