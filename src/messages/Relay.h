// The running game on the server link. Up, one unit per game packet: the player's slot byte and
// the bytes for positions 11, 13 and 14 (fewer when the packet was short). Down, one frame: the
// four slot bytes, the bytes for 11 and 13, and a status. Both travel escaped (Escape.h).
// And the one message the lobby itself hands the local game: the start notice.
#pragma once

#include "Escape.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace messages {

inline constexpr std::size_t kRelayUnitLength = 4;
// Four bytes of a game packet, with every 0x00 carried as 0xFF.
std::string relayUp(std::string_view fourBytes);
// A unit as the server uses it: the escape undone.
std::string readRelayUnit(std::string_view unit);

inline constexpr std::size_t kFrameLength = 7;
// Where each byte of a frame sits (from 0): slot s (1 to 4) at s - 1.
namespace frameByte {
inline constexpr std::size_t firstSlot = 0;
inline constexpr std::size_t shared11 = 4;
inline constexpr std::size_t shared13 = 5;
inline constexpr std::size_t status = 6;
} // namespace frameByte
namespace frameStatus {
inline constexpr char inSync = 1;
// The players disagree: the client shows it in its title.
inline constexpr char outOfSync = 2;
} // namespace frameStatus
// A frame with its escape, as sent; and a message read back without it.
std::string relayDown(std::string frame);
std::string readRelayDown(std::string message);

// "u can connect" and a 0x00: what the local game waits for before it plays.
inline constexpr std::string_view kGameStartNoticeText = "u can connect";
std::string gameStartNotice();

} // namespace messages
