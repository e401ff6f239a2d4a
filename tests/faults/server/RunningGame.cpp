#include "RunningGame.h"

namespace faults {

RunningGame::RunningGame(std::uint16_t port, const std::string& prefix, const std::string& from)
    : first_(port, from), second_(port, from) {
    ScriptedPlayer* both[] = {&first_, &second_};
    started_ = first_.connected() && second_.connected() && startGame(both, 2, prefix);
}

bool RunningGame::relays(int frames) {
    for (int i = 0; i < frames; ++i) {
        const char a = static_cast<char>(0x10 + i % 64);
        const char b = static_cast<char>(0x50 + i % 64);
        const auto sent = std::chrono::steady_clock::now();
        first_.send(std::string{a, '\x0B', '\x0D', '\x0E'});
        second_.send(std::string{b, '\x0C', '\x0D', '\x0E'});
        // Slots 3 and 4 are empty (00, carried as FF); bytes 11 and 13 are the creator's and
        // differ from the second player's, so the frame is out of sync.
        const std::string frame{a, b, '\xFF', '\xFF', '\x0B', '\x0D', '\x02'};
        if (!first_.expect(frame) || !second_.expect(frame)) {
            return false;
        }
        slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - sent));
    }
    return true;
}

} // namespace faults
