// The relay's byte transforms in both directions, as one table per direction.
#include "relayPackets.h"
#include "Patched.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

using gamelinktest::patched;

namespace {

// A packet whose byte at each position (from 1) is the position itself.
std::string counting(std::size_t length) {
    // Counting from 1 keeps 0x00 and 0xFF out of the 13 to 22 byte packets used here, so the
    // escape changes nothing until a case puts such a byte in.
    std::string p;
    for (std::size_t i = 1; i <= length; ++i) {
        p += static_cast<char>(i);
    }
    return p;
}

// Takes the packet by value, so the shared p and q stay as they were and calls can nest. Positions
// count from 1 as in counting: position 14 replaces index 13. Position 0 would wrap around and
// make replace throw std::out_of_range.
std::string with(std::string p, std::size_t position, char byte) {
    p.replace(position - 1, 1, 1, byte);
    return p;
}

} // namespace

// Going up, a packet shrinks to at most four bytes: the slot's own byte at position 4 + slot, then
// bytes 11, 13 and 14. Slot 2 of the counting packet therefore gives 06 0B 0D 0E, and slot 4
// starts with 08. A short packet gives what it holds, so 12 bytes yield 06 0B, but without the
// slot's byte nothing is sent at all: slot 4 needs byte 8, and 7 bytes give an empty string.
TEST(RelayPackets, Up) {
    const std::string p = counting(22);
    const struct Case {
        const char* name;
        std::string game;
        std::int32_t slot;
        std::string up;
        // Byte 14 as the game wrote it, not escaped: where the relayed copy has FF for a 00, the
        // head keeps the 00. It is empty when the packet has fewer than 14 bytes.
        std::string head;
    } cases[] = {
        {"slot 2", p, 2, "\x06\x0B\x0D\x0E", "\x0E"},
        {"a 00 travels as FF", with(p, 6, '\0'), 2, "\xFF\x0B\x0D\x0E", "\x0E"},
        {"every 00 escaped", with(with(with(p, 11, '\0'), 13, '\0'), 14, '\0'), 2,
         "\x06\xFF\xFF\xFF", "\0"s},
        {"FF stays FF", with(p, 6, '\xFF'), 2, "\xFF\x0B\x0D\x0E", "\x0E"},
        {"slot 1", p, 1, "\x05\x0B\x0D\x0E", "\x0E"},
        {"slot 3", p, 3, "\x07\x0B\x0D\x0E", "\x0E"},
        {"slot 4", p, 4, "\x08\x0B\x0D\x0E", "\x0E"},
        {"14 bytes", counting(14), 2, "\x06\x0B\x0D\x0E", "\x0E"},
        {"13 bytes: no head", counting(13), 2, "\x06\x0B\x0D", ""},
        {"12 bytes", counting(12), 2, "\x06\x0B", ""},
        {"slot byte only", counting(6), 2, "\x06", ""},
        {"shorter than the slot byte", counting(7), 4, "", ""},
        {"empty", "", 2, "", ""},
    };
    // SCOPED_TRACE adds the case's name to a failure, since all rows share the same two checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gamelink::relayUpPacket(c.game, c.slot), c.up);
        EXPECT_EQ(gamelink::packetHead(c.game), c.head);
    }
}

