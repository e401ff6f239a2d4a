// Connections that pass the version check and never log in, enough to fill the server: they
// are closed after the login limit, or earlier to make room for a newcomer, so that a real
// player gets in, while a logged-in player who sits idle as long stays.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace faults {
namespace {

constexpr int kLimitMs = 400;
constexpr int kPlaces = 8;

TEST(IdleGreeted, IdleConnectionsAreClosedAfterTheLimitAndARealPlayerGetsInWhileALoggedInOneStays) {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxConnections = kPlaces;
    o.loginTimeoutMs = kLimitMs;
    support::ServerThread lobby(o);
    support::LobbyClient seated(lobby.port());
    ASSERT_TRUE(seated.logIn("seated"));
    std::vector<std::unique_ptr<support::LobbyClient>> idle;
    for (int i = 1; i < kPlaces; ++i) {
        idle.push_back(std::make_unique<support::LobbyClient>(lobby.port(), "127.0.0.2"));
        ASSERT_TRUE(idle.back()->greet()) << i;
    }
    const auto began = std::chrono::steady_clock::now();
    for (auto& c : idle) {
        EXPECT_TRUE(c->expectClosed(4 * kLimitMs));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(kLimitMs / 2));
    support::LobbyClient real(lobby.port(), "127.0.0.3");
    EXPECT_TRUE(real.logIn("real"));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLimitMs));
    EXPECT_TRUE(seated.enterLobby()) << "a logged-in player is never dropped for being idle";
    EXPECT_TRUE(real.enterLobby());
}

// The attack: a thousand connections from 63 addresses that sent the version check and
// nothing else, renewed as fast as they are let go. A real player still gets in and logs in
// within 2 s, time after time, and a logged-in player is never the one let go.
TEST(IdleGreeted, AFullServerOfIdleGreetedConnectionsMakesRoomForARealPlayerEveryTime) {
    constexpr int kIdle = 1000;
    constexpr int kAddresses = 63;
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxConnections = kIdle;
    o.maxConnectionsPerAddress = 16;
    support::ServerThread lobby(o);
    support::LobbyClient seated(lobby.port(), "127.0.8.1");
    ASSERT_TRUE(seated.logIn("seated"));
    std::vector<std::unique_ptr<support::LobbyClient>> idle(kIdle);
    const auto fill = [&] {
        int n = 0;
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (idle[i] && !idle[i]->expectClosed(1)) {
                continue;
            }
            idle[i] = std::make_unique<support::LobbyClient>(
                lobby.port(), "127.0.7." + std::to_string(1 + i % kAddresses));
            try {
                n += idle[i]->greet();
            } catch (const std::exception&) {
                // let go (or refused) at once: the server is as full as it gets
            }
        }
        return n;
    };
    EXPECT_GT(fill(), kIdle - 20);
    for (int round = 0; round < 5; ++round) {
        fill();
        const auto began = std::chrono::steady_clock::now();
        support::LobbyClient real(lobby.port(), "127.0.8." + std::to_string(10 + round));
        EXPECT_TRUE(real.logIn("real" + std::to_string(round))) << "round " << round;
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_LT(took, std::chrono::seconds(2)) << "round " << round;
        std::printf("round %d: logged in after %lld ms\n", round,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    EXPECT_TRUE(seated.enterLobby()) << "a logged-in player is never let go";
}

} // namespace
} // namespace faults
