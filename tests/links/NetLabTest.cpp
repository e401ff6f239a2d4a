// The lab leaves nothing behind: its namespaces and the programs in them go at teardown, and a
// later lab clears what the lab of a dead process left.
#include "NetLab.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string command(const std::string& line) {
    std::string out;
    FILE* p = ::popen(line.c_str(), "r");
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
        out += buf;
    }
    if (p != nullptr) {
        ::pclose(p);
    }
    return out;
}

std::string namespaces() {
    return command("ip netns list");
}

std::vector<pid_t> pidsIn(const std::string& netns) {
    std::istringstream in(command("ip netns pids " + netns));
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

// A killed daemon leaves its namespace before it has quite ended, and may then wait a moment
// as a zombie for whoever adopted it: give it a second.
bool alive(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos || end + 2 >= text.size() || text[end + 2] == 'Z') {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(NetLab, TeardownRemovesTheNamespacesAndTheFilters) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    std::string host;
    std::vector<pid_t> filters;
    {
        netlab::Lab lab({{}, {5, 0, 0}});
        ASSERT_TRUE(lab.up()) << lab.error();
        host = lab.netns(1);
        EXPECT_NE(namespaces().find(host), std::string::npos);
        EXPECT_GT(lab.roundTrip(1, 0, 5).minMs, 9);
        filters = pidsIn(host.substr(0, host.size() - 3) + "-sw");
        EXPECT_EQ(filters.size(), 4U); // the hub, the filter, its shell and its feeder
    }
    for (const pid_t pid : filters) {
        EXPECT_FALSE(alive(pid)) << pid;
    }
    const std::string left = namespaces();
    EXPECT_EQ(left.find(host), std::string::npos) << left;
    EXPECT_EQ(left.find(host.substr(0, host.size() - 3) + "-sw"), std::string::npos) << left;
}

TEST(NetLab, ALaterLabClearsTheLeftoversOfADeadRun) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    const std::string stale = "netlab-" + std::to_string(deadPid()) + "-0-h0";
    ASSERT_EQ(std::system(("ip netns add " + stale).c_str()), 0);
    // A program still running in there, as a filter of a killed run would be.
    ASSERT_EQ(
        std::system(
            ("ip netns exec " + stale + " setsid -f sleep 600 </dev/null >/dev/null 2>&1").c_str()),
        0);
    const std::vector<pid_t> programs = pidsIn(stale);
    ASSERT_EQ(programs.size(), 1U);
    netlab::clearStale();
    EXPECT_FALSE(alive(programs[0]));
    const std::string left = namespaces();
    EXPECT_EQ(left.find(stale), std::string::npos) << left;
}

} // namespace
