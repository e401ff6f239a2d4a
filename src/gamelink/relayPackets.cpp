/*
 * Shrinks a game packet to the few bytes the other players need, and rebuilds a full packet from
 * the server's frame by using the game's last packet as a template. No state is kept here: the
 * caller stores the last packet and its head on the way up and passes both back in on the way
 * down.
 */
#include "relayPackets.h"

#include "MessageCatalogue.h"

namespace gamelink {

namespace {

constexpr std::size_t kSlotBase = 4;
constexpr std::size_t kSharedA = 11;
constexpr std::size_t kSharedB = 13;
constexpr std::size_t kHead = 14;

// Byte at position (from 1), if the packet has it.
void appendAt(std::string& out, const std::string& packet, std::int64_t position) {
    if (position >= 1 && static_cast<std::size_t>(position) <= packet.size()) {
        out += packet[static_cast<std::size_t>(position - 1)];
    }
}

// No bounds check: the caller must ensure 1 <= position <= size.
void setAt(std::string& packet, std::size_t position, char byte) {
    packet[position - 1] = byte;
}

} // namespace

std::string relayUpPacket(const std::string& gamePacket, std::int32_t mySlot) {
    std::string up;
    // Widened before adding, so no slot value can overflow; slot 2 picks position 6.
    appendAt(up, gamePacket, static_cast<std::int64_t>(kSlotBase) + mySlot);
    appendAt(up, gamePacket, kSharedA);
    appendAt(up, gamePacket, kSharedB);
    appendAt(up, gamePacket, kHead);
    return messages::relayUp(up);
}

std::vector<std::string> wholeUnits(const std::string& arrival, std::size_t unitLength) {
    // With a unit of 22, 44 bytes give two pieces, but 45 stay one; an empty arrival gives one
    // empty piece.
    if (unitLength == 0 || arrival.size() <= unitLength || arrival.size() % unitLength != 0) {
        return {arrival};
    }
    std::vector<std::string> units;
    units.reserve(arrival.size() / unitLength);
    for (std::size_t at = 0; at < arrival.size(); at += unitLength) {
        units.push_back(arrival.substr(at, unitLength));
    }
    return units;
}

std::string packetHead(const std::string& gamePacket) {
    return gamePacket.size() >= kHead ? gamePacket.substr(kHead - 1, 1) : std::string();
}

std::optional<DownPacket> relayDownPacket(const std::string& serverMessage,
                                          const std::string& lastGamePacket,
                                          const std::string& gamePacketHead) {
    const std::string d = messages::readRelayDown(serverMessage);
    DownPacket down;
    if (d.size() == messages::kFrameLength) {
        // 13 is the highest position written below, so a shorter template would be written past
        // its end.
        if (lastGamePacket.size() < kSharedB) {
            return std::nullopt; // nothing to write the players' bytes into yet
        }
        down.packet = lastGamePacket;
        namespace at = messages::frameByte;
        for (std::size_t slot = 1; slot <= static_cast<std::size_t>(messages::kSlots); ++slot) {
            setAt(down.packet, kSlotBase + slot, d[at::firstSlot + slot - 1]);
        }
        setAt(down.packet, kSharedA, d[at::shared11]);
        setAt(down.packet, kSharedB, d[at::shared13]);
        down.outOfSync = d[at::status] == messages::frameStatus::outOfSync;
    } else {
        down.packet = serverMessage;
    }
    // The template's own bytes are unescaped too.
    down.packet = messages::unescaped(std::move(down.packet));
    // Set after the unescaping, which would turn a head of 0xFF into 0x00.
    if (down.packet.size() == kWholePacketLength && !gamePacketHead.empty()) {
        setAt(down.packet, kHead, gamePacketHead[0]);
    }
    return down;
}

} // namespace gamelink
