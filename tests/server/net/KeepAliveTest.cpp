// A client whose network vanishes says nothing; only keepalive probes find it, so every
// client's link must carry them. The kernel shows a socket's running timer in /proc/net/tcp.
#include "ServerFixture.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace servertest {
namespace {

// The timer kinds of the established sockets whose local port is this one.
std::vector<int> timersOfConnectionsTo(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // header
    std::vector<int> timers;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues, timer;
        in >> slot >> local >> remote >> state >> queues >> timer;
        const auto localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        if (localPort == port && state == "01") {
            timers.push_back(std::stoi(timer.substr(0, timer.find(':')), nullptr, 16));
        }
    }
    return timers;
}

using KeepAlive = ServerFixture;

TEST_F(KeepAlive, EveryClientLinkIsProbedWhenSilent) {
    auto client = connect();
    ASSERT_TRUE(client->greet());
    std::vector<int> timers;
    for (int i = 0; i < 50 && timers.empty(); ++i) {
        timers = timersOfConnectionsTo(port());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // 2: the keepalive timer.
    EXPECT_EQ(timers, std::vector<int>{2});
}

} // namespace
} // namespace servertest
