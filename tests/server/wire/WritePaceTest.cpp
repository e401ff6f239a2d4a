// When the next message to a client may go: the gap after the previous write, then the wait
// for the client's acknowledgement, bounded, and skipped on links too slow for it to matter;
// and the wait while a loss is repaired outside a running game and where waiting costs the game
// nothing.
#include "logic/wire/WritePace.h"

#include <gtest/gtest.h>

namespace {

using server::WritePace;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = WritePace::Clock;

// One moment after a write and the answer expected for it. Times count from the previous write,
// and -1 in expectedAtMs stands for an empty answer, meaning the message may go now.
struct Case {
    const char* what;
    int sinceWriteMs; // -1: nothing written yet
    std::size_t unacknowledged;
    // In microseconds, unlike the other times here, so 30000 is 30 ms.
    int roundTripUs;
    int ackWaitMs;
    int expectedAtMs; // after the previous write; -1: now
};

// The gap is 8 ms and the wait for the acknowledgement usually 30 ms, both counted from the write.
// At 3 ms the answer is 8. At 10 ms with bytes unacknowledged it is 11, a fresh look 1 ms later,
// and at 29 ms it is 30, where the bound ends the wait. A round trip of 30 ms already equals the
// bound, so that link waits for the gap alone.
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
    // An arbitrary base; only differences from it are compared.
    const Clock::time_point written{milliseconds(1000)};
    for (const Case& c : cases) {
        const WritePace pace{milliseconds(8), milliseconds(c.ackWaitMs)};
        const auto last =
            c.sinceWriteMs < 0 ? std::nullopt : std::optional<Clock::time_point>(written);
        // With nothing written yet sinceWriteMs is -1, and the max keeps now from falling before
        // the base.
        const auto now = written + milliseconds(std::max(c.sinceWriteMs, 0));
        const auto at = pace.notBefore(now, last, c.unacknowledged, microseconds(c.roundTripUs));
        if (c.expectedAtMs < 0) {
            EXPECT_FALSE(at) << c.what;
        } else {
            // The answer must hold a time before it is dereferenced below.
            ASSERT_TRUE(at) << c.what;
            EXPECT_EQ(*at - written, milliseconds(c.expectedAtMs)) << c.what;
        }
    }
}

// Like Case, but for the overload that takes a whole Link, with the round trip in milliseconds.
struct LinkCase {
    const char* what;
    int sinceWriteMs;
    std::size_t unacknowledged;
    int roundTripMs;
    bool repairing;
    bool running;
    // 0 while the pace is not known, which in a running game is treated like a slow pace.
    int intervalMs;
    int repairWaitMs;
    int expectedAtMs; // after the previous write; -1: now
};

