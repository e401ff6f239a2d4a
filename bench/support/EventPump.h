// The window's event loop turned on the benchmark's main thread, while the benchmark's own ends
// of the links wait or work on other threads and wake the loop when they are done.
#pragma once

#include <chrono>
#include <functional>

namespace bench {

// Ends the wait of a turn of the loop at once; safe from any thread.
void wakeClient();

// Turns the loop until done() holds or the deadline passes; the wake timer bounds each wait.
bool pumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
               std::chrono::milliseconds wake);

enum class PastBound {
    stopTurning,  // the loop stops at the bound; the worker is awaited without it
    turnUntilDone // the loop turns on until the worker has given up at its own deadlines
};

// Runs work on a thread while the loop turns on this one, for the steps of setting up.
bool whileClientRuns(const std::function<bool()>& work, std::chrono::steady_clock::duration bound,
                     std::chrono::milliseconds wake, PastBound past);

} // namespace bench
