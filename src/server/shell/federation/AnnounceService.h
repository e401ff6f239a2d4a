// A master's service for game servers: the announce port, where each connection carries one
// announcement (greeting with a nonce, the announcement line, a one-line reply), the version
// check of every server before it is listed, and the list that results. Runs on the server's
// event loop.
#pragma once

#include "logic/federation/ServerRegistry.h"
#include "logic/guards/AnnounceTokenBuckets.h"
#include "logic/ops/MetricsRegistry.h"
#include "shell/config/ServerOptions.h"
#include "shell/federation/HostLookups.h"
#include "shell/net/Listener.h"

#include <asio.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace server {

class AnnounceService {
public:
    // The most announced servers one list hands out: the client probes each for up to a
    // second, one after the other.
    static constexpr std::size_t kMostListed = 20;

    AnnounceService(asio::io_context& loop, const ServerOptions& options);
    ~AnnounceService();

    // Binds and listens; throws std::system_error when the address cannot be had. clientPort:
    // the port players reach this master at, which is the one port the client speaks to game
    // servers on too.
    void start(std::uint16_t clientPort);
    void stop();
    std::uint16_t port() const;
    // The server list message: the fixed entries, then the announced servers alive.
    std::string listMessage();
    // Whether a host announced from source that resolved to target may be checked: one on a
    // loopback, unspecified or broadcast address names the master's own machine (or nobody's)
    // to the players, and only a game server on this machine may announce one.
    static bool mayCheck(const asio::ip::address& target, const std::string& source);
    // Where announcements taken are counted; none: not counted.
    Counter* announcementsReceived = nullptr;

private:
    struct Visit;
    struct Check;
    void admit(asio::ip::tcp::socket socket);
    void read(const std::shared_ptr<Visit>& v);
    void answer(const std::shared_ptr<Visit>& v, const std::string& line);
    void reply(const std::shared_ptr<Visit>& v, const std::string& text);
    void left(const Visit& v);
    struct Waiting {
        Announcement announcement;
        std::string source;
    };
    void queueCheck(const Announcement& a, const std::string& source);
    void runChecks();
    bool isSelf(const asio::ip::tcp::socket& s) const;
    void readReply(const std::shared_ptr<Check>& c);
    void checkDone(Check& c, bool answered);
    void sweep();

    asio::io_context& loop_;
    const ServerOptions& options_;
    std::uint16_t clientPort_ = 0;
    TcpListener listener_;
    asio::steady_timer sweepTimer_;
    ServerRegistry registry_;
    HostLookups lookups_;
    AnnounceTokenBuckets limit_;
    std::map<std::string, int> openPerAddress_;
    std::vector<std::weak_ptr<Visit>> visits_;
    std::vector<std::weak_ptr<Check>> checks_;
    std::deque<Waiting> waitingChecks_;
    int running_ = 0;
    bool stopped_ = false;
};

} // namespace server
