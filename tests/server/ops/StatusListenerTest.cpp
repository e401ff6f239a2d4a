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
    void SetUp() override {
        server::StatusListener::Sources sources{
            [] { return std::string("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n"); },
            [] {
                server::StatusView v;
                v.serverName = "Test";
                v.online = {"anna"};
                return v;
            },
            [this] { return draining_.load(); }};
        listener_ = std::make_unique<server::StatusListener>(
            loop_, "127.0.0.1", 0, sources, server::StatusListener::Limits{300ms, 4, 10s});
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

} // namespace
} // namespace servertest
