// A player whose network vanishes, cut inside the test: each test takes a network namespace of
// its own, plays on its loopback with the vanishing player at 127.0.0.3, and drops that
// address's packets with an nftables rule. The others must not wait for it for long, and the
// server must let it go within its timeouts, wherever it was.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "Nftables.h"
#include "PrivateNetwork.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace faults {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kVanishing = "127.0.0.3";
constexpr milliseconds kStall{500};
constexpr int kUserTimeoutS = 2;
constexpr int kKeepaliveS = 1;

milliseconds since(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t);
}

// Every packet from or to the address is dropped from now on, as when its network goes.
bool cut(const std::string& address) {
    return support::nft("table ip vanish {\n chain in {\n  type filter hook input priority 0;\n"
                        "  ip saddr " +
                        address + " drop\n  ip daddr " + address + " drop\n }\n}\n");
}

// A new connection logs in as name once the server has let go of its earlier login.
bool logsInOnceFree(std::uint16_t port, const std::string& name, milliseconds within) {
    support::LobbyClient again(port);
    if (!again.greet()) {
        return false;
    }
    const auto start = Clock::now();
    while (since(start) < within) {
        again.send(messages::loginRequest(name, "pw1"));
        if (!again.readPast("login,")) {
            return false;
        }
        if (again.readPast("ok", 100)) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

class VanishedPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why; !support::enterPrivateNetwork(why)) {
            GTEST_SKIP() << "the link cannot be cut here: " << why;
        }
        server::ServerOptions o = support::ServerThread::faultOptions();
        o.stallMs = static_cast<int>(kStall.count());
        o.userTimeoutS = kUserTimeoutS;
        o.keepaliveIdleS = kKeepaliveS;
        lobby = std::make_unique<support::ServerThread>(o);
        anna = std::make_unique<support::LobbyClient>(lobby->port());
        ben = std::make_unique<support::LobbyClient>(lobby->port(), kVanishing);
        ASSERT_TRUE(anna->connected());
        ASSERT_TRUE(ben->connected());
        ASSERT_TRUE(anna->logIn("anna"));
        ASSERT_TRUE(ben->logIn("ben"));
    }

    // The time the server takes to let go of a silent link: probes, or unacknowledged data,
    // for the user timeout, and the kernel's retransmission timer on top.
    static milliseconds letGoWithin() { return milliseconds(kUserTimeoutS * 1000 + 2000); }

    std::unique_ptr<support::ServerThread> lobby;
    std::unique_ptr<support::LobbyClient> anna;
    std::unique_ptr<support::LobbyClient> ben;
};

TEST_F(VanishedPlayer, InTheLobbyIsLoggedOutWithinTheTimeout) {
    ASSERT_TRUE(ben->enterLobby());
    ASSERT_TRUE(cut(kVanishing)) << "nft (nftables) could not drop the player's packets";
    EXPECT_TRUE(logsInOnceFree(lobby->port(), "ben", letGoWithin() + milliseconds(kKeepaliveS)));
    EXPECT_TRUE(lobby->running());
}

TEST_F(VanishedPlayer, InARoomLeavesItWithinTheTimeout) {
    ASSERT_TRUE(anna->createGame("Duel", 2));
    ASSERT_TRUE(ben->enterLobby());
    ASSERT_TRUE(ben->joinListedGame("Duel"));
    ASSERT_TRUE(anna->readPast("ok,1:anna:0,1:ben:0,"));
    ASSERT_TRUE(cut(kVanishing)) << "nft (nftables) could not drop the player's packets";
    const auto down = Clock::now();
    EXPECT_TRUE(anna->readPast("ok,1:anna:0,", static_cast<int>(letGoWithin().count()) + 1000));
    EXPECT_EQ(anna->unread().rfind("1:ben", 0), std::string::npos) << "ben is out of the room";
    EXPECT_LT(since(down), letGoWithin() + milliseconds(kKeepaliveS * 1000));
}

TEST_F(VanishedPlayer, InARunningGameTheOtherGoesOnWithinTheStallAndHeLeavesWithinTheTimeout) {
    ASSERT_TRUE(anna->createGame("Duel", 2));
    ASSERT_TRUE(ben->enterLobby());
    ASSERT_TRUE(ben->joinListedGame("Duel"));
    anna->send(messages::gameConnected());
    ben->send(messages::gameConnected());
    ASSERT_TRUE(anna->readPast("allready"));
    anna->send(messages::startGameRequest());
    ASSERT_TRUE(anna->readPast("start"));
    ASSERT_TRUE(ben->readPast("start"));
    anna->send("\x05\x0B\x0D\x0E");
    ben->send("\x06\x0B\x0D\x0E");
    ASSERT_TRUE(anna->readPast("\x05\x06\xFF\xFF\x0B\x0D\x01"));
    ASSERT_TRUE(ben->readPast("\x05\x06\xFF\xFF\x0B\x0D\x01"));

    ASSERT_TRUE(cut(kVanishing)) << "nft (nftables) could not drop the player's packets";
    const auto down = Clock::now();
    anna->send("\x05\x1B\x1D\x0E");
    // Ben's slot empty, as when a player leaves.
    ASSERT_TRUE(anna->readPast("\x05\xFF\xFF\xFF\x1B\x1D\x01", 3000));
    const milliseconds nextFrame = since(down);
    EXPECT_GE(nextFrame, kStall);
    EXPECT_LT(nextFrame, kStall + milliseconds(400));
    // Anna plays on, a frame every 16 ms, without waiting for ben again.
    for (int i = 0; i < 20; ++i) {
        const auto sent = Clock::now();
        anna->send("\x05\x2B\x2D\x0E");
        ASSERT_TRUE(anna->readPast("\x05\xFF\xFF\xFF\x2B\x2D\x01", 1000));
        EXPECT_LT(since(sent), milliseconds(200)) << "frame " << i;
        std::this_thread::sleep_for(milliseconds(16));
    }
    EXPECT_TRUE(logsInOnceFree(lobby->port(), "ben", letGoWithin()));
    EXPECT_LT(since(down), kStall + letGoWithin());
    std::printf("next frame %lld ms after the cut; ben logged out within %lld ms\n",
                static_cast<long long>(nextFrame.count()),
                static_cast<long long>(since(down).count()));
}

// With the keepalive and user timeout at their defaults, the server would hold a vanished
// player's name for most of a minute: a new login for it probes the old link instead.
TEST(VanishedAccount, ANewLoginReplacesTheSessionWhoseLinkNoLongerAnswersAndNotOneThatDoes) {
    if (std::string why; !support::enterPrivateNetwork(why)) {
        GTEST_SKIP() << "the link cannot be cut here: " << why;
    }
    support::ServerThread lobby(support::ServerThread::faultOptions());
    support::LobbyClient ben(lobby.port(), kVanishing);
    ASSERT_TRUE(ben.logIn("ben"));
    ASSERT_TRUE(ben.enterLobby());
    support::LobbyClient again(lobby.port());
    ASSERT_TRUE(again.greet());
    again.send(messages::loginRequest("ben", "pw1"));
    EXPECT_TRUE(again.readPast("login,fail")) << "ben still answers: his session stays";

    ASSERT_TRUE(cut(kVanishing)) << "nft (nftables) could not drop the player's packets";
    const auto down = Clock::now();
    again.send(messages::loginRequest("ben", "pw1"));
    EXPECT_TRUE(again.readPast("login,ok", 8000));
    EXPECT_LT(since(down), milliseconds(5000));
    EXPECT_TRUE(again.enterLobby());
}

} // namespace
} // namespace faults
