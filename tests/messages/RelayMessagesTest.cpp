// The running game's units and frames on the server link, with their escape.
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// The escape swaps single bytes and never changes the length, so positions stay valid on the wire.
// These plain texts hold no FF, which is why each comes back exactly.
TEST(RelayMessages, ZeroTravelsAsFFAndFFComesBackAsZero) {
    const struct {
        std::string plain;
        std::string wire;
    } cases[] = {
        {""s, ""s},
        {"\x00\x01\x00\x02"s, "\xFF\x01\xFF\x02"s},
        {"\x10\x20\x30\x40\x50\x60\x02"s, "\x10\x20\x30\x40\x50\x60\x02"s},
        {"\x00\x00\x00\x00\x00\x00\x01"s, "\xFF\xFF\xFF\xFF\xFF\xFF\x01"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messages::relayDown(c.plain), c.wire);
        EXPECT_EQ(messages::readRelayDown(c.wire), c.plain);
        EXPECT_EQ(messages::escaped(c.plain), c.wire);
        EXPECT_EQ(messages::unescaped(c.wire), c.plain);
    }
    // A game's own 0xFF cannot be told from an escaped 0x00.
    EXPECT_EQ(messages::readRelayUnit(messages::relayUp("\xFF\x00\x07\xFF"s)), "\x00\x00\x07\x00"s);
    EXPECT_EQ(messages::escapedByte('\0'), '\xFF');
    EXPECT_EQ(messages::unescapedByte('\xFF'), '\0');
    EXPECT_EQ(messages::unescapedByte('\x7F'), '\x7F');
}

TEST(RelayMessages, FrameLayoutAndStatus) {
    std::string frame(messages::kFrameLength, '\0');
    // The expected bytes fix the layout: four slot bytes at 0 to 3, the two shared bytes at 4 and
    // 5, and the status at 6. The d stands in the fourth slot's place.
    frame[messages::frameByte::firstSlot + 3] = 'd';
    frame[messages::frameByte::shared11] = 'k';
    frame[messages::frameByte::shared13] = 'm';
    frame[messages::frameByte::status] = messages::frameStatus::outOfSync;
    // The three untouched slots are 00 and travel as FF. The literal is split because d is a hex
    // digit and would otherwise be read as part of the last \xFF escape.
    EXPECT_EQ(messages::relayDown(frame), "\xFF\xFF\xFF"
                                          "dkm\x02"s);
    EXPECT_EQ(messages::frameStatus::inSync, '\x01');
}
