// The real server's /metrics as a scraper reads it: clean for promtool, the build's version,
// the process's start time from its own start, relay buckets fine enough for a relay, and the
// accepts that failed for want of descriptors.
#include "Service.h"

#include "RunningGame.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {
namespace {

// A minimal HTTP client. "Connection: close" makes the end of the stream the end of the reply, so
// reading until recv returns 0 is enough and no length has to be parsed. A refused connection or a
// reply without a complete header gives an empty string.
std::string metricsBody(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string ask = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ::send(s, ask.data(), ask.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) {
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    // The blank line that ends the header is four bytes long, hence the + 4.
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

// The line break before the name and the space after it keep the match to a whole series at the
// start of a line, past the # HELP and # TYPE lines and longer names. -1 stands for a series that
// is not there.
double sample(const std::string& text, const std::string& series) {
    const std::size_t at = text.find("\n" + series + " ");
    // The 2 covers the line break and the space: in "\nx 5" the match is at 0, the name has length
    // 1, and the number starts at 3.
    return at == std::string::npos ? -1
                                   : std::strtod(text.c_str() + at + series.size() + 2, nullptr);
}

TEST(Metrics, TheRealOutputIsCleanForPromtoolAndTellsVersionStartAndFineRelayTimes) {
    // Taken before the server starts, in whole seconds rounded down, as the lower bound for its
    // start time.
    const double before =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
    const std::uint16_t metricsPort = support::UnusedPort();
    Service service;
    ASSERT_TRUE(service.start({"--metrics-listen", std::to_string(metricsPort)}));
    support::RunningGame game(service.port(), "metrics");
    ASSERT_TRUE(game.started());
    // The relays come before the scrape, so that the histogram promtool checks has samples in it.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(game.relay());
    }
    const std::string text = metricsBody(metricsPort);
    ASSERT_FALSE(text.empty());

    const std::string file = service.folder() + "/metrics.txt";
    std::ofstream(file) << text;
    // Both of promtool's streams go to one file, as its remarks count here and not just its
    // status. Where promtool is not installed the shell returns a non-zero status, and the test
    // fails.
    const std::string command = "promtool check metrics < " + file + " > " + file + ".out 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream lint(file + ".out");
    const std::string said((std::istreambuf_iterator<char>(lint)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said, "") << said;

    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(\nlobby_build_info\{version="\d+\.\d+\.\d+"\} 1\n)")))
        << text;
    // With before at 1000, anything from 999 to 1010 passes: one second for rounding, ten for a
    // slow start. A missing series gives -1 and fails the lower bound.
    const double start = sample(text, "process_start_time_seconds");
    EXPECT_GE(start, before - 1);
    EXPECT_LE(start, before + 10);
    // The relay's buckets begin at 5 µs and end at 50 ms, +Inf aside.
    EXPECT_NE(text.find("lobby_relay_duration_seconds_bucket{le=\"0.000005\"}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("lobby_relay_duration_seconds_bucket{le=\"0.05\"}"), std::string::npos);
    // A bucket at 100 ms would mean that the bounds run on past 50 ms.
    EXPECT_EQ(text.find("lobby_relay_duration_seconds_bucket{le=\"0.1\"}"), std::string::npos);
    // 0 and not -1: the counter has to be in the output before the first failure.
    EXPECT_EQ(sample(text, "lobby_accept_failures_total"), 0);
}

// /proc lists one entry for each open descriptor. The folder belongs to the other process, so the
// descriptor opendir takes here is not counted.
int openDescriptors(pid_t pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    int n = 0;
    while (dir != nullptr && ::readdir(dir) != nullptr) {
        ++n;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return n - 2; // . and ..
}

// The search goes on one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Metrics, AcceptsThatRunOutOfDescriptorsAreCountedAndLoggedOnceAMinute) {
    const std::uint16_t metricsPort = support::UnusedPort();
    Service service;
    ASSERT_TRUE(service.start({"--metrics-listen", std::to_string(metricsPort)}));
    ASSERT_FALSE(metricsBody(metricsPort).empty());
    // No descriptor to spare from now on, as a server past its soft limit.
    const pid_t pid = service.server().pid();
    rlimit before{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    // The limit is one above the highest descriptor number allowed. With 0 to 19 open and a limit
    // of 20, the next accept fails while the open ones go on working. Only the soft limit is
    // lowered, so putting it back needs no privilege.
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(openDescriptors(pid));
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);
    std::vector<std::unique_ptr<support::LobbyClient>> waiting;
    // The kernel completes connections into the listen queue by itself, so clients can connect
    // although the server cannot accept them.
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<support::LobbyClient>(service.port()));
    }
    // Long enough for accept to fail several times, and well within the minute that allows one log
    // line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Restored before the next scrape, which needs a descriptor of its own in the server.
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);

    // The waiting ones get in once descriptors are back.
    for (const auto& p : waiting) {
        EXPECT_TRUE(p->greet());
    }
    const std::string text = metricsBody(metricsPort);
    // A lower bound, because a waiting connection may be tried, and fail, more than once.
    EXPECT_GE(sample(text, "lobby_accept_failures_total"), 3) << text;
    EXPECT_EQ(count(service.server().log(), "accept: Too many open files"), 1U)
        << service.server().log();
}

} // namespace
} // namespace servicetest
