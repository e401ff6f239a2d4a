// A player making lobby changes faster than the server's limit: the changes past the budget
// wait their turn, in order, and the player is not dropped for them.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>

namespace faults {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(ChangeLimit, LobbyChangesPastTheBudgetWaitTheirTurn) {
    server::ServerOptions options = support::ServerThread::faultOptions();
    options.changesPerS = 200;
    options.ackWaitMs = 0; // the replies come as fast as the changes are made

    support::ServerThread lobby(options);
    support::LobbyClient player(lobby.port());
    ASSERT_TRUE(player.logIn("limited"));

    // 150 games opened and left, 300 changes: 200 at once, the rest over half a second.
    constexpr int kCycles = 150;
    std::string cycles;
    for (int i = 0; i < kCycles; ++i) {
        cycles += messages::createGameRequest("g" + std::to_string(i), 2) +
                  messages::leaveBytes(messages::leaveGame);
    }
    const auto sent = std::chrono::steady_clock::now();
    player.send(cycles);
    ASSERT_TRUE(player.readPast("ok"));
    std::string replies = "ok" + player.takeArrived();
    EXPECT_LT(count(replies, "ok"), static_cast<std::size_t>(kCycles));
    while (count(replies, "ok") < static_cast<std::size_t>(kCycles) &&
           player.readPast("ok", 2000)) {
        replies += "ok" + player.takeArrived();
    }
    EXPECT_EQ(count(replies, "ok"), static_cast<std::size_t>(kCycles));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));
    // Still there, and every game it left is gone.
    player.send(messages::lobbyRequest());
    EXPECT_TRUE(player.readPast(std::string(messages::reply::lobbyListPrefix)));
    EXPECT_EQ(player.takeArrived(), "");
}

} // namespace
} // namespace faults
