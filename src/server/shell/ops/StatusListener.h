// The host's HTTP listener, apart from the players' port: GET /metrics (Prometheus' text
// format), GET /healthz (200 while the server takes connections, 503 while it drains) and GET /
// (the status page). One request per connection, read within a size and a time limit, answered
// with Connection: close; junk, oversized and slow requests cost it a bounded amount and harm
// nothing else. It samples players and games for the page's plot.
#pragma once

#include "logic/ops/HttpRequest.h"
#include "logic/ops/StatusHistory.h"
#include "logic/ops/StatusPage.h"
#include "shell/net/Listener.h"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace server {

class StatusListener {
public:
    struct Sources {
        std::function<std::string()> metrics;
        std::function<StatusView()> view;
        std::function<bool()> draining;
    };
    struct Limits {
        std::chrono::milliseconds requestTime{5000}; // to send the whole request head
        int openExchanges = 64;                      // more are closed at once
        std::chrono::milliseconds sampleEvery{10000};
        // One address's share of openExchanges, so that one address cannot blind the health
        // check; the rest stays for everyone else.
        int openPerAddress = 8;
        // To send the first byte of a request: a connection that says nothing is let go sooner
        // than one sending its head.
        std::chrono::milliseconds firstByteTime{1000};
    };

    StatusListener(asio::io_context& loop, std::string address, std::uint16_t port, Sources sources,
                   Limits limits);
    StatusListener(asio::io_context& loop, std::string address, std::uint16_t port, Sources sources)
        : StatusListener(loop, std::move(address), port, std::move(sources), Limits{}) {}
    ~StatusListener();

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    void stop();
    std::uint16_t port() const;

    // The whole response to one request head as read.
    std::string answer(const HttpRequest& request);

private:
    class Exchange;
    void admit(asio::ip::tcp::socket socket);
    void sample();
    void scheduleSample();

    std::string address_;
    std::uint16_t port_;
    Sources sources_;
    Limits limits_;
    TcpListener listener_;
    asio::steady_timer sampleTimer_;
    StatusHistory history_;
    // Shared with the exchanges, which may outlive the listener by a handler or two.
    struct Open;
    std::shared_ptr<Open> open_;
    bool stopped_ = false;
};

} // namespace server
