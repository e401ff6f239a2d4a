// One running game away from the rooms: its players' units go through the frame combiner, each
// finished frame to every player still in it, and a frame that waits too long for a silent
// player goes on without it.
#pragma once

#include "logic/relay/FrameCombiner.h"
#include "logic/relay/RelayFigures.h"
#include "logic/wire/Outbox.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace server {

class RunningGame {
public:
    using Clock = std::chrono::steady_clock;

    // bySlot: the players, 0 for an empty slot; reference: the slot whose bytes 11 and 13 lead.
    RunningGame(int room, const std::array<SessionId, kSlots>& bySlot, int reference,
                Outbox& outbox);

    int room() const { return room_; }
    // One relay unit, as the player sent it (00 carried as FF).
    void relayUp(SessionId player, const std::string& unit);
    // The player is out of the game (left or dropped); the others go on.
    void leave(SessionId player);
    // Goes on without the players the oldest waiting frame has waited for since limit or
    // longer. Returns whether it did.
    bool checkStall(Clock::time_point now, std::chrono::milliseconds limit);
    bool has(SessionId player) const { return slotOf(player) != 0; }
    // Nobody is left in it.
    bool over() const { return combiner_.empty(); }

    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    // Where its frames and their relay time are counted; none: not counted.
    std::optional<RelayFigures> figures;

private:
    int slotOf(SessionId player) const;
    void relay(const std::vector<std::string>& frames);
    void watchFrame(bool sentSome);

    int room_;
    std::array<SessionId, kSlots> bySlot_;
    Outbox& outbox_;
    FrameCombiner combiner_;
    // Since when the oldest frame not yet sent has waited for a player.
    std::optional<Clock::time_point> waitingSince_;
};

} // namespace server
