// What the user's clicks and keys mean, by the screen on display and in places by the client
// state: the requests they send and the screens they draw.
#pragma once

#include "Lobby.h"

#include <cstdint>

namespace screens {

inline constexpr const char* kUserNamePrefix = "Username: ";
inline constexpr const char* kPasswordPrefix = "Password: ";
inline constexpr const char* kInvalidGameNameText =
    "Invalid Game Name it must be between 1 and 31 letters";
inline constexpr const char* kSelectServerText = "Please select a server!";
inline constexpr const char* kInvalidSelectionText = "Invalid Selection";

// A step that fails (a send on a closed link, say) is skipped silently; the next still runs.
void btns_Click(core::Lobby& lobby, std::int16_t index);
// "Click here to join" on the server choice.
void lbls_Click(core::Lobby& lobby, std::int16_t index);
// A game picked in the lobby list.
void lists_Click(core::Lobby& lobby, std::int16_t index);
// Enter in the forms acts as their button 0; the key still reaches the box.
void txts_KeyPress(core::Lobby& lobby, std::int16_t index, std::int16_t keyAscii);

} // namespace screens
