#include "EventLog.h"
#include "SocketError.h"
#include "TcpPeer.h"

#include <gtest/gtest.h>

using namespace net;
using nettest::EventLog;
using nettest::pumpUntil;

namespace {

class TcpClient : public ::testing::Test {
protected:
    void SetUp() override { log.attach(sock); }

    // Connects sock to the listener and returns the peer's side.
    support::TcpConnection connectToPeer() {
        sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
        EXPECT_TRUE(pumpUntil([&] { return log.count("Connect") == 1; }));
        return listener.accept();
    }

    support::TcpListener listener;
    CEventSocket sock;
    EventLog log;
};

TEST_F(TcpClient, ConnectsAndCarriesDataBothWays) {
    auto peer = connectToPeer();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(sock.state(), sckConnected);
    EXPECT_EQ(sock.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.port());

    sock.SendData(Variant("hello"));
    EXPECT_EQ(peer.recvExactly(5), "hello");

    peer.sendAll("world");
    ASSERT_TRUE(pumpUntil([&] { return sock.BytesReceived() == 5; }));
    std::string text;
    sock.GetData(text);
    EXPECT_EQ(text, "world");
}

} // namespace
