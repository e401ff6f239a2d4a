/*
 * Plays one game on its own thread; done is stored last, so whoever sees it true may read the
 * results without a lock.
 */
#include "StandinThread.h"

namespace standin {

StandinThread::StandinThread(const Options& options) {
    // Copies options, since the caller's may be gone before the game ends.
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

Options twoPlayerStandin(std::uint16_t port, int slot, int frames) {
    Options o;
    o.port = port;
    o.slot = slot;
    o.frames = frames;
    o.players = {1, 2};
    o.connectTimeoutMs = 20000;
    o.noticeTimeoutMs = 30000;
    return o;
}

} // namespace standin
