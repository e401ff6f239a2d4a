#include "shell/service/LobbyServer.h"

#include "logic/ops/LogText.h"
#include "shell/accounts/OpenAccountStore.h"
#include "shell/config/OptionChanges.h"
#include "shell/federation/ServerList.h"
#include "shell/net/KeepAlive.h"
#include "shell/net/LinkProbe.h"
#include "shell/ops/ProcessFigures.h"
#include "shell/ops/ServerLog.h"

#include "MessageCatalogue.h"

#include <algorithm>

namespace server {

namespace {

constexpr auto kAcceptLogEvery = std::chrono::minutes(1);
constexpr std::size_t kHashingThreads = 2;

} // namespace

LobbyServer::LobbyServer(asio::io_context& loop, ServerOptions options)
    : options_(std::move(options)), loop_(loop), listener_(loop),
      stalls_(
          loop.get_executor(), [this] { return std::chrono::milliseconds(options_.stallMs); },
          [this] { sessions_.checkStalls(); }),
      lobbyUpdate_(loop), accounts_(openAccountStore(options_)), hasher_(options_.hashCost),
      workers_(loop, kHashingThreads),
      sessions_(*this, *accounts_, hasher_, workers_, serverListMessage(options_),
                [](LogPriority priority, const std::string& line) { logLine(priority, line); }),
      leaseRenewal_(loop, *accounts_, workers_, sessions_,
                    std::chrono::seconds(options_.leaseRenewS)),
      shared_{options_,
              *this,
              [this](const Connection& gone) { forget(gone.id(), gone.address()); },
              [](const std::string& line) { logLine(line); },
              &sessions_.guardCounts(),
              &sessions_.metrics()},
      banStore_(openBanStore(options_)),
      banRefresh_(loop, bans_, *banStore_, workers_, std::chrono::seconds(options_.banRefreshS),
                  [this] {
                      if (const int closed = moderation_.closeBanned(); closed > 0) {
                          logLine("bans read again: " + std::to_string(closed) +
                                  " connection(s) closed");
                      }
                  }),
      moderation_(sessions_, bans_, *banStore_, workers_,
                  {[this] { return clients(); },
                   [this](SessionId id, const std::string& why) { kick(id, why); },
                   [](const std::string& line) { logLine(line); }}),
      admin_(
          loop, options_.adminSocket,
          [this](const std::string& line, unsigned uid, AdminSocket::Reply reply) {
              const auto parsed = parseAdminCommand(splitWords(line));
              if (const auto* why = std::get_if<std::string>(&parsed)) {
                  logLine(LogPriority::warning, "admin (uid " + std::to_string(uid) + "): \"" +
                                                    logText(line) + "\": not a command");
                  reply("error: " + *why + "\n");
                  return;
              }
              moderation_.run(std::get<AdminCommand>(parsed), uid, std::move(reply));
          },
          [](LogPriority priority, const std::string& line) { logLine(priority, line); }),
      drainCheck_(loop) {
    sessions_.setBans(&bans_);
    using Role = ServerOptions::Role;
    if (options_.role != Role::game && !options_.announceAddress.empty()) {
        desk_ = std::make_unique<MasterDesk>(loop, options_);
        desk_->announcementsReceived = &sessions_.metrics().announcementsReceived;
        sessions_.setServerListSource([this] { return desk_->listMessage(); });
    }
    if (options_.role == Role::master) {
        sessions_.refuseAccounts();
    }
    if (options_.role != Role::master && !options_.announceTo.empty()) {
        announcer_ = std::make_unique<Announcer>(
            loop, options_,
            // Draining, or with every relay thread at capacity, it takes nobody new: announced
            // full, its masters leave it out at once.
            [this] {
                return draining() || full() ? options_.maxConnections
                                            : static_cast<int>(connections_.size());
            });
    }
    registerGauges();
    if (options_.relayThreads <= 0 || options_.role == Role::master) {
        return;
    }
    // The relay threads' news is handled on this loop, in the order they posted it.
    RelayThreads::Hooks hooks;
    hooks.take = [this](SessionId id, auto done) { handOver(id, std::move(done)); };
    hooks.shard.returned = [this](ConnectionState state) {
        asio::post(loop_,
                   [this, state = std::move(state)]() mutable { returned(std::move(state)); });
    };
    hooks.shard.dropped = [this](Session s) {
        asio::post(loop_, [this, s = std::move(s)] { dropped(s); });
    };
    hooks.shard.metrics = &sessions_.metrics();
    hooks.shard.log = [this](const std::string& line) {
        asio::post(loop_, [line] { logLine(line); });
    };
    relays_ = std::make_unique<RelayThreads>(options_, std::move(hooks));
    sessions_.setGameHost(relays_.get());
}

LobbyServer::~LobbyServer() {
    stop();
    // The work under way uses the hasher and the logic: done before either goes.
    workers_.join();
}

void LobbyServer::start() {
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options_.address), options_.port);
    listener_.bind(at);
    sessions_.setAccountsPerAddressHour(options_.accountsPerAddressHour);
    loadBans();
    banRefresh_.start();
    admin_.open();
    if (desk_) {
        desk_->start(port());
    }
    if (announcer_) {
        announcer_->start(port());
    }
    leaseRenewal_.start();
    if (options_.statusListen) {
        status_ = std::make_unique<StatusListener>(
            loop_, options_.statusAddress, options_.statusPort,
            StatusListener::Sources{[this] { return sessions_.metrics().registry.text(); },
                                    [this] { return statusView(); },
                                    [this] { return sessions_.draining(); }});
        status_->start();
    }
    sessions_.setChangeLimit(options_.changesPerS);
    sessions_.setLobbyUpdates(std::chrono::milliseconds(options_.lobbyUpdateMs),
                              [this](Clock::time_point at, std::function<void()> callback) {
                                  lobbyUpdate_.expires_at(at);
                                  lobbyUpdate_.async_wait([this, callback = std::move(callback)](
                                                              const asio::error_code& e) {
                                      if (!e && !stopped_) {
                                          callback();
                                      }
                                  });
                              });
    sessions_.setStallLimit(std::chrono::milliseconds(options_.stallMs));
    stalls_.start();
    // Last: whoever can connect finds the admin socket and everything else ready.
    listener_.listen();
    logLine("listening on " + options_.address + ":" + std::to_string(port()));
    listener_.start([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
                    [this](const asio::error_code& error) { acceptFailed(error); });
}

