// A client whose network vanishes says nothing; only keepalive probes find it, so every
// client's link must carry them. The kernel shows a socket's running timer in /proc/net/tcp.
#include "Fd.h"
#include "LoopbackSockets.h"
#include "ServerFixture.h"
#include "TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace servertest {
namespace {

// An endpoint as /proc/net/tcp writes it: the address's four bytes as one number in the
// machine's order, the port in hex.
std::string procEndpoint(const sockaddr_in& a) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
    return text;
}

// The timer kind of the server's end of this client's connection, if it is listed: matched by
// both ends' addresses and ports, since another connection of the machine may have the server's
// port as its own ephemeral one.
std::vector<int> timersOfServerEnd(int clientFd) {
    sockaddr_in client{};
    sockaddr_in server{};
    socklen_t length = sizeof client;
    ::getsockname(clientFd, reinterpret_cast<sockaddr*>(&client), &length);
    length = sizeof server;
    ::getpeername(clientFd, reinterpret_cast<sockaddr*>(&server), &length);
    const std::string local = procEndpoint(server);
    const std::string remote = procEndpoint(client);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // header
    std::vector<int> timers;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, localEnd, remoteEnd, state, queues, timer;
        in >> slot >> localEnd >> remoteEnd >> state >> queues >> timer;
        if (localEnd == local && remoteEnd == remote && state == "01") {
            timers.push_back(std::stoi(timer.substr(0, timer.find(':')), nullptr, 16));
        }
    }
    return timers;
}

using KeepAlive = ServerFixture;

TEST_F(KeepAlive, EveryClientLinkIsProbedWhenSilent) {
    auto client = connect();
    ASSERT_TRUE(client->greet());
    // Another connection of the machine whose own port is the server's, quiet: not the server's.
    support::TcpListener elsewhere;
    const support::Fd bystander(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in from = support::sockaddrOf("127.0.0.2", port());
    const sockaddr_in to = support::loopbackSockaddr(elsewhere.port());
    ASSERT_EQ(::bind(bystander.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(::connect(bystander.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const support::TcpConnection accepted = elsewhere.accept();
    ASSERT_TRUE(accepted.valid());
    std::vector<int> timers;
    for (int i = 0; i < 50 && timers.empty(); ++i) {
        timers = timersOfServerEnd(client->connection().fd());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // 2: the keepalive timer.
    EXPECT_EQ(timers, std::vector<int>{2});
}

} // namespace
} // namespace servertest
