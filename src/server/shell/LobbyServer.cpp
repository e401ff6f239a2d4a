/*
 * Accepts clients, applies the connection limits and ties each socket to the session logic through
 * a Connection. start() opens the listener, and each accept that succeeds passes its socket to
 * admit() and asks for the next. The logic reaches clients by id through find(), so a call for a
 * client already gone does nothing. When a Connection ends, the callback in shared_ leads to
 * forget(), which frees its place in both counts. stopped_ keeps timer handlers that are already
 * queued from starting new work after stop().
 */
#include "LobbyServer.h"

#include "KeepAlive.h"
#include "ServerLog.h"

#include <algorithm>

namespace server {

namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr std::size_t kHashingThreads = 2;

} // namespace

// sessions_ is given accounts_, hasher_ and workers_, so these must stay declared before it in the
// class: members are initialised in that order and destroyed in reverse.
LobbyServer::LobbyServer(asio::io_context& loop, ServerOptions options)
    : options_(std::move(options)), acceptor_(loop), acceptRetry_(loop), stallCheck_(loop),
      accounts_(options_.database.empty() ? defaultDatabasePath() : options_.database),
      hasher_(options_.hashCost), workers_(loop, kHashingThreads),
      sessions_(*this, accounts_, hasher_, workers_, serverListMessage(options_),
                [](const std::string& line) { logLine(line); }),
      shared_{options_, sessions_, [this](const Connection& gone) { forget(gone); }} {}

LobbyServer::~LobbyServer() {
    stop();
    // The work under way uses the hasher and the logic: done before either goes.
    workers_.join();
}

void LobbyServer::start() {
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options_.address), options_.port);
    acceptor_.open(at.protocol());
    // Must be set before bind: it lets a restarted server take the port while old connections on
    // it are still in TIME_WAIT.
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    // port() asks the socket and not the options, so the log shows the port the system picked when
    // the option is 0.
    logLine("listening on " + options_.address + ":" + std::to_string(port()));
    accept();
    // A stallMs of 0 or less leaves the stall check off altogether.
    if (options_.stallMs > 0) {
        sessions_.setStallLimit(std::chrono::milliseconds(options_.stallMs));
        watchStalls();
    }
}

// A tenth of the limit late at most, and no busier than a hundred times a second.
void LobbyServer::watchStalls() {
    // A limit of 500 ms is checked every 50 ms; 50 is raised from 5 to 10, and 5000 is lowered
    // from 500 to 100.
    const auto every = std::chrono::milliseconds(std::clamp(options_.stallMs / 10, 10, 100));
    stallCheck_.expires_after(every);
    stallCheck_.async_wait([this](const asio::error_code& e) {
        // Cancelling a timer does not recall a handler already queued with success, so stopped_ is
        // tested as well as the error.
        if (!e && !stopped_) {
            sessions_.checkStalls();
            watchStalls();
        }
    });
}

// May be called more than once: the destructor calls it again after an explicit stop.
void LobbyServer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    stallCheck_.cancel();
    for (auto& [id, weak] : connections_) {
        if (const auto c = weak.lock()) {
            c->shutdown();
        }
    }
    // A forget() that comes later for one of these connections erases by id, which does nothing
    // when the entry is gone.
    connections_.clear();
}

std::uint16_t LobbyServer::port() const {
    asio::error_code ignored;
    return acceptor_.local_endpoint(ignored).port();
}

void LobbyServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (!error) {
            admit(std::move(socket));
            accept();
            return;
        }
        // Closing the acceptor in stop() completes the pending accept with operation_aborted,
        // which ends the chain of accepts here without a log line or a retry.
        if (error != asio::error::operation_aborted && !stopped_) {
            // Out of descriptors the pending connection stays pending: trying again at once
            // would spin the loop, so wait a little.
            logLine("accept: " + error.message());
            acceptRetry_.expires_after(kAcceptRetry);
            acceptRetry_.async_wait([this](const asio::error_code& e) {
                if (!e && !stopped_) {
                    accept();
                }
            });
        }
    });
}

void LobbyServer::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // The peer may have gone already, and then its address cannot be read. Such connections share
    // the one count kept under "?".
    const std::string address = ec ? "?" : remote.address().to_string();
    if (connections_.size() >= static_cast<std::size_t>(options_.maxConnections)) {
        logLine("refused a connection from " + address + ": the server is full");
        socket.close(ec);
        return;
    }
    // The count is of connections already admitted: with a limit of 4, the fifth from one address
    // is refused.
    if (perAddress_[address] >= options_.maxConnectionsPerAddress) {
        logLine("refused a connection from " + address + ": too many from there");
        socket.close(ec);
        return;
    }
    // Turns off Nagle's algorithm, which could hold a small message back until the one before is
    // acknowledged.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    keepAlive(socket, options_.keepaliveIdleS);
    userTimeout(socket, options_.userTimeoutS);
    // Ids only grow and are not given out again, so an old id held by the logic cannot reach a
    // newer client.
    const SessionId id = nextId_++;
    auto c = std::make_shared<Connection>(std::move(socket), id, address, shared_);
    ++perAddress_[address];
    // Entered before start(), so that a message sent to this id while it runs finds the
    // connection.
    connections_[id] = c;
    c->start();
}

void LobbyServer::forget(const Connection& c) {
    connections_.erase(c.id());
    // Pairs with the increment in admit() and must run once for each admitted connection. The
    // entry goes at zero, or the map would keep one for every address ever seen.
    if (--perAddress_[c.address()] <= 0) {
        perAddress_.erase(c.address());
    }
}

std::shared_ptr<Connection> LobbyServer::find(SessionId id) const {
    const auto it = connections_.find(id);
    // Null both for an unknown id and for a connection already destroyed whose entry remains, so
    // each caller tests the result.
    return it == connections_.end() ? nullptr : it->second.lock();
}

void LobbyServer::send(SessionId to, const std::string& message) {
    if (const auto c = find(to)) {
        // The empty kind marks a message that is to be delivered in its own right, unlike those of
        // sendLatest, where a newer one may take a waiting one's place.
        c->queue(message, "");
    }
}

void LobbyServer::sendLatest(SessionId to, const std::string& message, const std::string& kind) {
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

// The pointer does not keep the Connection alive: use it at once and do not store it.
Session* LobbyServer::session(SessionId id) {
    const auto c = find(id);
    return c ? &c->session() : nullptr;
}

} // namespace server
