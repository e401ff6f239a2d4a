// Client state numbers: every message from the server is read according to the state.
// 4, 5 and 8 are never assigned.
#pragma once

#include <cstdint>

namespace core::state {

inline constexpr std::int32_t connecting = 0;
inline constexpr std::int32_t versionCheck = 1;
inline constexpr std::int32_t serverList = 2;
inline constexpr std::int32_t login = 3;
inline constexpr std::int32_t mainMenu = 6;
inline constexpr std::int32_t creatingGame = 7;
inline constexpr std::int32_t lobby = 9;
inline constexpr std::int32_t gameRoom = 10;
inline constexpr std::int32_t inGame = 11;

} // namespace core::state
