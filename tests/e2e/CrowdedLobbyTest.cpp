// A crowded lobby through the real window and the real lobby server: 200 open games with the
// longest names, whose whole list would be far longer than one segment. The window must show
// the games the server lists, each on its own row, and stay in the lobby: a list that arrived
// in two reads was once taken for a list and a join reply.
#include "PlayerRoad.h"
#include "RawLobbyRoads.h"
#include "ServerThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

using e2e::Client;

namespace {

constexpr int kGames = 200;
constexpr int kPerAddress = 15;
// 127.0.N.x: the creators' links and their master links.
constexpr int kCreatorNetwork = 41;
constexpr int kMasterNetwork = 42;

// Exactly n characters, unique by number, with every character the client cuts entries at.
std::string longName(const std::string& stem, int number, std::size_t n) {
    std::string s = stem;
    s += std::to_string(number);
    s.resize(n, 'x');
    return s;
}

TEST(CrowdedLobby, TwoHundredOpenGamesWithLongNamesAreShownRowByRowAndTheWindowStaysInTheLobby) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lobby-crowd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        support::ServerThread server((folder / "accounts.db").string());
        std::vector<std::unique_ptr<support::RawClient>> creators;
        std::vector<support::RawClient*> road;
        for (int i = 0; i < kGames; ++i) {
            auto p = std::make_unique<support::RawClient>();
            p->name = longName("c", i, messages::kMaxCredential);
            p->password = "pw";
            p->source = support::loopbackAddress(kCreatorNetwork, 2 + i / kPerAddress);
            road.push_back(p.get());
            creators.push_back(std::move(p));
        }
        ASSERT_TRUE(support::logInAll(road, server.port(), true, true, kMasterNetwork));
        std::vector<support::Conversation> creating;
        for (int i = 0; i < kGames; ++i) {
            support::Conversation c;
            c.clients = {road[static_cast<std::size_t>(i)]};
            c.steps.push_back({0,
                               [i] {
                                   return messages::createGameRequest(
                                       longName("g,|.", i, messages::kMaxGameName), 4);
                               },
                               {{0, support::literal(messages::okReply())}}});
            creating.push_back(std::move(c));
        }
        ASSERT_TRUE(support::converse(creating, std::chrono::seconds(60), "create"));

        Client watcher(server.port());
        ASSERT_EQ(e2e::logIn(watcher, "watcher"), "");
        ASSERT_EQ(e2e::enterLobby(watcher), "");
        // Longer than ever fits in one message; the first games, in the order created.
        support::qtPumpFor(500);
        const std::vector<std::string> rows = watcher.rows();
        ASSERT_GE(rows.size(), 10U);
        EXPECT_LT(rows.size(), static_cast<std::size_t>(kGames));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int n = static_cast<int>(i);
            const std::string listed =
                messages::listedName(longName("g,|.", n, messages::kMaxGameName));
            EXPECT_EQ(rows[i], listed + "\t" + longName("c", n, messages::kMaxCredential) +
                                   "\t1/4\t" + rows[i].substr(rows[i].rfind('\t') + 1))
                << i;
        }
        EXPECT_EQ(watcher.screen(), 8);
        EXPECT_EQ(watcher.lobby().currentState, core::state::lobby);
        EXPECT_EQ(watcher.boxes.size(), 1U); // "Account ... Created!"
    }
    std::filesystem::remove_all(folder);
}

} // namespace
