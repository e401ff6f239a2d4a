// The relay's byte transforms, free of sockets. Positions count from 1: the game's packet
// carries the players' slot bytes at 5 to 8 and shared bytes at 11, 13 and 14; the server's
// compact packet is those four slot bytes, the bytes for 11 and 13, and a status byte. On the
// server link 0x00 travels as 0xFF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gamelink {

inline constexpr std::size_t kWholePacketLength = 22;

// What goes up for one game packet: its bytes at 4 + mySlot, 11, 13 and 14, escaped. A
// position beyond the packet contributes nothing.
std::string relayUpPacket(const std::string& gamePacket, std::int32_t mySlot);
// Byte 14 of a game packet, or empty for a shorter one.
std::string packetHead(const std::string& gamePacket);

// An arrival cut into the pieces it was sent as: two or more whole units of this length are
// that many units (a busy reader, or a lost segment whose repair brings what was written after
// it, reads them together); any other length is one piece.
std::vector<std::string> wholeUnits(const std::string& arrival, std::size_t unitLength);

struct DownPacket {
    std::string packet;     // for the game
    bool outOfSync = false; // the server says the players disagree
};

// What the game gets for one server message: a compact packet written into a copy of the
// game's last packet, anything else whole; the escape undone, and a 22-byte packet's position
// 14 set to the game's own last byte 14. Nothing when a compact packet has no template of at
// least 13 bytes.
std::optional<DownPacket> relayDownPacket(const std::string& serverMessage,
                                          const std::string& lastGamePacket,
                                          const std::string& gamePacketHead);

} // namespace gamelink
