// A relay thread's load as admission reads it: a burst of new games counts at once, by what one
// game took while their number held still.
#include "logic/relay/ThreadLoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using server::ThreadLoad;

// Windows of games each taking `each` of a core, as the thread measures them.
void windows(ThreadLoad& load, int count, int games, double each) {
    for (int i = 0; i < count; ++i) {
        load.measured(games * each, 0, games);
    }
}

TEST(ThreadLoad, ABurstOfNewGamesCountsBeforeItsLoadShows) {
    struct Case {
        const char* what;
        int steadyGames;
        int gamesNow;
        double expected;
    };
    const Case cases[] = {
        {"twice the games: twice the share", 10, 20, 0.6},
        {"as many: the share measured", 10, 10, 0.3},
        {"fewer (games over): the share measured until it falls", 10, 5, 0.3},
    };
    for (const Case& c : cases) {
        ThreadLoad load;
        windows(load, 12, c.steadyGames, 0.03);
        EXPECT_NEAR(ThreadLoad::projected(load.busy(), load.perGame(), c.gamesNow), c.expected,
                    1e-3)
            << c.what;
    }
}

TEST(ThreadLoad, LearnsWhatAGameTakesOnlyFromWindowsWhoseGamesRanThroughout) {
    ThreadLoad few;
    windows(few, 12, 3, 0.05); // three games say more of the loop than of a game
    EXPECT_EQ(few.perGame(), 0);
    EXPECT_NEAR(ThreadLoad::projected(few.busy(), few.perGame(), 30), 0.15, 1e-3);

    ThreadLoad growing;
    for (int games = 4; games < 40; games += 4) {
        // Each window's new games ran only part of it: their share is less than theirs.
        growing.measured((games - 2) * 0.03, 0, games);
    }
    EXPECT_EQ(growing.perGame(), 0);
    windows(growing, 1, 36, 0.03); // once the number holds still
    EXPECT_NEAR(growing.perGame(), 0.03, 1e-9);
}

TEST(ThreadLoad, RoomIsTheGamesThatFitBelowTheLimit) {
    struct Case {
        const char* what;
        double busy, perGame;
        int games;
        double expected;
    };
    const double unbounded = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"half a core used, a hundredth a game: 40 more to 90 %", 0.5, 0.01, 50, 40},
        {"games just given count before they show", 0.5, 0.01, 70, 20},
        {"past the limit: none, not fewer than none", 0.95, 0.01, 95, 0},
        {"not learnt: as many as come", 0.2, 0, 3, unbounded},
    };
    for (const Case& c : cases) {
        const double room = ThreadLoad::room(c.busy, c.perGame, c.games, 0.9);
        if (std::isinf(c.expected)) {
            EXPECT_EQ(room, c.expected) << c.what;
        } else {
            EXPECT_NEAR(room, c.expected, 1e-9) << c.what;
        }
    }
}

TEST(ThreadLoad, OneLateTimerWeighsLessThanLatenessThatLasts) {
    ThreadLoad load;
    load.measured(0.1, 20, 8);
    const double once = load.lagMs();
    for (int i = 0; i < 12; ++i) {
        load.measured(0.1, 20, 8);
    }
    EXPECT_LT(once, 6);
    EXPECT_GT(load.lagMs(), 19);
}

} // namespace
