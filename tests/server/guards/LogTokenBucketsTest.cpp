// A source's share of the log on a clock of the test's own: the burst, the lines that come back
// with time, and the count of what was left out told with the next line that goes through.
#include "logic/guards/LogTokenBuckets.h"

#include <gtest/gtest.h>

namespace {

using server::LogTokenBuckets;
using Time = LogTokenBuckets::Clock::time_point;

const Time t0 = Time{} + std::chrono::hours(24);

TEST(LogTokenBuckets, ABurstThenOneLineEveryFewSecondsEachTellingWhatWasLeftOutBefore) {
    LogTokenBuckets b;
    for (int i = 0; i < LogTokenBuckets::kBurst; ++i) {
        ASSERT_TRUE(b.take("1", t0).log) << i;
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(b.take("1", t0).log);
    }
    EXPECT_TRUE(b.take("2", t0).log) << "another source has its own share";
    EXPECT_FALSE(b.take("1", t0 + LogTokenBuckets::kEvery / 2).log);
    const LogTokenBuckets::Verdict back = b.take("1", t0 + LogTokenBuckets::kEvery);
    EXPECT_TRUE(back.log);
    EXPECT_EQ(back.leftOut, 6U);
    EXPECT_FALSE(b.take("1", t0 + LogTokenBuckets::kEvery).log);
    EXPECT_EQ(b.forget("1"), 1U);
    // A long quiet spell gives back the burst, no more.
    const Time later = t0 + LogTokenBuckets::kEvery * 1000;
    int logged = 0;
    for (int i = 0; i < 2 * LogTokenBuckets::kBurst; ++i) {
        logged += b.take("2", later).log ? 1 : 0;
    }
    EXPECT_EQ(logged, LogTokenBuckets::kBurst);
}

} // namespace
