/*
 * Writes a roster onto the slot labels in two passes, first blanking the game's slots and then
 * filling in the fields received. Blanking first clears players who have left. The player count
 * limits only the blanking; the filling is limited by the roster and the label count.
 */
#include "roster.h"

#include "MessageCatalogue.h"

#include <algorithm>

namespace protocol {

using core::ControlKind;

void showRoster(core::Lobby& lobby, const messages::Fields& roster, bool findMySlot) {
    // A slot count or a roster longer than the room never reaches the status line.
    const auto slots = static_cast<std::int16_t>(std::clamp(lobby.playerCount, 0, kSlotLabels));
    for (std::int16_t slot = 1; slot <= slots; ++slot) {
        lobby.frame.setText(ControlKind::lbls, slot, std::string(messages::kEmptySlotName));
    }
    // Field 0 and the last field are skipped: "ok,a,b," splits into four, so i runs over 1 and 2.
    // Adding to i, not subtracting from size(), avoids unsigned wrap on an empty roster.
    for (std::size_t i = 1; i + 1 < roster.size() && i <= kSlotLabels; ++i) {
        const auto slot = static_cast<std::int16_t>(i);
        const messages::Fields parts = messages::rosterParts(roster[i]);
        const std::string& name = messages::field(parts, messages::rosterPart::name);
        // The search does not stop at a match, so with duplicate names the last slot wins.
        if (findMySlot && name == lobby.userName) {
            lobby.mySlot = slot;
        }
        // Set before the flag is parsed, so a bad flag leaves the new name in its old colour.
        lobby.frame.setText(ControlKind::lbls, slot, name);
        const bool ready =
            messages::realField(parts, messages::rosterPart::ready) == messages::kFlagSet;
        lobby.frame.setLabelColour(slot, ready ? core::colours::ready : core::colours::notReady);
    }
}

} // namespace protocol
