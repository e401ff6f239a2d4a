// A lobby list lost on its way to a player in the lobby, then repaired: what the server wrote
// after it must not ride along with the repair, or the player's client reads the two lists as
// one and shows the first one's games alone. The player is at 127.0.0.3 in a network namespace
// of the test's own, where an nftables rule drops the server's data to it for a moment.
#include "LobbyClient.h"
#include "Nftables.h"
#include "PrivateNetwork.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

namespace faults {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kWatcher = "127.0.0.3";

// What one read of the link holds, waiting up to timeoutMs for it; empty when nothing came.
std::string oneRead(support::TcpConnection& link, int timeoutMs) {
    pollfd p{link.fd(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) {
        return {};
    }
    char buf[4096];
    const ssize_t n = ::recv(link.fd(), buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(LostSegment, AListWrittenAfterALostOneComesInAReadOfItsOwn) {
    if (std::string why; !support::enterPrivateNetwork(why)) {
        GTEST_SKIP() << "no segment can be lost here: " << why;
    }
    // Paced as a server runs by default.
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.paceMs = server::ServerOptions{}.paceMs;
    support::ServerThread lobby(o);
    support::LobbyClient anna(lobby.port());
    support::LobbyClient cara(lobby.port(), "127.0.0.4");
    support::LobbyClient ben(lobby.port(), kWatcher);
    ASSERT_TRUE(anna.logIn("anna") && cara.logIn("cara") && ben.logIn("ben"));
    ASSERT_TRUE(ben.enterLobby());
    ben.takeArrived();

    // The server's data to ben goes missing for a moment; the retransmission comes later.
    const std::string table = "table ip lose";
    ASSERT_TRUE(support::nft(table +
                             " {\n chain out {\n  type filter hook output priority 0;\n"
                             "  ip daddr " +
                             kWatcher + " tcp sport " + std::to_string(lobby.port()) +
                             " tcp flags & psh == psh drop\n }\n}\n"))
        << "nft (nftables) could not drop the server's data";
    const auto dropping = Clock::now();
    ASSERT_TRUE(anna.createGame("Duel", 2)); // a list with Duel, lost
    ASSERT_TRUE(cara.createGame("Duo", 2));  // a list with both, written after it
    const auto window = milliseconds(100);
    EXPECT_LT(Clock::now() - dropping, window) << "the second list came late: this proves little";
    std::this_thread::sleep_until(dropping + window);
    ASSERT_TRUE(support::nft("delete " + table + "\n"));

    const std::string first = oneRead(ben.connection(), 3000);
    EXPECT_NE(first.find("Duel."), std::string::npos) << first;
    EXPECT_EQ(first.find("Duo."), std::string::npos) << "two lists in one read: " << first;
    std::string next = first;
    for (int i = 0; i < 10 && next.find("Duo.") == std::string::npos; ++i) {
        next = oneRead(ben.connection(), 300);
    }
    EXPECT_EQ(next.rfind("ok,1,", 0), 0U) << next;
    EXPECT_NE(next.find("Duo."), std::string::npos) << next;
}

} // namespace
} // namespace faults
