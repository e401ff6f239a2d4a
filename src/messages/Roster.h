// The game room: the roster "ok," then one "taken:name:ready," per slot up to the last taken
// one, the readiness of the whole room, and the start of the game.
#pragma once

#include "Fields.h"

#include <string>
#include <string_view>
#include <vector>

namespace messages {

// The name an empty slot is listed and shown under.
inline constexpr std::string_view kEmptySlotName = "--Empty--";
// The one slot of the roster that tells the others their room has closed.
inline constexpr std::string_view kClosedRoomName = "Game closed";

struct RosterSlot {
    bool taken = false;
    std::string name;
    bool ready = false;
};
// An empty slot is written "0:--Empty--:0" whatever its name.
std::string roster(const std::vector<RosterSlot>& bySlot);
std::string closedRoomRoster();

std::string allReady();
std::string notReady();
std::string gameStart();

// One slot of a roster (a field between ","), cut into its parts, numbered as in rosterPart.
Fields rosterParts(std::string_view slot);
namespace rosterPart {
inline constexpr std::size_t taken = 0;
inline constexpr std::size_t name = 1;
inline constexpr std::size_t ready = 2;
} // namespace rosterPart
// A flag part is set when it reads as 1 (also "1.0").
inline constexpr double kFlagSet = 1.0;

} // namespace messages
