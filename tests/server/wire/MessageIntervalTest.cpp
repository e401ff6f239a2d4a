// The usual time between a client's messages: a game's pace, which a burst of frames combined at
// once after a lost unit must not hide, measured afresh in each phase.
#include "logic/wire/MessageInterval.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using server::MessageInterval;
using std::chrono::milliseconds;

// Messages queued at these times, in milliseconds.
std::chrono::microseconds usualAfter(const std::vector<int>& atMs) {
    MessageInterval interval;
    for (const int at : atMs) {
        interval.queued(MessageInterval::Clock::time_point(milliseconds(at)));
    }
    return interval.usual();
}

TEST(MessageInterval, IsTheMedianGapOfAPhaseLeavingItsFirstGapOut) {
    const struct {
        const char* what;
        std::vector<int> atMs;
        int expectedMs;
    } cases[] = {
        {"nothing yet", {}, 0},
        {"the first gap alone is left out", {0, 40}, 0},
        {"one gap past the first: not enough", {0, 40, 140}, 0},
        {"a steady pace", {0, 40, 140, 240, 340, 440}, 100},
        // A unit held up 250 ms, then three frames at once: still a 100 ms game.
        {"a burst after a hold-up", {0, 40, 140, 240, 490, 491, 492, 592, 692}, 100},
        // Held up a second, then ten frames from one read: more than the gaps kept.
        {"a long hold-up's burst",
         {0, 40, 140, 240, 340, 440, 1440, 1440, 1440, 1440, 1440, 1440, 1441, 1441, 1441, 1442,
          1542},
         100},
        {"a quick game", {0, 40, 56, 72, 88, 104, 120}, 16},
        {"a pace that changes wins within a few gaps",
         {0, 40, 140, 240, 256, 272, 288, 304, 320, 336, 352},
         16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usualAfter(c.atMs), milliseconds(c.expectedMs)) << c.what;
    }
}

TEST(MessageInterval, ARestartForgetsThePhaseBefore) {
    MessageInterval interval;
    for (int at = 0; at <= 1000; at += 100) {
        interval.queued(MessageInterval::Clock::time_point(milliseconds(at)));
    }
    ASSERT_EQ(interval.usual(), milliseconds(100));
    interval.restart();
    EXPECT_EQ(interval.usual(), milliseconds(0));
    for (const int at : {1040, 1056, 1072, 1088}) {
        interval.queued(MessageInterval::Clock::time_point(milliseconds(at)));
    }
    EXPECT_EQ(interval.usual(), milliseconds(16));
}

} // namespace
