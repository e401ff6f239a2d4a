// Join texts come from room numbers that wrap around: a room that stays open through the wrap
// keeps its number, and the room created next gets another.
#include "logic/lobby/GameRooms.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using server::GameRooms;
using server::SessionId;

struct LastMessages : server::Outbox {
    void send(SessionId to, const std::string& message) override { last[to] = message; }
    std::map<SessionId, std::string> last;
};

std::string joinTextIn(const std::string& list, const std::string& entryStart) {
    std::smatch m;
    const std::string rest = list.substr(std::min(list.find(entryStart), list.size()));
    return std::regex_search(rest, m, std::regex(R"(J\d{6})")) ? m.str() : "";
}

// Numbers 1 to 9 instead of a million, so that the wrap comes soon.
constexpr int kNumbers = 10;

TEST(RoomIds, ARoomOpenThroughTheWrapIsNotTakenOverByTheNextOne) {
    LastMessages outbox;
    GameRooms rooms(
        outbox, [](SessionId) { return 0; }, kNumbers);
    rooms.loggedIn(1, "anna");
    rooms.loggedIn(2, "ben");
    rooms.loggedIn(3, "carl");
    rooms.createGame(1, "Old", 2);
    ASSERT_EQ(outbox.last[1], "ok");
    // Games come and go while anna's stays open, until the numbers wrap.
    for (int i = 0; i < kNumbers - 2; ++i) {
        rooms.createGame(2, "Brief", 2);
        ASSERT_EQ(outbox.last[2], "ok");
        rooms.leaveGame(2);
    }
    ASSERT_EQ(rooms.roomCount(), 1U);
    rooms.createGame(2, "New", 2);
    ASSERT_EQ(outbox.last[2], "ok");
    EXPECT_EQ(rooms.roomCount(), 2U) << "the new game is a room of its own";

    rooms.lobbyRequest(3);
    const std::string list = outbox.last[3];
    const std::string oldText = joinTextIn(list, "Old.");
    const std::string newText = joinTextIn(list, "New.");
    ASSERT_FALSE(oldText.empty()) << list;
    ASSERT_FALSE(newText.empty()) << list;
    EXPECT_NE(oldText, newText);
    rooms.join(3, newText);
    EXPECT_EQ(outbox.last[3], "ok,1:ben:0,1:carl:0,");
    EXPECT_EQ(outbox.last[2], "ok,1:ben:0,1:carl:0,");
    rooms.gameLink(1, true);
    EXPECT_EQ(outbox.last[1], "ok,1:anna:1,") << "anna's room is still hers alone";
}

TEST(RoomIds, WithEveryNumberInUseAGameIsRefused) {
    LastMessages outbox;
    GameRooms rooms(
        outbox, [](SessionId) { return 0; }, kNumbers);
    for (SessionId id = 1; id < kNumbers; ++id) {
        std::string name = "p";
        name += std::to_string(id);
        rooms.loggedIn(id, name);
        rooms.createGame(id, "Game", 2);
        ASSERT_EQ(outbox.last[id], "ok") << id;
    }
    rooms.loggedIn(kNumbers, "last");
    rooms.createGame(kNumbers, "Game", 2);
    EXPECT_EQ(outbox.last[kNumbers], "fail");
    EXPECT_EQ(rooms.roomCount(), static_cast<std::size_t>(kNumbers - 1));
    rooms.leaveGame(4);
    rooms.createGame(kNumbers, "Game", 2);
    EXPECT_EQ(outbox.last[kNumbers], "ok") << "a number came free";
}

} // namespace
