// A stand-in for the local game: it connects to the lobby's game port as the game does, waits
// for the start notice, sends numbered 22-byte packets and checks every packet handed back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace standin {

// When each frame went out and each packet came back complete, on the steady clock (shared by
// every process of the machine), in nanoseconds; filled as the game plays.
struct Timeline {
    std::vector<std::int64_t> sentNs;
    std::vector<std::int64_t> receivedNs;
};

struct Options {
    std::uint16_t port = 12345;
    int connectTimeoutMs = 10000;
    // 0: wait for the start notice as long as it takes (players may idle in the game room).
    int noticeTimeoutMs = 0;
    // Packets sent before the start notice, to provoke the lobby's "bad time" path.
    int before = 0;
    int frames = 600;
    int intervalMs = 16;
    int slot = 1;
    // Slots in the game; empty: every other slot may be empty or in play.
    std::vector<int> players;
    int slack = 10;
    int idleTimeoutMs = 5000;
    // false: packets are counted, not checked, so that a game goes on past a broken one (to
    // count how often the relay merges them).
    bool check = true;
    // With players named and nothing sent before the notice: packet k back must carry frame k
    // of every player (their slot bytes, bytes 11 and 13), so that a frame lost, repeated or cut
    // at the wrong place shows. Only where no frame may go on without a player.
    bool inOrder = false;
    // Where to note the times of the frames, if anywhere; not owned.
    Timeline* timeline = nullptr;
};

// Packet layout, positions from 1: 1..4 the frame number in base 250, each digit plus 1, most
// significant first; 4 + slot the slot byte; 11 and 13 the frame byte, the same for every
// slot; 14 the stand-in's own byte; every other position holds its own number. No byte is
// 0x00 or 0xFF, which the relay's escape would change.
constexpr std::size_t kPacketSize = 22;

std::uint8_t slotByte(int slot, std::uint32_t frame);
std::uint8_t frameByte(std::uint32_t frame);
std::uint8_t ownByte(int slot);
std::string buildPacket(int slot, std::uint32_t frame);

// Empty when the options are usable, otherwise what is wrong with them.
std::string checkOptions(const Options& options);

// 0 when all frames went out and enough packets came back intact (summary line on out);
// 1 on the first mismatch, an early close, silence or a failed connect (message on err);
// 2 when the options are unusable.
int runStandinGame(const Options& options, std::ostream& out, std::ostream& err);

} // namespace standin
