// The relay's frame combining without sockets: the units players send for each frame, and the
// seven-byte packets they make.
#include "logic/relay/FrameCombiner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

namespace {

using server::FrameCombiner;

// Takes ints so that values above 127, such as 200, can be written plainly; the cast keeps them as
// one byte. Building the string byte by byte also keeps zeros, at which a string made from a plain
// literal would end.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (const int v : bytes) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// Bytes are read as unsigned char: a signed one would widen 200 to a negative int and print as
// FFFFFFC8 rather than C8. The buffer fits exactly two digits, the space and the terminator.
std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (const unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// The brackets keep frame borders visible, so two frames never compare equal to one long one. No
// frames at all give an empty string, which is how a push that completes nothing is written in the
// table.
std::string joined(const std::vector<std::string>& frames) {
    std::string all;
    for (const std::string& f : frames) {
        all += '[';
        all += hex(f);
        all += ']';
    }
    return all;
}

// Expected frames go through the same conversion as the combiner's result, so both sides compare
// as text and a failure prints readable hex.
std::string frames(std::initializer_list<std::string> list) {
    return joined(std::vector<std::string>(list));
}

// One step of a case. Slots count from 1, and the table also uses 0 and 5 as slots outside the
// game.
struct Push {
    int slot;
    std::string unit;
    std::string completes; // the frames this push completes, as joined()
};

// players[0] stands for slot 1, while reference is itself a slot number, so 2 means the second
// entry.
struct Case {
    const char* what;
    std::array<bool, server::kSlots> players;
    int reference;
    std::vector<Push> pushes;
};

// Each packet holds the first byte of each slot's unit, 0 for an empty slot, then the second and
// third bytes of the leading player, then 1 if all agree on those two or 2 if not. Units 5 11 13
// 14 and 6 11 13 14 thus give 5 6 0 0 11 13 1; the fourth byte is not passed on.
TEST(FrameCombiner, UnitsOfEveryPlayerMakeOneSevenBytePacketPerFrame) {
    const Case cases[] = {
        {"two players who agree",
         {true, true, false, false},
         1,
         {{1, b({5, 11, 13, 14}), ""},
          {2, b({6, 11, 13, 14}), frames({b({5, 6, 0, 0, 11, 13, 1})})}}},
        {"a frame waits for every player, and frames keep their order",
         {true, true, false, false},
         1,
         {{1, b({1, 11, 13, 0}), ""},
          {1, b({2, 21, 23, 0}), ""},
          {2, b({9, 11, 13, 0}), frames({b({1, 9, 0, 0, 11, 13, 1})})},
          {2, b({8, 21, 23, 0}), frames({b({2, 8, 0, 0, 21, 23, 1})})}}},
        {"bytes for 11 that disagree: the creator's, out of sync",
         {true, true, false, false},
         1,
         {{2, b({6, 12, 13, 14}), ""},
          {1, b({5, 11, 13, 14}), frames({b({5, 6, 0, 0, 11, 13, 2})})}}},
        {"bytes for 13 that disagree: the creator's, out of sync",
         {true, true, false, false},
         1,
         {{1, b({5, 11, 13, 14}), ""},
          {2, b({6, 11, 0, 14}), frames({b({5, 6, 0, 0, 11, 13, 2})})}}},
        {"slot bytes and the fourth byte may differ in sync",
         {true, true, false, false},
         1,
         {{1, b({5, 11, 13, 1}), ""},
          {2, b({200, 11, 13, 2}), frames({b({5, 200, 0, 0, 11, 13, 1})})}}},
        {"slots 2 and 4 empty",
         {true, false, true, false},
         1,
         {{1, b({5, 11, 13, 14}), ""},
          {3, b({7, 11, 13, 14}), frames({b({5, 0, 7, 0, 11, 13, 1})})}}},
        {"four players, one out of sync",
         {true, true, true, true},
         1,
         {{4, b({8, 11, 13, 0}), ""},
          {3, b({7, 11, 99, 0}), ""},
          {2, b({6, 11, 13, 0}), ""},
          {1, b({5, 11, 13, 0}), frames({b({5, 6, 7, 8, 11, 13, 2})})}}},
        {"a short unit: the missing bytes count as 0",
         {true, true, false, false},
         1,
         {{1, b({5}), ""}, {2, b({6, 0, 0, 14}), frames({b({5, 6, 0, 0, 0, 0, 1})})}}},
        {"the reference's bytes lead",
         {true, true, false, false},
         2,
         {{1, b({5, 11, 13, 0}), ""},
          {2, b({6, 21, 23, 0}), frames({b({5, 6, 0, 0, 21, 23, 2})})}}},
        {"units from a slot not in the game are ignored",
         {true, true, false, false},
         1,
         {{3, b({7, 11, 13, 0}), ""},
          {0, b({7, 11, 13, 0}), ""},
          {5, b({7, 11, 13, 0}), ""},
          {1, b({5, 11, 13, 0}), ""},
          {2, b({6, 11, 13, 0}), frames({b({5, 6, 0, 0, 11, 13, 1})})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh combiner for each case, since units still waiting would otherwise complete
        // frames in the next one.
        FrameCombiner combiner(c.players, c.reference);
        for (std::size_t i = 0; i < c.pushes.size(); ++i) {
            const Push& p = c.pushes[i];
            // Checked after every push, not just the last, so a frame released too early fails at
            // the push that let it out.
            EXPECT_EQ(joined(combiner.push(p.slot, p.unit)), p.completes) << "push " << i + 1;
        }
    }
}

TEST(FrameCombiner, APlayerWhoLeavesReleasesTheFramesWaitingForItAndTheOthersGoOn) {
    FrameCombiner combiner({true, true, true, false}, 1);
    EXPECT_TRUE(combiner.push(2, b({6, 11, 13, 0})).empty());
    EXPECT_TRUE(combiner.push(2, b({6, 21, 23, 0})).empty());
    EXPECT_TRUE(combiner.push(3, b({7, 11, 13, 0})).empty());
    EXPECT_TRUE(combiner.push(3, b({7, 21, 23, 0})).empty());
    // The creator leaves: the two frames waiting for it go out, led by the first player left.
    EXPECT_EQ(joined(combiner.remove(1)),
              frames({b({0, 6, 7, 0, 11, 13, 1}), b({0, 6, 7, 0, 21, 23, 1})}));
    EXPECT_TRUE(combiner.push(1, b({5, 11, 13, 0})).empty()) << "gone for good";
    EXPECT_TRUE(combiner.push(2, b({6, 31, 33, 0})).empty());
    // Slot 2 now leads, so its 33 goes out, and slot 3's 34 makes the frame out of sync.
    EXPECT_EQ(joined(combiner.push(3, b({7, 31, 34, 0}))), frames({b({0, 6, 7, 0, 31, 33, 2})}));
    EXPECT_TRUE(combiner.push(2, b({6, 41, 43, 0})).empty());
    // Slot 2's unit was waiting for slot 3 alone; with one unit left there is nothing to disagree
    // with, hence the 1.
    EXPECT_EQ(joined(combiner.remove(3)), frames({b({0, 6, 0, 0, 41, 43, 1})}));
    EXPECT_EQ(joined(combiner.push(2, b({6, 51, 53, 0}))), frames({b({0, 6, 0, 0, 51, 53, 1})}))
        << "a player alone still gets its frames";
    EXPECT_FALSE(combiner.empty());
    EXPECT_TRUE(combiner.remove(2).empty());
    EXPECT_TRUE(combiner.empty());
    EXPECT_TRUE(combiner.remove(2).empty()) << "removing twice is harmless";
}

TEST(FrameCombiner, ALatePlayerIsLeftOutOfFramesUntilItSendsAgain) {
    FrameCombiner combiner({true, true, true, false}, 1);
    EXPECT_FALSE(combiner.waiting());
    EXPECT_TRUE(combiner.leaveOutLate().empty()) << "no frame waits";
    EXPECT_TRUE(combiner.push(2, b({6, 11, 13, 0})).empty());
    EXPECT_TRUE(combiner.push(2, b({6, 21, 23, 0})).empty());
    EXPECT_TRUE(combiner.waiting());
    // The creator and the third player are late: the frames ben sent go out with their slots
    // empty and ben's bytes leading.
    EXPECT_EQ(joined(combiner.leaveOutLate()),
              frames({b({0, 6, 0, 0, 11, 13, 1}), b({0, 6, 0, 0, 21, 23, 1})}));
    EXPECT_FALSE(combiner.waiting());
    EXPECT_EQ(joined(combiner.push(2, b({6, 31, 33, 0}))), frames({b({0, 6, 0, 0, 31, 33, 1})}))
        << "left out, they hold nothing up";
    // The creator is back: the next frame waits for it again, and its bytes lead.
    EXPECT_TRUE(combiner.push(1, b({5, 41, 43, 0})).empty());
    // Slot 3 is still left out, so two units complete the frame; 41 against 42 gives the 2.
    EXPECT_EQ(joined(combiner.push(2, b({6, 42, 43, 0}))), frames({b({5, 6, 0, 0, 41, 43, 2})}));
    // A late player who leaves for good: nothing waits for it.
    EXPECT_TRUE(combiner.remove(3).empty());
    EXPECT_TRUE(combiner.push(1, b({5, 51, 53, 0})).empty());
    EXPECT_EQ(joined(combiner.leaveOutLate()), frames({b({5, 0, 0, 0, 51, 53, 1})}));
    EXPECT_TRUE(combiner.remove(1).empty()) << "ben, left out, is the only one left";
    // A player left out as late still belongs to the game, unlike one removed, so the combiner is
    // not empty.
    EXPECT_FALSE(combiner.empty());
    EXPECT_EQ(joined(combiner.push(2, b({6, 61, 63, 0}))), frames({b({0, 6, 0, 0, 61, 63, 1})}));
}

TEST(FrameCombiner, APlayerFarAheadOfTheSlowestLosesItsOldestFramesNotTheServersMemory) {
    FrameCombiner combiner({true, true, false, false}, 1);
    for (std::size_t i = 0; i < FrameCombiner::kMaxAhead + 5; ++i) {
        // The second byte numbers the frames, kept within a byte by the remainder, so the packet
        // below shows which unit is now the oldest: units 0 to 4 are gone and 5 leads.
        ASSERT_TRUE(combiner.push(1, b({5, static_cast<int>(i % 200), 13, 0})).empty());
    }
    // The first five frames were dropped: the slow player's first unit meets the sixth.
    EXPECT_EQ(joined(combiner.push(2, b({6, 5, 13, 0}))), frames({b({5, 6, 0, 0, 5, 13, 1})}));
}

} // namespace
