// After a login and an account creation, the real server process holds the passwords nowhere:
// every region of its memory it can read, the threads' stacks included, is searched.
#include "Service.h"
#include "TcpConnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace servicetest {
namespace {

const std::string kHello("\x01\x00\x01\x04", 4);
constexpr std::uint64_t kPiece = 1 << 20;
constexpr std::uint64_t kLargestRegion = std::uint64_t{4} << 30;

// The regions of pid's memory that hold text, each as "start-end name", where it is found.
std::vector<std::string> regionsHolding(pid_t pid, const std::string& text) {
    std::vector<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(mem, 0) << "cannot read the server's memory";
    std::string line;
    while (mem >= 0 && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, name);
        if (perms[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") {
            continue;
        }
        const auto dash = range.find('-');
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Terabytes reserved and never touched (a sanitizer's shadow) hold no copies; reading
        // them would take hours.
        if (end - start > kLargestRegion) {
            continue;
        }
        // In pieces, each overlapping the last by the text's length, so that no copy is split.
        std::string bytes(std::min<std::uint64_t>(end - start, kPiece), '\0');
        for (std::uint64_t at = start; at < end;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kPiece));
            const ssize_t n = ::pread(mem, bytes.data(), want, static_cast<off_t>(at));
            if (n <= 0) {
                break;
            }
            if (std::string_view(bytes.data(), static_cast<std::size_t>(n)).find(text) !=
                std::string_view::npos) {
                found.push_back(range + " " + name);
                break;
            }
            if (at + static_cast<std::uint64_t>(n) >= end) {
                break;
            }
            at += static_cast<std::uint64_t>(n) > text.size()
                      ? static_cast<std::uint64_t>(n) - text.size()
                      : static_cast<std::uint64_t>(n);
        }
    }
    if (mem >= 0) {
        ::close(mem);
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    return text;
}

TEST(CredentialsInMemory, NoCopyOfAPasswordStaysAnywhereInTheServerAfterALoginAndACreation) {
    Service service;
    ASSERT_TRUE(service.start());
    // Letters no code or library holds, and of lengths that fit within a string object and
    // that do not.
    const std::string loginPassword = "Qz8xWv4Kp7Jm";
    const std::string creationPassword = "Jx3Rq9Tz";
    auto c = support::TcpConnection::ConnectTo("127.0.0.1", service.port());
    ASSERT_TRUE(c.valid());
    c.sendAll(kHello);
    ASSERT_EQ(c.recvExactly(2, 5000), "ok");
    c.sendAll("\x04,memuser," + loginPassword + "," + std::string(1, '\0'));
    ASSERT_EQ(c.recvExactly(9, 5000), "create,ok");
    c.sendAll("\x03,memuser," + loginPassword + std::string(1, '\0'));
    ASSERT_EQ(c.recvExactly(8, 5000), "login,ok");
    auto maker = support::TcpConnection::ConnectTo("127.0.0.1", service.port());
    maker.sendAll(kHello);
    ASSERT_EQ(maker.recvExactly(2, 5000), "ok");
    maker.sendAll("\x04,memmaker," + creationPassword + "," + std::string(1, '\0'));
    ASSERT_EQ(maker.recvExactly(9, 5000), "create,ok");
    // The replies go before the workers' last steps end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const pid_t pid = service.server().pid();
    EXPECT_EQ(joined(regionsHolding(pid, loginPassword)), "");
    EXPECT_EQ(joined(regionsHolding(pid, creationPassword)), "");
    // The search finds what is there: the names, kept as the players' own.
    EXPECT_NE(joined(regionsHolding(pid, "memmaker")), "");
}

} // namespace
} // namespace servicetest
