// The lobby server on one event-loop thread: accepts clients within the limits, gives each a
// Connection, and runs the session logic with accounts in SQLite or PostgreSQL, and hashing and
// the store's calls on workers.
#pragma once

#include "logic/guards/LogBudget.h"
#include "logic/moderation/BanList.h"
#include "logic/moderation/BanStore.h"
#include "logic/sessions/Connections.h"
#include "logic/sessions/Sessions.h"
#include "shell/accounts/LeaseRenewal.h"
#include "shell/accounts/SodiumPasswordHasher.h"
#include "shell/config/ServerOptions.h"
#include "shell/federation/Announcer.h"
#include "shell/federation/MasterDesk.h"
#include "shell/moderation/AdminSocket.h"
#include "shell/moderation/BanRefresh.h"
#include "shell/moderation/Moderation.h"
#include "shell/net/Connection.h"
#include "shell/net/Listener.h"
#include "shell/ops/StatusListener.h"
#include "shell/relay/RelayThreads.h"
#include "shell/relay/StallWatch.h"
#include "shell/sessions/PoolWorkers.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>

namespace server {

class LobbyServer : private Connections, private ConnectionHandler {
public:
    LobbyServer(asio::io_context& loop, ServerOptions options);
    ~LobbyServer() override;

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    void stop();
    std::uint16_t port() const;
    // Every relay thread is at capacity: new games are refused. From any thread.
    bool full() const;
    // The master's announce port, 0 when game servers do not announce here.
    std::uint16_t announcePort() const { return desk_ ? desk_->port() : 0; }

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
    void send(SessionId to, const std::string& message) override;
    void sendLatest(SessionId to, const std::string& message, const std::string& kind) override;
    void sendShared(SessionId to, const std::shared_ptr<const std::string>& message,
                    const std::string& kind) override;
    void closeAfterWrites(SessionId id) override;
    void wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) override;
    int latencyMs(SessionId id) override;
    Session* session(SessionId id) override;
    void probe(SessionId id, std::function<void(bool)> answer) override;
    void drop(SessionId id, const std::string& why) override;
    void sendFrame(SessionId to, const std::string& message,
                   const std::shared_ptr<FrameSent>& sent) override;

    bool inGame(SessionId id) const override;
    std::optional<std::string> received(Session& s,
                                        const std::vector<ClientMessage>& messages) override;
    std::optional<std::chrono::steady_clock::time_point> heldUntil(const Session& s) const override;
    std::optional<std::string> resumeHeld(Session& s) override;
    void disconnected(Session& s) override;

    // The relay threads' side: a player's connection goes to a game, comes back, or drops.
    void handOver(SessionId id, std::function<void(std::optional<ConnectionState>)> done);
    void returned(ConnectionState state);
    void dropped(const Session& s);
    // A moderator's kick, wherever the connection is.
    void kick(SessionId id, const std::string& why);

    void acceptFailed(const asio::error_code& error);
    void admit(asio::ip::tcp::socket socket);
    void refused(const std::string& line);
    void forget(SessionId id, const std::string& address);
    std::shared_ptr<Connection> find(SessionId id) const;
    void watchDrain(Clock::time_point deadline, std::function<void()> done);
    void loadBans();
    std::vector<Moderation::Client> clients() const;
    void registerGauges();
    StatusView statusView();

    ServerOptions options_;
    asio::io_context& loop_;
    TcpListener listener_;
    // Failed accepts since the last log line.
    std::uint64_t acceptFailuresUnlogged_ = 0;
    std::chrono::steady_clock::time_point acceptLogged_{};
    StallWatch stalls_;
    asio::steady_timer lobbyUpdate_;
    std::unique_ptr<AccountStore> accounts_;
    SodiumPasswordHasher hasher_;
    // Hashing runs here, never on the loop.
    PoolWorkers workers_;
    Sessions sessions_;
    LeaseRenewal leaseRenewal_;
    Connection::Shared shared_;
    // None with --relay-threads 0. Joined before what its threads use goes.
    std::unique_ptr<RelayThreads> relays_;
    // Each connection keeps itself alive through its pending operations. One away on a relay
    // thread keeps an empty entry, so that it still counts.
    std::map<SessionId, std::weak_ptr<Connection>> connections_;
    std::map<std::string, int> perAddress_;
    LogBudget refusalLog_;
    // The sessions of connections away on relay threads, as they left, for the moderators.
    std::map<SessionId, Session> away_;
    // A master's announce port and list; a game server's announcements to its masters.
    std::unique_ptr<MasterDesk> desk_;
    std::unique_ptr<Announcer> announcer_;
    SessionId nextId_ = 1;
    bool stopped_ = false;
    BanList bans_;
    // Beside the accounts: in PostgreSQL with them, shared by the servers sharing them.
    std::unique_ptr<BanStore> banStore_;
    BanRefresh banRefresh_;
    Moderation moderation_;
    AdminSocket admin_;
    asio::steady_timer drainCheck_;
    // Last, so that it goes first: it reads everything above.
    std::unique_ptr<StatusListener> status_;
};

} // namespace server
