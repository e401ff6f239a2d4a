// The lobby server on one event-loop thread: accepts clients, cuts their bytes into messages,
// answers the version check and the server list, runs accounts and logins (hashing on a
// worker, the result posted back to the loop), and hands everything after login to the rooms.
// Messages to one client go out one write at a time, paced.
#pragma once

#include "AccountStore.h"
#include "GameRooms.h"
#include "LoginThrottle.h"
#include "MessageReader.h"
#include "Outbox.h"
#include "PasswordHasher.h"
#include "ServerOptions.h"

#include <asio.hpp>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace server {

class LobbyServer : public Outbox {
public:
    LobbyServer(asio::io_context& loop, ServerOptions options);
    ~LobbyServer() override;

    // Binds and listens; throws std::system_error when the address cannot be had.
    void start();
    void stop();
    std::uint16_t port() const;

    void send(SessionId to, const std::string& message) override;
    void sendLatest(SessionId to, const std::string& message, const std::string& kind) override;

private:
    struct Session;
    using SessionPtr = std::shared_ptr<Session>;

    void accept();
    void read(const SessionPtr& s);
    void handle(const SessionPtr& s, const ClientMessage& m);
    void greet(const SessionPtr& s, const ClientMessage& m);
    void login(const SessionPtr& s, const ClientMessage& m);
    void checkLogin(const SessionPtr& s, const std::string& name, const std::string& password);
    void createAccount(const SessionPtr& s, const ClientMessage& m);
    void watchIncomplete(const SessionPtr& s, bool completedSome);
    void writeNext(const SessionPtr& s);
    void queue(SessionId to, const std::string& message, const std::string& kind);
    void drop(const SessionPtr& s, const std::string& why);
    int latencyMs(SessionId id) const;
    void log(const std::string& line) const;

    asio::io_context& loop_;
    ServerOptions options_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    AccountStore accounts_;
    PasswordHasher hasher_;
    // What an unknown name's attempt is checked against, so that it costs one check as a wrong
    // password does.
    std::string unknownNameHash_;
    // Hashing runs here, never on the loop.
    asio::thread_pool workers_{2};
    LoginThrottle throttle_;
    GameRooms rooms_;
    std::map<SessionId, SessionPtr> sessions_;
    std::map<std::string, int> perAddress_;
    std::set<std::string> loggedIn_; // lower-case names
    SessionId nextId_ = 1;
    bool stopped_ = false;
};

// A name or password the client itself would send: at most 15 letters and digits.
bool validCredential(const std::string& text);

} // namespace server
