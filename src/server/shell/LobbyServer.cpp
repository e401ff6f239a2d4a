#include "LobbyServer.h"

#include "KeepAlive.h"
#include "MessageCatalogue.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>

namespace server {

namespace {

constexpr std::size_t kReadSize = 4096;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

bool validCredential(const std::string& text) {
    return messages::validCredential(text);
}

struct LobbyServer::Session {
    explicit Session(asio::ip::tcp::socket s, asio::io_context& loop)
        : socket(std::move(s)), paceTimer(loop), loginTimer(loop), incompleteTimer(loop) {}

    enum class Phase { greeting, greeted, loggedIn };

    SessionId id = 0;
    asio::ip::tcp::socket socket;
    std::string address;
    Phase phase = Phase::greeting;
    std::string name; // once logged in
    MessageReader reader;
    std::array<char, kReadSize> incoming{};
    struct Outgoing {
        std::string bytes;
        std::string kind; // empty: every copy counts
    };
    std::deque<Outgoing> outgoing;
    std::size_t queuedBytes = 0;
    bool overflowed = false; // dropped once the loop is back from whatever sent
    bool writing = false;
    bool closeAfterWrites = false;
    bool closed = false;
    bool credentialsPending = false; // one login or account request at a time
    asio::steady_timer paceTimer;
    asio::steady_timer loginTimer;
    // Since when the connection owes the rest of a message (or, from the start, its version
    // check); empty while it owes nothing.
    std::optional<asio::steady_timer::time_point> incompleteSince;
    asio::steady_timer incompleteTimer;
};

LobbyServer::LobbyServer(asio::io_context& loop, ServerOptions options)
    : loop_(loop), options_(std::move(options)), acceptor_(loop), acceptRetry_(loop),
      accounts_(options_.database.empty() ? defaultDatabasePath() : options_.database),
      hasher_(options_.hashCost), unknownNameHash_(hasher_.hash("no account has this")),
      rooms_(*this, [this](SessionId id) { return latencyMs(id); }) {
    rooms_.log = [this](const std::string& line) { log(line); };
}

LobbyServer::~LobbyServer() {
    stop();
    workers_.join();
}

void LobbyServer::log(const std::string& line) const {
    std::cerr << "lobby-server: " << line << std::endl;
}

void LobbyServer::start() {
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options_.address), options_.port);
    acceptor_.open(at.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    log("listening on " + options_.address + ":" + std::to_string(port()));
    accept();
}

void LobbyServer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    for (auto& [id, s] : sessions_) {
        s->closed = true;
        s->socket.close(ignored);
        s->paceTimer.cancel();
        s->loginTimer.cancel();
        s->incompleteTimer.cancel();
    }
    sessions_.clear();
}

std::uint16_t LobbyServer::port() const {
    asio::error_code ignored;
    return acceptor_.local_endpoint(ignored).port();
}

int LobbyServer::latencyMs(SessionId id) const {
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        return 0;
    }
    tcp_info info{};
    socklen_t len = sizeof info;
    auto& socket = const_cast<asio::ip::tcp::socket&>(it->second->socket);
    if (::getsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) {
        return 0;
    }
    return static_cast<int>(info.tcpi_rtt / 1000);
}

void LobbyServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (error) {
            if (error != asio::error::operation_aborted && !stopped_) {
                // Out of descriptors the pending connection stays pending: trying again at
                // once would spin the loop, so wait a little.
                log("accept: " + error.message());
                acceptRetry_.expires_after(kAcceptRetry);
                acceptRetry_.async_wait([this](const asio::error_code& e) {
                    if (!e && !stopped_) {
                        accept();
                    }
                });
            }
            return;
        }
        asio::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        const std::string address = ec ? "?" : remote.address().to_string();
        if (sessions_.size() >= static_cast<std::size_t>(options_.maxConnections)) {
            log("refused a connection from " + address + ": the server is full");
            socket.close(ec);
            accept();
            return;
        }
        if (perAddress_[address] >= options_.maxConnectionsPerAddress) {
            log("refused a connection from " + address + ": too many from there");
            socket.close(ec);
            accept();
            return;
        }
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        keepAlive(socket, options_.keepaliveIdleS);
        auto s = std::make_shared<Session>(std::move(socket), loop_);
        s->id = nextId_++;
        s->address = address;
        ++perAddress_[address];
        sessions_[s->id] = s;
        watchIncomplete(s, true);
        read(s);
        accept();
    });
}

void LobbyServer::read(const SessionPtr& s) {
    s->socket.async_read_some(
        asio::buffer(s->incoming), [this, s](const asio::error_code& error, std::size_t n) {
            if (s->closed) {
                return;
            }
            if (error) {
                drop(s, error == asio::error::eof ? "" : error.message());
                return;
            }
            const std::vector<ClientMessage> got =
                s->reader.feed(std::string_view(s->incoming.data(), n), rooms_.inGame(s->id));
            for (const ClientMessage& m : got) {
                handle(s, m);
                if (s->closed) {
                    return;
                }
            }
            watchIncomplete(s, !got.empty());
            read(s);
        });
}

