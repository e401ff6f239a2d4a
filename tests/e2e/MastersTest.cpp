// Hosting many servers with the real programs: one master and two game servers, each its own
// quorbel-lobby-server process, and the real window, which finds both through the master's list and
// its own probes; and the client's --master, with which the packaged program reaches another
// host's master first.
#include "ClientWindow.h"
#include "PrivateNetwork.h"
#include "ServerFederation.h"
#include "Settings.h"
#include "SpawnLogged.h"
#include "TcpConnection.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool listHolds(std::uint16_t masterPort, const std::vector<std::string>& entries, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string list = support::masterList(masterPort);
        if (std::all_of(entries.begin(), entries.end(),
                        [&](const std::string& e) { return list.find(e) != std::string::npos; })) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool hasRow(const std::vector<std::string>& rows, const std::string& start) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& r) { return r.rfind(start, 0) == 0; });
}

TEST(Masters, TwoAnnouncedGameServersAppearInTheRealClientsServerList) {
    support::ServerFederation servers(LOBBY_SERVER_PATH);
    const std::uint16_t port = servers.port();
    ASSERT_TRUE(servers.master().running());
    const auto alpha = servers.game("Alpha", "127.0.0.2");
    const auto beta = servers.game("Beta", "127.0.0.3");
    ASSERT_TRUE(alpha->running() && beta->running());
    ASSERT_TRUE(listHolds(port, {"Alpha:127.0.0.2,", "Beta:127.0.0.3,"}, 5000))
        << support::masterList(port);

    e2e::Client client(support::testConstants(port));
    ASSERT_TRUE(support::qtPumpUntil([&] { return client.rows().size() == 2; }, 8000))
        << client.rows().size();
    EXPECT_TRUE(hasRow(client.rows(), "Alpha ("));
    EXPECT_TRUE(hasRow(client.rows(), "Beta ("));

    // A game server gone without a word is off the list once the master stops hearing it.
    ::kill(beta->pid(), SIGKILL);
    EXPECT_TRUE(listHolds(port, {"Alpha:127.0.0.2,"}, 1000));
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    while (support::masterList(port) != "Alpha:127.0.0.2," &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(support::masterList(port), "Alpha:127.0.0.2,");
}

// Two servers holding the same number of players on one link measure alike, and the client
// takes the first of equal latencies: the master's lists take turns so that fresh clients
// spread over both instead of all landing on the one listed first.
TEST(Masters, FreshClientsSpreadOverEqualServers) {
    support::ServerFederation servers(LOBBY_SERVER_PATH);
    const std::uint16_t port = servers.port();
    ASSERT_TRUE(servers.master().running());
    const auto alpha = servers.game("Alpha", "127.0.0.2");
    const auto beta = servers.game("Beta", "127.0.0.3");
    ASSERT_TRUE(alpha->running() && beta->running());
    ASSERT_TRUE(listHolds(port, {"Alpha:127.0.0.2,", "Beta:127.0.0.3,"}, 5000))
        << support::masterList(port);

    // A probe may still measure a millisecond more now and then, which decides by itself:
    // four clients, and where the two latencies tie, the choice must be the list's first.
    std::set<std::string> landedOn;
    std::set<std::string> tiedFirsts;
    std::string previousFirst;
    for (int n = 0; n < 4; ++n) {
        e2e::Client client(support::testConstants(port));
        ASSERT_TRUE(support::qtPumpUntil([&] { return client.rows().size() == 2; }, 8000));
        const std::string list = client.lobby().serverListText;
        const std::string first = list.substr(0, list.find(','));
        EXPECT_NE(first, previousFirst) << "each list puts the other equal first: " << list;
        previousFirst = first;
        const std::int32_t chosen = client.frame().selectedRow(core::ControlKind::lists, 0);
        ASSERT_GE(chosen, 0);
        const core::ServerEntry entry = client.lobby().servers[static_cast<std::size_t>(chosen)];
        if (client.lobby().servers[0].latency == client.lobby().servers[1].latency) {
            EXPECT_EQ(entry.name + ":" + entry.host, first) << list;
            tiedFirsts.insert(first);
        }
        client.click(client.frame().label(1));
        ASSERT_TRUE(client.reach(3)) << entry.host;
        landedOn.insert(entry.host);
    }
    // Where a millisecond decided, the client rightly took the faster; where the probes tied
    // under both firsts, the clients spread.
    if (tiedFirsts.size() == 2) {
        EXPECT_EQ(landedOn.size(), 2u) << *landedOn.begin();
    }
}

// The client as a program of its own, in a network of the test's own so that the client's
// fixed port 10000 is free.
struct ClientProgram {
    explicit ClientProgram(std::vector<std::string> args) {
        args.insert(args.begin(), QUORBEL_LOBBY_PATH);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pid = support::spawnLogged(args,
                                   "/tmp/masters-client-" + std::to_string(::getpid()) + ".log");
    }
    ~ClientProgram() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::remove(("/tmp/masters-client-" + std::to_string(::getpid()) + ".log").c_str());
    }
    pid_t pid = -1;
};

TEST(ClientMasterOption, TheClientAsksTheNamedMasterFirstAndWithoutItTheBuiltInOne) {
    std::string why;
    if (!support::enterPrivateNetwork(why)) {
        GTEST_SKIP() << why;
    }
    support::TcpListener builtIn("127.0.0.1", 10000);
    {
        support::TcpListener named("127.0.0.2", 10000);
        const ClientProgram client({"--master", "127.0.0.2"});
        auto link = named.accept(10000);
        ASSERT_TRUE(link.valid());
        EXPECT_EQ(link.recvExactly(4, 5000), e2e::kHello);
        EXPECT_FALSE(builtIn.accept(0).valid());
    }
    if (std::string(core::settings::kMasterHost) != "127.0.0.1") {
        GTEST_SKIP() << "the built-in master is " << core::settings::kMasterHost;
    }
    const ClientProgram client({});
    auto link = builtIn.accept(10000);
    ASSERT_TRUE(link.valid());
    EXPECT_EQ(link.recvExactly(4, 5000), e2e::kHello);
}

} // namespace
