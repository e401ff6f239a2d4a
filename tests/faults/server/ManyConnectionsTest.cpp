// A thousand idle connections from many addresses, and the cap on all connections: the server
// goes on serving a normal client, and a game, with little delay.
#include "MessageCatalogue.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace faults {
namespace {

constexpr int kIdle = 1000;
constexpr int kPerAddress = 16;

// Both ends of every connection live in this process.
bool enoughDescriptors(rlim_t wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted && limit.rlim_max >= wanted) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= wanted;
}

std::string sourceAddress(int i) {
    return "127.0.0." + std::to_string(2 + i / kPerAddress);
}

TEST(ManyConnections, AThousandIdleOnesLeaveOthersServedQuickly) {
    if (!enoughDescriptors(2 * kIdle + 100)) {
        GTEST_SKIP() << "the open-file limit is too low for " << kIdle << " connections";
    }
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxConnections = kIdle + 10;
    support::ServerThread lobby(o);
    support::RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());

    // Idle the way clients are: connected, version checked, then nothing.
    std::vector<support::TcpConnection> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(support::TcpConnection::ConnectFrom(sourceAddress(i), lobby.port()));
        ASSERT_TRUE(idle.back().valid()) << i;
        idle.back().sendAll(messages::versionHello(0, 1, 4));
    }
    for (auto& c : idle) {
        ASSERT_EQ(c.recvExactly(2), "ok");
    }

    const auto began = std::chrono::steady_clock::now();
    support::LobbyClient normal(lobby.port());
    ASSERT_TRUE(normal.logIn("normal"));
    ASSERT_TRUE(normal.enterLobby());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    EXPECT_TRUE(game.relays(20));
    EXPECT_LT(game.slowest(), std::chrono::milliseconds(100));
}

// Logged-in players are never let go for a newcomer: with every place theirs, it is refused.
TEST(ManyConnections, BeyondTheCapOfLoggedInPlayersNewcomersAreClosedUntilOneLeaves) {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxConnections = 4;
    support::ServerThread lobby(o);
    std::vector<std::unique_ptr<support::LobbyClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(
            std::make_unique<support::LobbyClient>(lobby.port(), sourceAddress(i * kPerAddress)));
        ASSERT_TRUE(held.back()->logIn("held" + std::to_string(i)));
    }
    support::LobbyClient refused(lobby.port());
    EXPECT_TRUE(refused.expectClosed());
    held.front().reset();
    // The server learns of the close on its next turn; a newcomer a moment later is served.
    bool served = false;
    for (int attempt = 0; attempt < 20 && !served; ++attempt) {
        support::LobbyClient next(lobby.port());
        try {
            served = next.greet();
        } catch (const std::exception&) {
            // closed while the hello went out: still full
        }
    }
    EXPECT_TRUE(served);
    for (auto& h : held) {
        if (h) {
            EXPECT_TRUE(h->enterLobby()) << "still in";
        }
    }
}

} // namespace
} // namespace faults
