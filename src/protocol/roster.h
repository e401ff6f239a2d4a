// A roster on the game room's slot labels: field i (from 1) is slot i, "state:name:ready"; the
// field after the last "," is never a slot.
#pragma once

#include "Fields.h"
#include "Lobby.h"

namespace protocol {

// lbls 1..4 are the slots; lbls 5 is the status line.
inline constexpr std::int32_t kSlotLabels = 4;

// Every slot of the game shown as empty (colours kept), then each roster slot named and coloured
// by its ready flag; with findMySlot, the slot carrying the user's name becomes mySlot. A ready
// flag that is not a number stops the update at its slot.
void showRoster(core::Lobby& lobby, const messages::Fields& roster, bool findMySlot);

} // namespace protocol
