// The running games of one loop by room, the main loop's without relay threads and each relay
// thread's with them, and the one watch for stalls over them: a frame that has waited for a
// silent player past the limit goes on without it.
#pragma once

#include "logic/relay/RelayFigures.h"
#include "logic/relay/RunningGame.h"
#include "logic/wire/Outbox.h"

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>

namespace server {

class RunningGames {
public:
    using Clock = RunningGame::Clock;

    explicit RunningGames(Outbox& outbox) : outbox_(outbox) {}

    // bySlot: the players, 0 for an empty slot; reference: the slot whose bytes 11 and 13 lead.
    void start(int room, const std::array<SessionId, kSlots>& bySlot, int reference);
    void relayUp(int room, SessionId player, const std::string& unit);
    // The player is out of the game (left or dropped); the others go on.
    void leave(int room, SessionId player);
    // Ends the game when nobody is left in it; returns whether it did.
    bool endIfOver(int room);
    void end(int room) { games_.erase(room); }
    void clear() { games_.clear(); }
    // limit 0: a frame waits for every player however long it takes.
    void checkStalls(std::chrono::milliseconds limit);

    // For the games started from now on.
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Where their frames and relay time are counted; none: not counted.
    std::optional<RelayFigures> figures;
    // Told of each game that went on without a player.
    std::function<void(const std::string&)> log;

private:
    Outbox& outbox_;
    std::unordered_map<int, RunningGame> games_;
};

} // namespace server
