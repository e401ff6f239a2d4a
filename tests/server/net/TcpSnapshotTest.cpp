// The kernel's figures of a TCP connection, read at once: known and sensible on a live loopback
// link, every one at its "unknown" value when the socket is gone.
#include "shell/net/TcpSnapshot.h"

#include <asio.hpp>
#include <gtest/gtest.h>

namespace servertest {
namespace {

using server::TcpSnapshot;

TEST(TcpSnapshot, ALiveLinkHasItsRoundTripsAndWasHeardFromJustNow) {
    asio::io_context loop;
    asio::ip::tcp::acceptor acceptor(loop, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(loop);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket served = acceptor.accept();
    asio::write(served, asio::buffer(std::string("ping")));
    std::string got(4, '\0');
    asio::read(client, asio::buffer(got));

    const TcpSnapshot s = TcpSnapshot::of(served.native_handle());
    EXPECT_TRUE(s.known);
    EXPECT_GT(s.roundTrip.count(), 0);
    EXPECT_GT(s.leastRoundTrip.count(), 0);
    EXPECT_LE(s.leastRoundTrip, s.roundTrip);
    EXPECT_FALSE(s.repairingLoss);
    EXPECT_GE(s.sinceHeardMs, 0);
    EXPECT_LT(s.sinceHeardMs, 5000);
}

TEST(TcpSnapshot, AClosedSocketIsUnknown) {
    for (const int fd : {-1, 1 << 20}) {
        const TcpSnapshot s = TcpSnapshot::of(fd);
        EXPECT_FALSE(s.known);
        EXPECT_EQ(s.roundTrip.count(), 0);
        EXPECT_EQ(s.leastRoundTrip.count(), 0);
        EXPECT_FALSE(s.repairingLoss);
        EXPECT_EQ(s.sinceHeardMs, -1);
    }
}

} // namespace
} // namespace servertest