void LobbyServer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    listener_.close();
    stalls_.stop();
    drainCheck_.cancel();
    admin_.close();
    if (relays_) {
        relays_->stop();
    }
    if (desk_) {
        desk_->stop();
    }
    if (announcer_) {
        announcer_->stop();
    }
    leaseRenewal_.stop();
    banRefresh_.stop();
    if (status_) {
        status_->stop();
    }
    lobbyUpdate_.cancel();
    for (auto& [id, weak] : connections_) {
        if (const auto c = weak.lock()) {
            c->shutdown();
        }
    }
    connections_.clear();
    away_.clear();
}

std::uint16_t LobbyServer::statusPort() const {
    return status_ ? status_->port() : 0;
}

void LobbyServer::registerGauges() {
    MetricsRegistry& r = sessions_.metrics().registry;
    const auto count = [](auto n) { return static_cast<double>(n); };
    r.gauge("lobby_connections", "Client connections open, logged in or not.",
            [this, count] { return count(connections_.size()); });
    r.gauge("lobby_players_logged_in", "Players logged in.",
            [this, count] { return count(sessions_.loggedInCount()); });
    r.gauge("lobby_rooms_open", "Game rooms waiting for their start.", [this, count] {
        const GameRooms& rooms = sessions_.rooms();
        return count(rooms.roomCount() - rooms.runningGames());
    });
    r.gauge("lobby_games_running", "Games running.",
            [this, count] { return count(sessions_.runningGames()); });
    r.gauge("lobby_draining", "1 while the server drains before it stops, else 0.",
            [this] { return sessions_.draining() ? 1.0 : 0.0; });
    // The guards keep their own counts, on this loop.
    const GuardCounts& g = sessions_.guardCounts();
    r.counterFrom("lobby_accounts_created_total", "Accounts created.",
                  [&g, count] { return count(g.accountsCreated); });
    r.counterFrom(kLoginRefusals, kLoginRefusalsHelp, "reason", "throttled",
                  [&g, count] { return count(g.loginsHeldBack); });
    r.counterFrom(kAccountRefusals, kAccountRefusalsHelp, "reason", "limit",
                  [&g, count] { return count(g.accountsRefusedByLimit); });
    r.counterFrom("lobby_log_lines_dropped_total",
                  "Log lines left out past a connection's share of the log.",
                  [&g, count] { return count(g.logLinesDropped); });
    r.counterFrom("lobby_accept_failures_total",
                  "Connections left unaccepted on the players' port, mostly for want of "
                  "descriptors.",
                  [this, count] { return count(listener_.failures()); });
    r.gauge("lobby_build_info", "The server's version, as a label; always 1.", "version",
            LOBBY_VERSION, [] { return 1.0; });
    registerProcessFigures(r);
}