// Two round trips of 40 ms make 80 ms. A game with 16 ms between messages is quicker than that and
// goes after the gap; one with 100 ms is slower and waits, looking again 5 ms later, at 15.
// Outside a game the bound is the 1000 ms repair wait, so 998 gives 1000. The fast link at 30 ms
// shows the two bounds side by side: in the quick game the message goes, while outside a game
// under repair it waits until 31.
TEST(WritePace, WaitsWhileALossIsRepairedAndWhereWaitingCostsTheGameNothing) {
    const LinkCase cases[] = {
        {"outside a game on a slow link: waits for the acknowledgement", 10, 7, 40, false, false, 0,
         1000, 15},
        {"outside a game, all acknowledged", 10, 0, 40, false, false, 0, 1000, -1},
        {"outside a game, at the bound: goes", 1000, 7, 40, false, false, 0, 1000, -1},
        {"outside a game, near the bound: at the bound", 998, 7, 40, false, false, 0, 1000, 1000},
        {"outside a game on a fast link: past the acknowledgement wait", 40, 7, 0, false, false, 0,
         1000, 41},
        {"a game quicker than two round trips: the gap alone", 9, 7, 40, false, true, 16, 1000, -1},
        // Frames queued behind it say nothing of the pace: the one before may have been lost.
        {"a game of a pace not yet known: waits as a slow one", 10, 7, 40, false, true, 0, 1000,
         15},
        {"a game slower than two round trips: waits", 10, 7, 40, false, true, 100, 1000, 15},
        // Its client reads frames that arrive together one by one.
        {"a quick game while a loss is repaired: the gap alone", 10, 7, 40, true, true, 16, 1000,
         -1},
        {"a slow game while a loss is repaired: waits", 10, 7, 40, true, true, 100, 1000, 15},
        {"outside a game while a loss is repaired on a fast link: the longer bound", 30, 7, 0, true,
         false, 0, 1000, 31},
        {"a quick game on a fast link: the acknowledgement wait's bound", 30, 7, 0, false, true, 16,
         1000, -1},
        {"a quick game on a fast link repairing a loss: the acknowledgement wait's bound", 30, 7, 0,
         true, true, 16, 1000, -1},
        {"no repair wait: the gap alone on a slow link", 9, 7, 40, true, false, 0, 0, -1},
    };
    const Clock::time_point written{milliseconds(1000)};
    for (const LinkCase& c : cases) {
        // The third value is the repair wait. At 0 only the gap is left on a link whose round trip
        // exceeds the 30 ms acknowledgement wait.
        const WritePace pace{milliseconds(8), milliseconds(30), milliseconds(c.repairWaitMs)};
        const WritePace::Link link{c.unacknowledged, milliseconds(c.roundTripMs), c.repairing,
                                   c.running, milliseconds(c.intervalMs)};
        const auto at = pace.notBefore(written + milliseconds(c.sinceWriteMs), written, link);
        if (c.expectedAtMs < 0) {
            EXPECT_FALSE(at) << c.what;
        } else {
            ASSERT_TRUE(at) << c.what;
            EXPECT_EQ(*at - written, milliseconds(c.expectedAtMs)) << c.what;
        }
    }
}

} // namespace

// Where the kernel is not asked, the answer must be the one it would have given for any link.
TEST(WritePace, NeedsTheLinkOnlyWhereItCanChangeTheAnswer) {
    // The links differ in what could sway the answer: unacknowledged bytes, a repair, a running
    // game, its interval and a slow round trip.
    const WritePace::Link links[] = {
        {},
        {.unacknowledged = 7, .roundTrip = microseconds(50)},
        {.unacknowledged = 7, .roundTrip = microseconds(50), .repairing = true},
        {.unacknowledged = 7,
         .roundTrip = microseconds(50),
         .running = true,
         .interval = microseconds(16667)},
        {.unacknowledged = 7, .roundTrip = microseconds(30000), .running = true},
    };
    // The third pace has a repair wait alone, without gap or acknowledgement wait, and the fourth
    // has no waits at all.
    const WritePace paces[] = {
        {milliseconds(8), milliseconds(30), milliseconds(1000)},
        {milliseconds(8), milliseconds(30)},
        {milliseconds(0), milliseconds(0), milliseconds(1000)},
        {milliseconds(0), milliseconds(0), milliseconds(0)},
    };
    const Clock::time_point written{milliseconds(1000)};
    for (const WritePace& pace : paces) {
        bool asked = false;
        // Runs 10 ms past the longest bound in the table, so the moments after the waits are over
        // are checked too.
        for (int ms = 0; ms <= 1010; ++ms) {
            const Clock::time_point now = written + milliseconds(ms);
            // Where the link is asked for, answers may differ, so these moments are only noted. At
            // all others each link must get the answer the default link gets.
            if (pace.needsLink(now, written)) {
                asked = true;
                continue;
            }
            for (const WritePace::Link& link : links) {
                EXPECT_EQ(pace.notBefore(now, written, link), pace.notBefore(now, written, {}))
                    << "gap " << pace.gap.count() << " ms, " << ms << " ms after the write";
            }
        }
        // Guards against needsLink passing by a constant answer: it must say yes at least once for
        // a pace with either wait, and not once for the pace without them.
        EXPECT_EQ(asked, pace.ackWait.count() > 0 || pace.repairWait.count() > 0)
            << "gap " << pace.gap.count() << " ms";
    }
    // Before the first write there is nothing to wait for, so the link is not needed.
    EXPECT_FALSE(WritePace{}.needsLink(written, std::nullopt));
}
