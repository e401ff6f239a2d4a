// A relay thread's recent waits: the 99th percentile of the last whole seconds, old
// seconds forgotten, the second under way not yet counted.
#include "logic/relay/RecentLateness.h"

#include <gtest/gtest.h>

namespace {

using server::RecentLateness;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = RecentLateness::Clock;

const Clock::time_point kStart{seconds(1000)};

// n waits in second s (counted from kStart), each taking us microseconds.
void waits(RecentLateness& r, int s, int n, int us) {
    for (int i = 0; i < n; ++i) {
        r.observe(kStart + seconds(s) + milliseconds(i % 1000), microseconds(us));
    }
}

TEST(RecentLateness, NinetyNinthPercentileOfTheLastWholeSeconds) {
    struct Case {
        const char* what;
        int quick, slow, slowUs;
        int expectedUs;
    };
    const Case cases[] = {
        {"all quick: the first bucket's edge", 1000, 0, 0, 100},
        {"one in a hundred slow: still quick", 990, 10, 3000, 100},
        {"two in a hundred slow: the slow ones' bucket", 980, 20, 3000, 3100},
        {"slower than the last bucket: its edge", 900, 100, 50000, 10000},
    };
    for (const Case& c : cases) {
        RecentLateness r;
        waits(r, 0, c.quick, 50);
        waits(r, 1, c.slow, c.slowUs);
        EXPECT_EQ(r.p99(kStart + seconds(2)), microseconds(c.expectedUs)) << c.what;
        EXPECT_EQ(r.count(kStart + seconds(2)), static_cast<std::uint64_t>(c.quick + c.slow))
            << c.what;
    }
}

TEST(RecentLateness, ForgetsSecondsPastItsSpanAndWaitsForTheCurrentOne) {
    RecentLateness r(seconds(3));
    EXPECT_EQ(r.p99(kStart), microseconds(0));
    waits(r, 0, 100, 4000); // a bad second
    waits(r, 1, 100, 50);
    EXPECT_EQ(r.p99(kStart + seconds(1)), microseconds(4100));
    // The second under way is not counted yet: the bad one still decides.
    waits(r, 2, 100, 50);
    EXPECT_EQ(r.p99(kStart + seconds(2) + milliseconds(999)), microseconds(4100));
    EXPECT_EQ(r.p99(kStart + seconds(3)), microseconds(4100));
    // Three seconds on, it is forgotten, also where its slot in the ring is taken anew.
    EXPECT_EQ(r.p99(kStart + seconds(4)), microseconds(100));
    waits(r, 4, 100, 50);
    EXPECT_EQ(r.p99(kStart + seconds(5)), microseconds(100));
    EXPECT_EQ(r.count(kStart + seconds(5)), 200U); // seconds 2 and 4
    // Nothing for longer than the span: nothing to say.
    EXPECT_EQ(r.p99(kStart + seconds(60)), microseconds(0));
}

} // namespace
