// When the next message to a client may go: the gap after the previous write, then the wait
// for the client's acknowledgement, bounded, and skipped on links too slow for it to matter.
#include "WritePace.h"

#include <gtest/gtest.h>

namespace {

using server::WritePace;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = WritePace::Clock;

struct Case {
    const char* what;
    int sinceWriteMs; // -1: nothing written yet
    std::size_t unacknowledged;
    int roundTripUs;
    int ackWaitMs;
    int expectedAtMs; // after the previous write; -1: now
};

TEST(WritePace, WaitsForTheGapThenForTheAcknowledgementWithinItsBound) {
    const Case cases[] = {
        {"the first message goes at once", -1, 0, 0, 30, -1},
        {"within the gap: at its end", 3, 0, 50, 30, 8},
        {"within the gap, unacknowledged: still its end", 3, 7, 50, 30, 8},
        {"past the gap, all acknowledged", 8, 0, 50, 30, -1},
        {"past the gap, unacknowledged: looked for again soon", 10, 7, 50, 30, 11},
        {"unacknowledged near the bound: at the bound", 29, 7, 50, 30, 30},
        {"unacknowledged at the bound: goes", 30, 7, 50, 30, -1},
        {"a link slower than the bound: the gap alone", 9, 7, 30000, 30, -1},
        {"no wait for acknowledgements", 9, 7, 50, 0, -1},
        {"a bound shorter than the gap: the gap alone", 8, 7, 50, 5, -1},
    };
    const Clock::time_point written{milliseconds(1000)};
    for (const Case& c : cases) {
        const WritePace pace{milliseconds(8), milliseconds(c.ackWaitMs)};
        const auto last =
            c.sinceWriteMs < 0 ? std::nullopt : std::optional<Clock::time_point>(written);
        const auto now = written + milliseconds(std::max(c.sinceWriteMs, 0));
        const auto at = pace.notBefore(now, last, c.unacknowledged, microseconds(c.roundTripUs));
        if (c.expectedAtMs < 0) {
            EXPECT_FALSE(at) << c.what;
        } else {
            ASSERT_TRUE(at) << c.what;
            EXPECT_EQ(*at - written, milliseconds(c.expectedAtMs)) << c.what;
        }
    }
}

} // namespace
