// Whom a full server lets go for a newcomer: the oldest not-logged-in connection of the address
// holding the most of them, so that a player's one connection outlasts a flood's.
#include "logic/guards/RoomForNewcomers.h"

#include <gtest/gtest.h>

namespace {

using server::NotLoggedIn;

TEST(RoomForNewcomers, TheAddressHoldingTheMostGivesUpItsOldest) {
    struct Case {
        const char* what;
        std::vector<NotLoggedIn> waiting;
        std::optional<server::SessionId> chosen;
    };
    const std::vector<Case> cases = {
        {"everyone logged in", {}, std::nullopt},
        {"one alone", {{7, "a"}}, 7},
        {"the flood, not the older player",
         {{1, "player"}, {5, "flood"}, {3, "flood"}, {9, "flood"}},
         3},
        {"equal shares: the oldest", {{4, "a"}, {2, "b"}, {6, "a"}, {8, "b"}}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server::roomForNewcomer(c.waiting), c.chosen) << c.what;
    }
}

} // namespace