// Real clients write each message in one send, so a message that stays incomplete, or a version
// check that does not come, is a peer holding a connection for nothing. A client that owes
// nothing is never timed out: players sit in menus.
void LobbyServer::watchIncomplete(const SessionPtr& s, bool completedSome) {
    const bool owes = s->phase == Session::Phase::greeting || s->reader.pending() > 0;
    if (!owes) {
        s->incompleteSince.reset();
        s->incompleteTimer.cancel();
        return;
    }
    if (s->incompleteSince && !completedSome) {
        return; // the same message, still on its clock
    }
    s->incompleteSince = asio::steady_timer::clock_type::now();
    s->incompleteTimer.expires_at(*s->incompleteSince +
                                  std::chrono::milliseconds(options_.incompleteTimeoutMs));
    s->incompleteTimer.async_wait([this, s](const asio::error_code& e) {
        // A wait that had already expired when it was cancelled still comes here.
        const auto due = [&] {
            return s->incompleteSince &&
                   asio::steady_timer::clock_type::now() >=
                       *s->incompleteSince +
                           std::chrono::milliseconds(options_.incompleteTimeoutMs);
        };
        if (!e && !s->closed && due()) {
            drop(s, s->phase == Session::Phase::greeting ? "no version check in time"
                                                         : "a message left incomplete");
        }
    });
}

void LobbyServer::drop(const SessionPtr& s, const std::string& why) {
    if (s->closed) {
        return;
    }
    s->closed = true;
    if (!why.empty()) {
        log("connection " + std::to_string(s->id) + " from " + s->address + " dropped: " + why);
    }
    asio::error_code ignored;
    s->socket.close(ignored);
    s->paceTimer.cancel();
    s->loginTimer.cancel();
    s->incompleteTimer.cancel();
    if (s->phase == Session::Phase::loggedIn) {
        loggedIn_.erase(lower(s->name));
        rooms_.disconnected(s->id);
        log(s->name + " logged out");
    }
    if (--perAddress_[s->address] <= 0) {
        perAddress_.erase(s->address);
    }
    sessions_.erase(s->id);
}

void LobbyServer::send(SessionId to, const std::string& message) {
    queue(to, message, "");
}

void LobbyServer::sendLatest(SessionId to, const std::string& message, const std::string& kind) {
    queue(to, message, kind);
}

void LobbyServer::queue(SessionId to, const std::string& message, const std::string& kind) {
    const auto it = sessions_.find(to);
    if (it == sessions_.end() || it->second->closed || it->second->overflowed) {
        return;
    }
    const SessionPtr& s = it->second;
    if (!kind.empty()) {
        // The front is being written while a write is under way.
        for (auto o = s->outgoing.begin() + (s->writing && !s->outgoing.empty() ? 1 : 0);
             o != s->outgoing.end(); ++o) {
            if (o->kind == kind) {
                s->queuedBytes = s->queuedBytes - o->bytes.size() + message.size();
                o->bytes = message;
                return;
            }
        }
    }
    s->outgoing.push_back({message, kind});
    s->queuedBytes += message.size();
    if (s->queuedBytes > options_.maxQueuedBytes) {
        // Not dropped here: the rooms may be in the middle of a loop over their players.
        s->overflowed = true;
        asio::post(loop_, [this, s] {
            drop(s, "not reading, " + std::to_string(s->queuedBytes) + " bytes queued");
        });
        return;
    }
    if (!s->writing) {
        writeNext(s);
    }
}

void LobbyServer::writeNext(const SessionPtr& s) {
    if (s->closed) {
        return;
    }
    if (s->outgoing.empty()) {
        s->writing = false;
        if (s->closeAfterWrites) {
            drop(s, "");
        }
        return;
    }
    s->writing = true;
    // The buffer lives in the queue's front until the write is done.
    asio::async_write(s->socket, asio::buffer(s->outgoing.front().bytes),
                      [this, s](const asio::error_code& error, std::size_t) {
                          if (s->closed) {
                              return;
                          }
                          if (error) {
                              drop(s, error.message());
                              return;
                          }
                          s->queuedBytes -= s->outgoing.front().bytes.size();
                          s->outgoing.pop_front();
                          if (s->outgoing.empty() || options_.paceMs == 0) {
                              writeNext(s);
                              return;
                          }
                          s->paceTimer.expires_after(std::chrono::milliseconds(options_.paceMs));
                          s->paceTimer.async_wait([this, s](const asio::error_code& e) {
                              if (!e) {
                                  writeNext(s);
                              }
                          });
                      });
}

