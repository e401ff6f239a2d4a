// Where the rooms' running games are played when not on the rooms' own loop: a started game is
// handed over whole, and the relay may say it holds all it can, so that no new game is made.
#pragma once

#include "logic/relay/FrameCombiner.h"
#include "logic/wire/Outbox.h"

#include <array>
#include <cstddef>

namespace server {

class GameRelay {
public:
    virtual ~GameRelay() = default;
    // At capacity: a game created now would slow the running ones down, once the rooms
    // waiting for their start (waiting of them) have started too.
    virtual bool full(std::size_t waiting) const = 0;
    // The game of this room has started (its start notice is queued for its players): the
    // host relays it from now on. bySlot: the players, 0 for an empty slot; reference: the slot
    // whose bytes 11 and 13 lead. The players come back to the rooms through leaveGame or
    // disconnected.
    virtual void host(int room, const std::array<SessionId, kSlots>& bySlot, int reference) = 0;
};

} // namespace server
