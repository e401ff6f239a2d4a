// A game server's announcements to its masters: its name, public host and port, players and
// capacity, sent at start, every announce interval, and when the players change (at most once
// a second). Each announcement is one short connection to a master's announce port.
#pragma once

#include "logic/federation/Announcement.h"
#include "shell/config/ServerOptions.h"

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

class Announcer {
public:
    // players: the connections this server holds now.
    Announcer(asio::io_context& loop, const ServerOptions& options, std::function<int()> players);
    ~Announcer();

    // port: the port this server listens on.
    void start(std::uint16_t port);
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Exchange;
    struct Master {
        std::string host;
        std::string port;
        bool busy = false;
        std::optional<Clock::time_point> sent;
        int sentPlayers = -1;
        std::string trouble = "not yet announced"; // the last outcome, logged on a change
    };
    void tick();
    void announce(Master& m, int players);
    void finished(Master& m, const std::string& trouble);

    asio::io_context& loop_;
    const ServerOptions& options_;
    std::uint16_t port_ = 0;
    std::function<int()> players_;
    std::vector<Master> masters_;
    std::vector<std::weak_ptr<Exchange>> exchanges_;
    asio::steady_timer ticker_;
    bool stopped_ = false;
};

} // namespace server
