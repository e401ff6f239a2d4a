// One player opening and leaving games as fast as it can write, with many games open and many
// players watching the lobby: a game elsewhere keeps its pace, and a watcher gets the lobby a
// few times a second, not once for every change.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace faults {
namespace {

constexpr int kOpenRooms = 300;
constexpr int kWatchers = 60;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(LobbyChurn, CostsARunningGameNothingAndTheWatchersAFewListsASecond) {
    server::ServerOptions options = support::ServerThread::faultOptions();
    options.maxConnectionsPerAddress = 1000;
    options.changesPerS = server::ServerOptions{}.changesPerS;
    // The other game on the loop that serves the lobby, as without relay threads.
    options.relayThreads = 0;
    support::ServerThread lobby(options);
    support::RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());
    std::vector<std::unique_ptr<support::LobbyClient>> others;
    for (int i = 0; i < kOpenRooms; ++i) {
        auto& p = others.emplace_back(std::make_unique<support::LobbyClient>(lobby.port()));
        ASSERT_TRUE(p->logIn("c" + std::to_string(i)));
        ASSERT_TRUE(p->createGame("room" + std::to_string(i), 2));
    }
    for (int i = 0; i < kWatchers; ++i) {
        auto& p = others.emplace_back(std::make_unique<support::LobbyClient>(lobby.port()));
        ASSERT_TRUE(p->logIn("w" + std::to_string(i)));
        ASSERT_TRUE(p->enterLobby());
    }
    support::LobbyClient& watcher = *others.back();
    (void)watcher.takeArrived();
    support::LobbyClient churner(lobby.port());
    ASSERT_TRUE(churner.logIn("churner"));

    std::string cycles;
    const std::string leave = messages::leaveBytes(messages::leaveGame);
    for (int i = 0; i < 100; ++i) {
        cycles += messages::createGameRequest("churn", 2) + leave;
    }
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const int fd = churner.connection().fd();
        while (!stop && ::send(fd, cycles.data(), cycles.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    const auto began = std::chrono::steady_clock::now();
    const bool relayed = game.relays(200);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string seen = watcher.takeArrived();
    stop = true;
    ::shutdown(churner.connection().fd(), SHUT_RDWR);
    churn.join();

    EXPECT_TRUE(relayed);
    EXPECT_LT(game.slowest(), std::chrono::milliseconds(20));
    // At once for the first change, then at most every quarter of a second.
    EXPECT_LE(count(seen, std::string(messages::reply::lobbyListPrefix)), 2 + seconds * 4)
        << "over " << seconds << " s";
    EXPECT_TRUE(lobby.running());
}

} // namespace
} // namespace faults