TEST(RelayPackets, Down) {
    const std::string p = counting(22);
    const std::string q = "ABCDEFGHIJKLMNOPQRSTUV"; // a whole packet from the server
    const std::string zeros(6, '\0');
    const struct Case {
        const char* name;
        std::string server;
        std::string template_;
        std::string head;
        std::optional<std::string> game; // nothing: dropped
        bool outOfSync;
    } cases[] = {
        {"compact written into the template", "\x10\x20\x30\x40\x50\x60\x01", p, "\x0E",
         patched(p, "\x10\x20\x30\x40\x50\x60"), false},
        {"status 2 is out of sync", "\x10\x20\x30\x40\x50\x60\x02", p, "\x0E",
         patched(p, "\x10\x20\x30\x40\x50\x60"), true},
        {"other status", "\x10\x20\x30\x40\x50\x60\x03", p, "\x0E",
         patched(p, "\x10\x20\x30\x40\x50\x60"), false},
        {"FF writes 00", "\xFF\xFF\xFF\xFF\xFF\xFF\x00"s, p, "\x0E", patched(p, zeros), false},
        {"FF status is not 2", "\x10\x20\x30\x40\x50\x60\xFF", p, "\x0E",
         patched(p, "\x10\x20\x30\x40\x50\x60"), false},
        {"template FF bytes become 00", "\x10\x20\x30\x40\x50\x60\x01",
         with(with(p, 1, '\xFF'), 22, '\xFF'), "\x0E",
         with(with(patched(p, "\x10\x20\x30\x40\x50\x60"), 1, '\0'), 22, '\0'), false},
        {"rebuilt 22 bytes take the head", "\x10\x20\x30\x40\x50\x60\x01", with(p, 14, '\x77'),
         "\x0E", patched(p, "\x10\x20\x30\x40\x50\x60"), false},
        {"template of 13 bytes", "\x10\x20\x30\x40\x50\x60\x01", counting(13), "",
         patched(counting(13), "\x10\x20\x30\x40\x50\x60"), false},
        {"template of 12 bytes drops", "\x10\x20\x30\x40\x50\x60\x01", counting(12), "",
         std::nullopt, false},
        {"empty template drops even out of sync", "\x10\x20\x30\x40\x50\x60\x02", "", "",
         std::nullopt, false},
        {"22 bytes pass with the head", q, p, "\x0E", with(q, 14, '\x0E'), false},
        {"22 bytes unescaped, then the head", with(with(q, 1, '\xFF'), 14, '\xFF'), p, "\x0E",
         with(with(q, 1, '\0'), 14, '\x0E'), false},
        {"22 bytes whole without a head", q, p, "", q, false},
        {"21 bytes whole", with(q.substr(0, 21), 3, '\xFF'), p, "\x0E",
         with(q.substr(0, 21), 3, '\0'), false},
        {"23 bytes whole", with(q + "W", 14, '\xFF'), p, "\x0E", with(q + "W", 14, '\0'), false},
        {"6 bytes whole", "\x10\x20\x30\x40\x50\x02", p, "\x0E", "\x10\x20\x30\x40\x50\x02", false},
        {"8 bytes whole without a template", "\x10\x20\x30\x40\x50\x60\x02\xFF", "", "",
         "\x10\x20\x30\x40\x50\x60\x02\x00"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<gamelink::DownPacket> down =
            gamelink::relayDownPacket(c.server, c.template_, c.head);
        ASSERT_EQ(down.has_value(), c.game.has_value());
        if (down) {
            EXPECT_EQ(down->packet, *c.game);
            EXPECT_EQ(down->outOfSync, c.outOfSync);
        }
    }
}

TEST(RelayPackets, AnArrivalIsCutIntoWholeUnitsOnly) {
    const struct Case {
        const char* name;
        std::size_t length;
        std::size_t unit;
        std::size_t pieces;
    } cases[] = {
        {"one frame", 7, 7, 1},
        {"two frames", 14, 7, 2},
        {"three frames", 21, 7, 3},
        {"ten frames", 70, 7, 10},
        {"a frame and a byte", 15, 7, 1},
        {"short of a frame", 6, 7, 1},
        {"a whole packet is no frames", 22, 7, 1},
        {"seven whole packets", 154, 7, 22},
        {"two whole packets", 44, 22, 2},
        {"a packet and a byte", 23, 22, 1},
        {"empty", 0, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arrival;
        for (std::size_t i = 0; i < c.length; ++i) {
            arrival += static_cast<char>('a' + i % 26);
        }
        const std::vector<std::string> units = gamelink::wholeUnits(arrival, c.unit);
        ASSERT_EQ(units.size(), c.pieces);
        std::string joined;
        for (const std::string& u : units) {
            EXPECT_EQ(u.size(), c.pieces == 1 ? c.length : c.unit);
            joined += u;
        }
        EXPECT_EQ(joined, arrival);
    }
}
