// A connection handed from one event loop to another: what it had read and not yet handled is
// handled first on the new loop, what it had written goes once, what waited for the pace goes
// after it, and everything after the move follows in order.
#include "shell/net/Connection.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using server::ClientMessage;
using server::Connection;
using server::ConnectionState;
using server::Session;

struct Recorder : server::ConnectionHandler {
    bool inGame(server::SessionId) const override { return false; }
    std::optional<std::string> received(Session&, const std::vector<ClientMessage>& m) override {
        for (const ClientMessage& one : m) {
            got.push_back(one.bytes);
        }
        return std::nullopt;
    }
    void disconnected(Session&) override { closed = true; }
    std::vector<std::string> got;
    bool closed = false;
};

// Reads from the client's end until n bytes came or the loop has run for a second.
std::string readFrom(asio::ip::tcp::socket& client, std::size_t n) {
    std::string got;
    client.non_blocking(true);
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        char buffer[256];
        asio::error_code ec;
        const std::size_t k = client.read_some(asio::buffer(buffer), ec);
        got.append(buffer, k);
    }
    return got;
}

// Two loops, a connection accepted on the old one, and a recorder on each side.
struct HandOver {
    server::ServerOptions options;
    asio::io_context oldLoop;
    asio::io_context newLoop;
    asio::ip::tcp::acceptor acceptor{oldLoop, {asio::ip::make_address("127.0.0.1"), 0}};
    asio::ip::tcp::socket client{oldLoop};
    asio::ip::tcp::socket accepted = connected();
    Recorder before;
    Recorder after;
    Connection::Shared oldShared{options, before, [](const Connection&) {}, [](auto&) {}};
    Connection::Shared newShared{options, after, [](const Connection&) {}, [](auto&) {}};

    asio::ip::tcp::socket connected() {
        client.connect(acceptor.local_endpoint());
        return acceptor.accept();
    }
};

TEST(ConnectionHandOver, ReadBytesQueueAndPaceGoAlongInOrderAndNothingTwice) {
    HandOver h;
    h.options.paceMs = 40;
    h.options.ackWaitMs = 0;
    // Already in the kernel when the connection starts: its first read takes them at once.
    asio::write(h.client, asio::buffer(std::string("\x06\x02", 2)));
    auto c = std::make_shared<Connection>(std::move(h.accepted), 7, "127.0.0.1", h.oldShared);
    c->start();
    c->queue("first", "");  // written at once
    c->queue("second", ""); // waits for the pace
    std::optional<ConnectionState> moved;
    c->handOver([&](ConnectionState s) { moved = std::move(s); });
    EXPECT_FALSE(moved) << "handed over from inside the call";
    h.oldLoop.run_for(500ms);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(h.before.got.empty()) << "the old loop handled what belongs to the new one";
    EXPECT_EQ(moved->unhandled, std::string("\x06\x02", 2));
    EXPECT_EQ(moved->session.id, 7U);
    c.reset();

    asio::write(h.client, asio::buffer(std::string("\x06")));
    auto d = std::make_shared<Connection>(std::move(*moved), h.newLoop.get_executor(), h.newShared);
    d->queue("third", "");
    d->resume();
    h.newLoop.run_for(300ms);
    EXPECT_EQ(h.after.got, (std::vector<std::string>{"\x06", "\x02", "\x06"}));
    EXPECT_FALSE(h.after.closed);
    EXPECT_EQ(readFrom(h.client, 16), "firstsecondthird");
    d->shutdown();
}

TEST(ConnectionHandOver, ALinkThatEndsOnTheWayClosesWhereItArrives) {
    HandOver h;
    h.client.close(); // the end of the stream is read on the old loop
    auto c = std::make_shared<Connection>(std::move(h.accepted), 8, "127.0.0.1", h.oldShared);
    c->start();
    std::optional<ConnectionState> moved;
    c->handOver([&](ConnectionState s) { moved = std::move(s); });
    h.oldLoop.run_for(300ms);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(h.before.closed);
    auto d = std::make_shared<Connection>(std::move(*moved), h.newLoop.get_executor(), h.newShared);
    d->resume();
    h.newLoop.run_for(100ms);
    EXPECT_TRUE(h.after.closed);
}

} // namespace
