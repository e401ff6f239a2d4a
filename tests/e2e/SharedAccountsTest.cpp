// Game servers that share their accounts through one PostgreSQL database and announce
// themselves to one master, each a quorbel-lobby-server process of its own: an account made on one
// server logs in on the other, but is logged in on one server at a time, also across a database
// outage longer than a lease, and a server killed without a word leaves the master's list.
#include "PostgresProcess.h"
#include "ServerFederation.h"
#include "TcpConnection.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kHello("\x01\x00\x01\x04", 4);

// A client past the version check of the server at address:port.
support::TcpConnection greeted(const std::string& address, std::uint16_t port) {
    auto c = support::TcpConnection::ConnectTo(address, port);
    if (c.valid()) {
        c.sendAll(kHello);
        if (c.recvExactly(2) != "ok") {
            c.close();
        }
    }
    return c;
}

// The reply to one request, whole: replies are short and come in one piece.
std::string ask(support::TcpConnection& c, const std::string& request, std::size_t replyLength) {
    c.sendAll(request);
    return c.recvExactly(replyLength, 5000);
}

// Waits until the master's list is exactly this; returns how long that took, or nothing.
std::optional<Clock::duration> listBecomes(std::uint16_t masterPort, const std::string& list,
                                           Clock::duration within) {
    const auto start = Clock::now();
    while (Clock::now() - start < within) {
        if (support::masterList(masterPort) == list) {
            return Clock::now() - start;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

TEST(SharedAccounts, MadeOnOneServerLoggedInOnAnotherOnceAtATimeAndAKilledServerLeavesTheList) {
    support::PostgresProcess postgres;
    if (!postgres.running()) {
        GTEST_SKIP() << "no PostgreSQL: " << postgres.error();
    }
    support::ServerFederation servers(LOBBY_SERVER_PATH);
    const std::uint16_t port = servers.port();
    ASSERT_TRUE(servers.master().running());
    const auto game = [&](const char* name, const char* address) {
        return servers.game(
            name, address,
            {"--postgres", postgres.conninfo(), "--lease-s", "3", "--lease-renew-s", "1"});
    };
    const auto a = game("A", "127.0.0.2");
    const auto b = game("B", "127.0.0.3");
    ASSERT_TRUE(a->running() && b->running());
    ASSERT_TRUE(listBecomes(port, "A:127.0.0.2,B:127.0.0.3,", 5s) ||
                listBecomes(port, "B:127.0.0.3,A:127.0.0.2,", 1s))
        << support::masterList(port);

    auto onA = greeted("127.0.0.2", port);
    ASSERT_TRUE(onA.valid());
    EXPECT_EQ(ask(onA, std::string("\x04,anna,annapw,") + '\0', 9), "create,ok");
    auto onB = greeted("127.0.0.3", port);
    ASSERT_TRUE(onB.valid());
    // Logged in on A (made there), the account is refused on B meanwhile...
    EXPECT_EQ(ask(onA, std::string("\x03,anna,annapw") + '\0', 8), "login,ok");
    EXPECT_EQ(ask(onB, std::string("\x03,anna,annapw") + '\0', 10), "login,fail");
    // ...and logs in there once it has left A.
    const auto logsInWithin = [](auto& link, int tries) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            std::this_thread::sleep_for(100ms);
            if (ask(link, std::string("\x03,anna,annapw") + '\0', 8) == "login,ok") {
                return true;
            }
            link.recvExactly(2, 1000); // the rest of "login,fail"
        }
        return false;
    };
    onA.close();
    EXPECT_TRUE(logsInWithin(onB, 50));

    // B dies with anna logged in there: it leaves the list, and once its lease has run out
    // (3 s unrenewed) anna logs in on A.
    auto againOnA = greeted("127.0.0.2", port);
    ASSERT_TRUE(againOnA.valid());
    ::kill(b->pid(), SIGKILL);
    // Renewed within the last second, the lease still holds the account for a while.
    EXPECT_EQ(ask(againOnA, std::string("\x03,anna,annapw") + '\0', 10), "login,fail");
    const auto gone = listBecomes(port, "A:127.0.0.2,", 45s);
    ASSERT_TRUE(gone);
    // Unheard for the 3 s of --expire-after-s, give or take the last announcement's second.
    EXPECT_LT(*gone, 5s);
    EXPECT_TRUE(logsInWithin(againOnA, 100));
}

// Two servers sharing one PostgreSQL, with leases of 3 s renewed every second, and the account
// anna made.
class LeaseOutage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!postgres.running()) {
            GTEST_SKIP() << "no PostgreSQL: " << postgres.error();
        }
        port = support::UnusedPort();
        const auto game = [&](const char* address) {
            return std::make_unique<support::ServerProcess>(
                LOBBY_SERVER_PATH, address, port,
                std::vector<std::string>{"--hash-cost", "minimal", "--postgres",
                                         postgres.conninfo(), "--lease-s", "3", "--lease-renew-s",
                                         "1"});
        };
        a = game("127.0.0.2");
        b = game("127.0.0.3");
        ASSERT_TRUE(a->running() && b->running());
        auto maker = greeted("127.0.0.2", port);
        ASSERT_EQ(ask(maker, std::string("\x04,anna,annapw,") + '\0', 9), "create,ok");
    }

    // Asks every 100 ms until the login is had; how long that took, or nothing within tries.
    std::optional<Clock::duration> logsIn(support::TcpConnection& link, int tries) {
        const auto start = Clock::now();
        for (int attempt = 0; attempt < tries; ++attempt) {
            const std::string reply = ask(link, std::string("\x03,anna,annapw") + '\0', 8);
            if (reply == "login,ok") {
                return Clock::now() - start;
            }
            if (reply != "login,fa") {
                ADD_FAILURE() << "reply: " << reply;
                return std::nullopt;
            }
            link.recvExactly(2, 1000); // the rest of "login,fail"
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    support::PostgresProcess postgres;
    std::uint16_t port = 0;
    std::unique_ptr<support::ServerProcess> a;
    std::unique_ptr<support::ServerProcess> b;
};

TEST_F(LeaseOutage, ALoginElsewhereAfterAnOutageLongerThanTheLeaseLogsTheFirstOneOut) {
    auto onA = greeted("127.0.0.2", port);
    ASSERT_EQ(ask(onA, std::string("\x03,anna,annapw") + '\0', 8), "login,ok");
    postgres.stop();
    std::this_thread::sleep_for(4500ms); // past the 3 s of A's last renewal
    ASSERT_TRUE(postgres.start()) << postgres.error();
    auto onB = greeted("127.0.0.3", port);
    ASSERT_TRUE(logsIn(onB, 20)) << "the lease ran out unrenewed: the account is free";
    // A finds its lease taken at its next renewal, a second on: the newer login wins.
    const auto start = Clock::now();
    EXPECT_TRUE(onA.waitClosed(3000));
    EXPECT_LT(Clock::now() - start, 2500ms);
    EXPECT_NE(a->log().find("anna: logged in on another server"), std::string::npos) << a->log();
    auto again = greeted("127.0.0.2", port);
    EXPECT_EQ(ask(again, std::string("\x03,anna,annapw") + '\0', 10), "login,fail") << "B keeps it";
}

TEST_F(LeaseOutage, ALogoutWhileTheDatabaseIsAwayIsLetGoOfWhenItIsBack) {
    auto onB = greeted("127.0.0.3", port);
    ASSERT_EQ(ask(onB, std::string("\x03,anna,annapw") + '\0', 8), "login,ok");
    postgres.stop();
    onB.close();
    const auto logged = [&](const std::string& line) {
        for (int i = 0; i < 50 && b->log().find(line) == std::string::npos; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        return b->log().find(line) != std::string::npos;
    };
    ASSERT_TRUE(logged("anna logged out"));
    ASSERT_TRUE(logged("accounts: cannot reach PostgreSQL")) << b->log();
    ASSERT_TRUE(postgres.start()) << postgres.error();
    // Let go of at B's next renewal, a second on at most.
    auto onA = greeted("127.0.0.2", port);
    const auto took = logsIn(onA, 30);
    ASSERT_TRUE(took) << b->log();
    EXPECT_LT(*took, 2500ms);
}

} // namespace
