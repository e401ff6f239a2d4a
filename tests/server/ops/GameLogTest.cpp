// The log names a game as its creator typed it: the separators the lobby list replaces stay,
// and only what could break the log line is escaped.
#include "logic/lobby/GameRooms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NoOutbox : server::Outbox {
    void send(server::SessionId, const std::string&) override {}
};

TEST(GameLog, TheCreatedGameIsLoggedByItsNameWithOnlyUnsafeBytesEscaped) {
    const struct {
        std::string typed;
        std::string logged;
    } rows[] = {
        {"a.b,c|d", "\"a.b,c|d\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"two\nlines\r", "\"two\\x0alines\\x0d\""},
        {"back\\slash \xE9\x7F", "\"back\\\\slash \\xe9\\x7f\""},
    };
    for (const auto& row : rows) {
        NoOutbox outbox;
        server::GameRooms rooms(outbox, [](server::SessionId) { return 0; });
        std::vector<std::string> lines;
        rooms.log = [&](const std::string& line) { lines.push_back(line); };
        rooms.loggedIn(1, "anna");
        rooms.createGame(1, row.typed, 2);
        ASSERT_EQ(lines.size(), 1U) << row.typed;
        EXPECT_EQ(lines[0], "game 1 " + row.logged + " created by anna");
    }
}

} // namespace