void LobbyServer::handle(const SessionPtr& s, const ClientMessage& m) {
    using K = ClientMessageKind;
    if (m.kind == K::invalid) {
        drop(s, "protocol error");
        return;
    }
    switch (s->phase) {
    case Session::Phase::greeting:
        if (m.kind != K::hello) {
            drop(s, "protocol error: no version check");
            return;
        }
        greet(s, m);
        return;
    case Session::Phase::greeted:
        switch (m.kind) {
        case K::serverListRequest: send(s->id, serverListMessage(options_)); return;
        case K::loginRequest: login(s, m); return;
        case K::accountRequest: createAccount(s, m); return;
        default: return; // nothing else makes sense before login; harmless, so ignored
        }
    case Session::Phase::loggedIn: break;
    }
    switch (m.kind) {
    case K::createGameRequest: rooms_.createGame(s->id, m.name, m.slots); break;
    case K::lobbyRequest: rooms_.lobbyRequest(s->id); break;
    case K::leaveLobby: rooms_.leaveLobby(s->id); break;
    case K::joinGameRequest: rooms_.join(s->id, m.bytes); break;
    case K::gameConnected: rooms_.gameLink(s->id, true); break;
    case K::gameClosed: rooms_.gameLink(s->id, false); break;
    case K::startGameRequest: rooms_.startGame(s->id); break;
    case K::leaveGame: rooms_.leaveGame(s->id); break;
    case K::relayUp: rooms_.relayUp(s->id, m.bytes); break;
    default: break;
    }
}

void LobbyServer::greet(const SessionPtr& s, const ClientMessage& m) {
    if (m.bytes == messages::currentVersionHello()) {
        s->phase = Session::Phase::greeted;
        send(s->id, messages::okReply());
        return;
    }
    log("connection " + std::to_string(s->id) + " from " + s->address +
        ": refused another version");
    send(s->id, messages::versionRefusal());
    s->closeAfterWrites = true;
}

void LobbyServer::login(const SessionPtr& s, const ClientMessage& m) {
    if (s->credentialsPending) {
        return;
    }
    s->credentialsPending = true;
    // An attempt is looked at no sooner than the throttle allows.
    const auto at = throttle_.allowedAt(m.name, s->address, LoginThrottle::Clock::now());
    s->loginTimer.expires_at(at);
    s->loginTimer.async_wait(
        [this, s, name = m.name, password = m.password](const asio::error_code& e) {
            if (!e && !s->closed) {
                checkLogin(s, name, password);
            }
        });
}

void LobbyServer::checkLogin(const SessionPtr& s, const std::string& name,
                             const std::string& password) {
    std::optional<std::string> stored;
    try {
        stored = validCredential(name) ? accounts_.passwordHash(name) : std::nullopt;
    } catch (const StoreError& e) {
        log(std::string("accounts: ") + e.what());
    }
    asio::post(workers_, [this, s, name, password, stored] {
        // An unknown name costs as much as a wrong password, so that names cannot be probed
        // by the time a refusal takes.
        const bool ok = stored ? hasher_.verify(*stored, password)
                               : (hasher_.verify(unknownNameHash_, password), false);
        asio::post(loop_, [this, s, name, ok] {
            s->credentialsPending = false;
            if (s->closed) {
                return;
            }
            if (ok && loggedIn_.count(lower(name)) == 0) {
                throttle_.succeeded(name, s->address);
                s->phase = Session::Phase::loggedIn;
                s->name = name;
                loggedIn_.insert(lower(name));
                rooms_.loggedIn(s->id, name);
                log(name + " logged in from " + s->address);
                send(s->id, messages::loginReply(true));
                return;
            }
            if (!ok) {
                throttle_.failed(name, s->address, LoginThrottle::Clock::now());
                log("failed login for " + name + " from " + s->address);
            } else {
                log("refused login for " + name + ": already logged in");
            }
            send(s->id, messages::loginReply(false));
        });
    });
}

void LobbyServer::createAccount(const SessionPtr& s, const ClientMessage& m) {
    if (s->credentialsPending) {
        return;
    }
    const auto refuse = [&](const std::string& why) {
        log("account " + m.name + " not created: " + why);
        send(s->id, messages::accountReply(false));
    };
    if (m.name.empty() || !validCredential(m.name) || !validCredential(m.password)) {
        refuse("not a valid name or password");
        return;
    }
    try {
        if (accounts_.passwordHash(m.name)) {
            refuse("the name is taken");
            return;
        }
    } catch (const StoreError& e) {
        refuse(e.what());
        return;
    }
    s->credentialsPending = true;
    asio::post(workers_, [this, s, name = m.name, password = m.password] {
        std::string hash;
        try {
            hash = hasher_.hash(password);
        } catch (const std::exception&) {
        }
        asio::post(loop_, [this, s, name, hash] {
            s->credentialsPending = false;
            bool created = false;
            try {
                created = !hash.empty() && accounts_.create(name, hash);
            } catch (const StoreError& e) {
                log(std::string("accounts: ") + e.what());
            }
            if (created) {
                log("account " + name + " created");
            }
            if (!s->closed) {
                send(s->id, messages::accountReply(created));
            }
        });
    });
}

} // namespace server
