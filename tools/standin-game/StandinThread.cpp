/*
 * Plays one game on its own thread with a copied Options; the destructor blocks until it returns.
 */
#include "StandinThread.h"

namespace standin {

StandinThread::StandinThread(const Options& options) {
    thread = std::thread([this, options] {
        exitCode = runStandinGame(options, out, err);
        done = true;
    });
}

StandinThread::~StandinThread() {
    if (thread.joinable()) {
        thread.join();
    }
}

} // namespace standin
