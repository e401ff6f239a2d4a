// Connections that pass the version check and never log in, enough to fill the server: they
// are closed after the login limit, so that a real player gets in, while a logged-in player
// who sits idle as long stays.
#include "LobbyUnderTest.h"
#include "MessageCatalogue.h"
#include "ScriptedPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace faults {
namespace {

constexpr int kLimitMs = 400;
constexpr int kPlaces = 8;

TEST(IdleGreeted, IdleConnectionsAreClosedAfterTheLimitAndARealPlayerGetsInWhileALoggedInOneStays) {
    server::ServerOptions o = LobbyUnderTest::testOptions();
    o.maxConnections = kPlaces;
    o.loginTimeoutMs = kLimitMs;
    LobbyUnderTest lobby(o);
    ScriptedPlayer seated(lobby.port());
    ASSERT_TRUE(seated.logIn("seated"));
    std::vector<std::unique_ptr<ScriptedPlayer>> idle;
    for (int i = 1; i < kPlaces; ++i) {
        idle.push_back(std::make_unique<ScriptedPlayer>(lobby.port(), "127.0.0.2"));
        ASSERT_TRUE(idle.back()->greet()) << i;
    }
    ScriptedPlayer early(lobby.port(), "127.0.0.3");
    EXPECT_TRUE(early.expectClosed()) << "the server is full";

    const auto began = std::chrono::steady_clock::now();
    for (auto& c : idle) {
        EXPECT_TRUE(c->expectClosed(4 * kLimitMs));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(kLimitMs / 2));
    ScriptedPlayer real(lobby.port(), "127.0.0.3");
    EXPECT_TRUE(real.logIn("real"));
    std::this_thread::sleep_for(std::chrono::milliseconds(kLimitMs));
    EXPECT_TRUE(seated.enterLobby()) << "a logged-in player is never dropped for being idle";
    EXPECT_TRUE(real.enterLobby());
}

} // namespace
} // namespace faults
