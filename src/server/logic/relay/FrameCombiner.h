// The lockstep relay of one running game: each player sends one unit per frame (its slot byte
// and the bytes for positions 11 and 13, escape undone); once every player still in the game
// has sent its unit for a frame, the frame is combined into the packet every player gets. A
// player who falls silent can be left out of frames, and is back in with its next unit.
#pragma once

#include "Limits.h"
#include "Relay.h"

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace server {

inline constexpr int kSlots = messages::kSlots;

class FrameCombiner {
public:
    // players[i]: slot i + 1 takes part. reference: the slot whose bytes 11 and 13 are passed on
    // (the creator's).
    FrameCombiner(std::array<bool, kSlots> players, int reference);

    // A unit of a player's frame; returns the frames it completes (7 bytes each, unescaped:
    // slot bytes 1 to 4, 0 for a slot without player, bytes 11 and 13, status).
    std::vector<std::string> push(int slot, const std::string& unit);
    // The player left: later frames go on without it.
    std::vector<std::string> remove(int slot);
    // A frame has waited too long: every player who has not sent its unit for it is left out
    // of frames (its slot empty) until it sends again, and the frames that completes.
    std::vector<std::string> leaveOutLate();
    // Some player's unit waits for the others'.
    bool waiting() const;
    bool empty() const;
    bool has(int slot) const { return valid(slot) && players_[slot - 1]; }

    // Frames a player may run ahead of the slowest before its oldest are dropped.
    static constexpr std::size_t kMaxAhead = 600;

private:
    static bool valid(int slot) { return slot >= 1 && slot <= kSlots; }
    std::vector<std::string> combineReady();

    std::array<bool, kSlots> players_;
    std::array<bool, kSlots> leftOut_{};
    std::array<std::deque<std::string>, kSlots> pending_;
    int reference_;
};

} // namespace server
