// The status listener over loopback, on a loop of its own with short limits: junk, oversized
// and slow requests get their answer or the door and leave it serving the next one.
#include "shell/ops/StatusListener.h"
#include "HttpAsk.h"
#include "TcpConnection.h"

#include <gtest/gtest.h>

#include <thread>

namespace servertest {
namespace {

using namespace std::chrono_literals;

class StatusListenerOverLoopback : public ::testing::Test {
protected:
    // The fixture's short limits; a test may ask for the listener's own instead.
    server::StatusListener::Limits limits{300ms, 4, 10s};
    void SetUp() override { startWith(limits); }
    void startWith(const server::StatusListener::Limits& l) {
        server::StatusListener::Sources sources{
            [] { return std::string("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n"); },
            [] {
                server::StatusView v;
                v.serverName = "Test";
                v.online = {"anna"};
                return v;
            },
            [this] { return draining_.load(); }};
        listener_ = std::make_unique<server::StatusListener>(loop_, "127.0.0.1", 0, sources, l);
        listener_->start();
        thread_ = std::thread([this] { loop_.run(); });
    }
    void TearDown() override {
        asio::post(loop_, [this] {
            listener_->stop();
            loop_.stop();
        });
        thread_.join();
        listener_.reset();
    }
    std::uint16_t port() const { return listener_->port(); }

    std::atomic<bool> draining_{false};

private:
    asio::io_context loop_;
    std::unique_ptr<server::StatusListener> listener_;
    std::thread thread_;
};

TEST_F(StatusListenerOverLoopback, EachRequestGetsItsStatusAndTheNextIsServedAsWell) {
    const std::string big(20000, 'a');
    const std::pair<std::string, int> cases[] = {
        {"GET /metrics HTTP/1.1\r\n\r\n", 200},
        {"GET /healthz HTTP/1.0\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\n\r\n", 200},
        {"GARBAGE\r\n\r\n", 400},
        {std::string("\x16\x03\x01\x00\xA5\x01\x00", 7), 400},
        {"GET /" + big + " HTTP/1.1\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nX-Filler: " + big + "\r\n\r\n", 413},
        {"GET /nothing-here HTTP/1.1\r\n\r\n", 404},
        {"DELETE /metrics HTTP/1.1\r\n\r\n", 405},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request.substr(0, 30));
        const HttpReply r = httpAsk(port(), request);
        EXPECT_EQ(r.status, status) << r.head;
        EXPECT_NE(r.head.find("Connection: close"), std::string::npos);
    }
    const HttpReply metrics = httpGet(port(), "/metrics");
    EXPECT_EQ(metrics.body, "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    EXPECT_NE(metrics.head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    const HttpReply head = httpAsk(port(), "HEAD /metrics HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
}

TEST_F(StatusListenerOverLoopback, HealthIs503WhileDraining) {
    EXPECT_EQ(httpGet(port(), "/healthz").status, 200);
    draining_ = true;
    const HttpReply r = httpGet(port(), "/healthz");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "draining\n");
}

TEST_F(StatusListenerOverLoopback, ASlowOrSilentClientIsClosedWithinTheTimeLimit) {
    auto slow = support::TcpConnection::ConnectTo(port());
    slow.sendAll("GET /heal");
    auto silent = support::TcpConnection::ConnectTo(port());
    EXPECT_EQ(httpGet(port(), "/healthz").status, 200) << "others are served meanwhile";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.recvUntilClosed(2000), "");
    EXPECT_EQ(silent.recvUntilClosed(2000), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(StatusListenerOverLoopback, PastTheOpenLimitNewcomersAreClosedUntilTheHoldersGo) {
    std::vector<support::TcpConnection> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(support::TcpConnection::ConnectTo(port()));
        holders.back().sendAll("G");
    }
    std::this_thread::sleep_for(50ms); // all four accepted
    auto turnedAway = support::TcpConnection::ConnectTo(port());
    EXPECT_TRUE(turnedAway.waitClosed(250)) << "closed long before the time limit";
    for (auto& h : holders) {
        EXPECT_TRUE(h.waitClosed(2000));
    }
    EXPECT_EQ(httpGet(port(), "/healthz").status, 200);
}

// With the listener's own limits: one address holding its share leaves the health check to
// everyone else, and connections that never send a byte go long before a slow head does.
class StatusListenerShares : public StatusListenerOverLoopback {
protected:
    void SetUp() override { startWith(server::StatusListener::Limits{}); }
};

TEST_F(StatusListenerShares, OneAddressCannotBlindTheHealthCheck) {
    std::vector<support::TcpConnection> idle;
    for (int i = 0; i < 64; ++i) {
        idle.push_back(support::TcpConnection::ConnectFrom("127.0.0.60", port()));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(httpGet(port(), "/healthz").status, 200);
    int heldOpen = 0;
    for (auto& c : idle) {
        heldOpen += !c.waitClosed(5);
    }
    EXPECT_EQ(heldOpen, server::StatusListener::Limits{}.openPerAddress);
}

TEST_F(StatusListenerShares, SilentConnectionsGoSoonerThanAHeadOnItsWay) {
    // Eight addresses fill the cap with silent connections; a slow head is already in.
    auto slow = support::TcpConnection::ConnectFrom("127.0.0.70", port());
    slow.sendAll("GET /hea");
    std::vector<support::TcpConnection> silent;
    for (int a = 0; a < 8; ++a) {
        for (int i = 0; i < 8; ++i) {
            silent.push_back(
                support::TcpConnection::ConnectFrom("127.0.0." + std::to_string(61 + a), port()));
        }
    }
    const auto start = std::chrono::steady_clock::now();
    // A probe retried as a liveness probe would gets through once the silent ones are gone.
    int status = 0;
    while (status != 200 && std::chrono::steady_clock::now() - start < 3s) {
        status = httpAsk(port(), "GET /healthz HTTP/1.1\r\n\r\n", 500).status;
    }
    EXPECT_EQ(status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    // The slow head still has its time: the rest of it ends it.
    slow.sendAll("lthz HTTP/1.1\r\n\r\n");
    EXPECT_NE(slow.recvUntilClosed(2000).find("200 OK"), std::string::npos);
}

} // namespace
} // namespace servertest