StatusView LobbyServer::statusView() {
    const GameRooms::Overview o = sessions_.rooms().overview();
    StatusView v;
    v.serverName = options_.name;
    v.online = o.online;
    v.openRooms = o.openRooms;
    v.draining = sessions_.draining();
    const auto away =
        relays_ ? relays_->roundTrips() : std::map<SessionId, std::chrono::microseconds>{};
    for (const auto& g : o.running) {
        StatusView::Game game{g.id, g.name, {}};
        for (const auto& [id, name] : g.players) {
            std::chrono::microseconds rtt{0};
            if (const auto c = find(id)) {
                rtt = c->roundTrip();
            } else if (const auto a = away.find(id); a != away.end()) {
                rtt = a->second;
            }
            game.players.push_back(
                {name, rtt.count() > 0
                           ? std::optional<double>(static_cast<double>(rtt.count()) / 1000)
                           : std::nullopt});
        }
        v.running.push_back(std::move(game));
    }
    return v;
}

std::uint16_t LobbyServer::port() const {
    return listener_.endpoint().port();
}

// Out of descriptors the listener fails every tenth of a second: logged once a minute.
void LobbyServer::acceptFailed(const asio::error_code& error) {
    ++acceptFailuresUnlogged_;
    const auto now = std::chrono::steady_clock::now();
    if (acceptLogged_ == std::chrono::steady_clock::time_point{} ||
        now - acceptLogged_ >= kAcceptLogEvery) {
        logLine(LogPriority::error, "accept: " + error.message() + " (" +
                                        std::to_string(acceptFailuresUnlogged_) +
                                        " time(s) since the last such line)");
        acceptLogged_ = now;
        acceptFailuresUnlogged_ = 0;
    }
}

// A refusal costs its maker no more than a connect: one share of the log for all of them keeps
// a flood of connects from filling it.
void LobbyServer::refused(const std::string& line) {
    const LogBudget::Verdict v = refusalLog_.take("refusals", LogBudget::Clock::now());
    if (!v.log) {
        ++sessions_.guardCounts().logLinesDropped;
        return;
    }
    if (v.leftOut > 0) {
        logLine(LogPriority::warning,
                std::to_string(v.leftOut) + " refused connections left out of the log");
    }
    logLine(LogPriority::warning, line);
}

