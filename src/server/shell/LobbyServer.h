// The lobby server on one event-loop thread: accepts clients within the limits, gives each a
// Connection, and runs the session logic with accounts in SQLite and hashing on workers.
#pragma once

#include "AdminSocket.h"
#include "BanList.h"
#include "Connection.h"
#include "Connections.h"
#include "Moderation.h"
#include "PoolWorkers.h"
#include "ServerOptions.h"
#include "Sessions.h"
#include "SodiumPasswordHasher.h"
#include "SqliteAccountStore.h"
#include "SqliteBanStore.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>

namespace server {

class LobbyServer : private Connections {
public:
    LobbyServer(asio::io_context& loop, ServerOptions options);
    ~LobbyServer() override;

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    void stop();
    std::uint16_t port() const;

    // No more connections, logins or new games; done is called once the running games have
    // ended or limit has passed (then stop()).
    void drain(std::chrono::seconds limit, std::function<void()> done);
    bool draining() const { return sessions_.draining(); }
    // Takes from fresh what may change while running (the limits, the server list), logs what
    // changed, and reads the bans from the store again.
    void reload(const ServerOptions& fresh);

private:
    void send(SessionId to, const std::string& message) override;
    void sendLatest(SessionId to, const std::string& message, const std::string& kind) override;
    void closeAfterWrites(SessionId id) override;
    void wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) override;
    int latencyMs(SessionId id) override;
    Session* session(SessionId id) override;

    void accept();
    void watchStalls();
    void admit(asio::ip::tcp::socket socket);
    void forget(const Connection& c);
    std::shared_ptr<Connection> find(SessionId id) const;
    void watchDrain(Clock::time_point deadline, std::function<void()> done);
    void loadBans();
    std::vector<Moderation::Client> clients() const;

    ServerOptions options_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    asio::steady_timer stallCheck_;
    SqliteAccountStore accounts_;
    SodiumPasswordHasher hasher_;
    // Hashing runs here, never on the loop.
    PoolWorkers workers_;
    Sessions sessions_;
    Connection::Shared shared_;
    // Each connection keeps itself alive through its pending operations.
    std::map<SessionId, std::weak_ptr<Connection>> connections_;
    std::map<std::string, int> perAddress_;
    SessionId nextId_ = 1;
    bool stopped_ = false;
    BanList bans_;
    SqliteBanStore banStore_;
    Moderation moderation_;
    AdminSocket admin_;
    asio::steady_timer drainCheck_;
};

} // namespace server
