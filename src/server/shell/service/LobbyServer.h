// The lobby server on one event-loop thread, put together: the listener, admission, the table of
// connections, the session logic with accounts in SQLite or PostgreSQL, hashing and the store's
// calls on workers, the relay threads, moderation, federation and the status listener. It
// starts, stops, drains and reloads them.
#pragma once

#include "logic/moderation/BanList.h"
#include "logic/moderation/BanStore.h"
#include "logic/sessions/ClientProtocol.h"
#include "shell/accounts/LeaseRenewal.h"
#include "shell/accounts/SodiumPasswordHasher.h"
#include "shell/config/ServerOptions.h"
#include "shell/federation/AnnounceService.h"
#include "shell/federation/Announcer.h"
#include "shell/guards/Admission.h"
#include "shell/moderation/AdminSocket.h"
#include "shell/moderation/BanRefresh.h"
#include "shell/moderation/Moderation.h"
#include "shell/net/Connection.h"
#include "shell/net/Listener.h"
#include "shell/ops/StatusListener.h"
#include "shell/relay/GameHandOver.h"
#include "shell/relay/RelayThreads.h"
#include "shell/relay/StallWatch.h"
#include "shell/sessions/ClientProtocolHandler.h"
#include "shell/sessions/ConnectionTable.h"
#include "shell/sessions/PoolWorkers.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>

namespace server {

class LobbyServer {
public:
    LobbyServer(asio::io_context& loop, ServerOptions options);
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    void stop();
    std::uint16_t port() const;
    // Every relay thread is at capacity: new games are refused. From any thread.
    bool full() const;
    // The master's announce port, 0 when game servers do not announce here.
    std::uint16_t announcePort() const { return announce_ ? announce_->port() : 0; }

    // No more connections, logins or new games; done is called once the running games have
    // ended or limit has passed (then stop()).
    void drain(std::chrono::seconds limit, std::function<void()> done);
    bool draining() const { return sessions_.draining(); }
    // The metrics and status listener's port, 0 without one.
    std::uint16_t statusPort() const;
    // What the server counts, for parts that count more (see ServerMetrics).
    ServerMetrics& metrics() { return sessions_.metrics(); }
    // Takes from fresh what may change while running (the limits, the server list), logs what
    // changed, and reads the bans from the store again.
    void reload(const ServerOptions& fresh);

private:
    using Clock = std::chrono::steady_clock;

    void watchDrain(Clock::time_point deadline, std::function<void()> done);
    void loadBans();

    ServerOptions options_;
    asio::io_context& loop_;
    TcpListener listener_;
    StallWatch stalls_;
    asio::steady_timer lobbyUpdate_;
    std::unique_ptr<AccountStore> accounts_;
    SodiumPasswordHasher hasher_;
    // Hashing runs here, never on the loop.
    PoolWorkers workers_;
    ConnectionTable table_;
    ClientProtocol sessions_;
    ClientProtocolHandler handler_;
    LeaseRenewal leaseRenewal_;
    Connection::Shared shared_;
    GameHandOver handOver_;
    // None with --relay-threads 0. Joined before what its threads use goes.
    std::unique_ptr<RelayThreads> relays_;
    // A master's announce port and list; a game server's announcements to its masters.
    std::unique_ptr<AnnounceService> announce_;
    std::unique_ptr<Announcer> announcer_;
    bool stopped_ = false;
    BanList bans_;
    // Beside the accounts: in PostgreSQL with them, shared by the servers sharing them.
    std::unique_ptr<BanStore> banStore_;
    BanRefresh banRefresh_;
    Moderation moderation_;
    Admission admission_;
    AdminSocket admin_;
    asio::steady_timer drainCheck_;
    // Last, so that it goes first: it reads everything above.
    std::unique_ptr<StatusListener> status_;
};

} // namespace server