void LobbyServer::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? "?" : remote.address().to_string();
    if (connections_.size() >= static_cast<std::size_t>(options_.maxConnections)) {
        sessions_.metrics().dropped(DropReason::cap).inc();
        refused("refused a connection from " + address + ": the server is full");
        socket.close(ec);
        return;
    }
    if (bans_.bannedAddress(address, unixNow())) {
        sessions_.metrics().dropped(DropReason::banned).inc();
        refused("refused a connection from " + address + ": banned");
        socket.close(ec);
        return;
    }
    if (perAddress_[address] >= options_.maxConnectionsPerAddress) {
        sessions_.metrics().dropped(DropReason::addressCap).inc();
        refused("refused a connection from " + address + ": too many from there");
        socket.close(ec);
        return;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    keepAlive(socket, options_.keepaliveIdleS);
    userTimeout(socket, options_.userTimeoutS);
    const SessionId id = nextId_++;
    auto c = std::make_shared<Connection>(std::move(socket), id, address, shared_);
    ++perAddress_[address];
    connections_[id] = c;
    c->start();
}

void LobbyServer::forget(SessionId id, const std::string& address) {
    connections_.erase(id);
    if (--perAddress_[address] <= 0) {
        perAddress_.erase(address);
    }
}

std::shared_ptr<Connection> LobbyServer::find(SessionId id) const {
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.lock();
}

void LobbyServer::send(SessionId to, const std::string& message) {
    if (const auto c = find(to)) {
        c->queue(message, "");
    }
}

void LobbyServer::sendLatest(SessionId to, const std::string& message, const std::string& kind) {
    if (const auto c = find(to)) {
        c->queue(message, kind);
    }
}

void LobbyServer::sendShared(SessionId to, const std::shared_ptr<const std::string>& message,
                             const std::string& kind) {
    if (const auto c = find(to)) {
        c->queue(message, kind);
    }
}

void LobbyServer::closeAfterWrites(SessionId id) {
    if (const auto c = find(id)) {
        c->closeAfterWrites();
    }
}

void LobbyServer::wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) {
    if (const auto c = find(id)) {
        c->wakeAt(at, std::move(callback));
    }
}

int LobbyServer::latencyMs(SessionId id) {
    const auto c = find(id);
    return c ? c->latencyMs() : 0;
}

void LobbyServer::sendFrame(SessionId to, const std::string& message,
                            const std::shared_ptr<FrameSent>& sent) {
    if (const auto c = find(to)) {
        c->queue(message, "", sent);
    }
}

Session* LobbyServer::session(SessionId id) {
    const auto c = find(id);
    return c ? &c->session() : nullptr;
}

void LobbyServer::drain(std::chrono::seconds limit, std::function<void()> done) {
    if (sessions_.draining() || stopped_) {
        return;
    }
    sessions_.setDraining(true);
    listener_.close();
    logLine("draining: no new connections, logins or games; " +
            std::to_string(sessions_.runningGames()) + " running game(s), waiting up to " +
            std::to_string(limit.count()) + " s for them to end");
    watchDrain(Clock::now() + limit, std::move(done));
}

void LobbyServer::watchDrain(Clock::time_point deadline, std::function<void()> done) {
    if (sessions_.runningGames() == 0 || Clock::now() >= deadline) {
        logLine(sessions_.runningGames() == 0
                    ? "drained: no game is running"
                    : "drain limit reached with " + std::to_string(sessions_.runningGames()) +
                          " game(s) still running");
        done();
        return;
    }
    drainCheck_.expires_after(std::chrono::milliseconds(100));
    drainCheck_.async_wait([this, deadline, done = std::move(done)](const asio::error_code& e) {
        if (!e && !stopped_) {
            watchDrain(deadline, done);
        }
    });
}

void LobbyServer::reload(const ServerOptions& fresh) {
    const auto changes = optionChanges(options_, fresh);
    for (const OptionChange& c : changes) {
        logLine(changeLine(c));
    }
    for (const std::string& line : overrideLines(options_, fresh)) {
        logLine(line);
    }
    options_ = reloadable(options_, fresh);
    sessions_.setServerList(serverListMessage(options_));
    sessions_.setStallLimit(std::chrono::milliseconds(options_.stallMs));
    sessions_.setAccountsPerAddressHour(options_.accountsPerAddressHour);
    sessions_.setChangeLimit(options_.changesPerS);
    sessions_.setLobbyUpdateInterval(std::chrono::milliseconds(options_.lobbyUpdateMs));
    if (!stopped_) {
        stalls_.start();
    }
    if (relays_) {
        relays_->reload(options_);
    }
    // Logged once the bans have been read again, on a worker.
    banRefresh_.now([this, changed = changes.size()](const std::string&) {
        logLine("reloaded: " + std::to_string(changed) + " option(s) changed, " +
                std::to_string(bans_.all(unixNow()).size()) + " ban(s) in force");
    });
}

void LobbyServer::loadBans() {
    try {
        bans_.replace(banStore_->bans(unixNow()));
    } catch (const StoreError& e) {
        logLine(LogPriority::error, std::string("bans: ") + e.what());
    }
}

std::vector<Moderation::Client> LobbyServer::clients() const {
    std::vector<Moderation::Client> out;
    for (const auto& [id, weak] : connections_) {
        const auto c = weak.lock();
        const auto away = away_.find(id);
        if (c || away != away_.end()) {
            const Session& s = c ? c->session() : away->second;
            out.push_back({id, s.address, s.phase == Session::Phase::loggedIn ? s.name : ""});
        }
    }
    return out;
}

void LobbyServer::probe(SessionId id, std::function<void(bool)> answer) {
    const auto c = find(id);
    if (!c) {
        // A logged-in session without a connection here is away on a relay thread, in a game
        // that its link's own timeouts watch.
        answer(true);
        return;
    }
    LinkProbe::start(listener_.executor(), c, options_.keepaliveIdleS, std::move(answer));
}

void LobbyServer::drop(SessionId id, const std::string& why) {
    if (const auto c = find(id)) {
        c->kick(why);
    }
}

} // namespace server

namespace server {

bool LobbyServer::full() const {
    return relays_ && relays_->full();
}

bool LobbyServer::inGame(SessionId id) const {
    return sessions_.inGame(id);
}

std::optional<std::string> LobbyServer::received(Session& s,
                                                 const std::vector<ClientMessage>& messages) {
    return sessions_.received(s, messages);
}

std::optional<std::chrono::steady_clock::time_point>
LobbyServer::heldUntil(const Session& s) const {
    return sessions_.heldUntil(s);
}

std::optional<std::string> LobbyServer::resumeHeld(Session& s) {
    return sessions_.resumeHeld(s);
}

void LobbyServer::disconnected(Session& s) {
    sessions_.disconnected(s);
}

void LobbyServer::handOver(SessionId id, std::function<void(std::optional<ConnectionState>)> done) {
    const auto c = find(id);
    if (!c) {
        done(std::nullopt);
        return;
    }
    c->handOver([this, id, done = std::move(done)](ConnectionState state) {
        // Away: still counted, no longer reached from here.
        if (const auto it = connections_.find(id); it != connections_.end()) {
            it->second.reset();
        }
        away_.insert_or_assign(id, state.session);
        done(std::move(state));
    });
}

void LobbyServer::returned(ConnectionState state) {
    if (stopped_) {
        return;
    }
    const SessionId id = state.session.id;
    away_.erase(id);
    auto c = std::make_shared<Connection>(std::move(state), loop_.get_executor(), shared_);
    connections_[id] = c;
    // What it sent after leaving is handled next.
    sessions_.returnedFromGame(c->session());
    c->resume();
}

void LobbyServer::kick(SessionId id, const std::string& why) {
    if (const auto c = find(id)) {
        c->kick(why);
    } else if (relays_ && connections_.count(id) != 0) {
        relays_->kick(id, why); // away in a running game
    }
}

void LobbyServer::dropped(const Session& s) {
    if (stopped_) {
        return;
    }
    away_.erase(s.id);
    forget(s.id, s.address);
    Session ended = s;
    sessions_.disconnected(ended);
}

} // namespace server
