// What each client's messages do, from the version check through login or account creation to
// the rooms, for every connection by its id. Free of sockets: it answers through Connections,
// keeps accounts in an AccountStore and hashes passwords on Workers. Everything but the work
// handed to the workers runs on the event loop.
#pragma once

#include "AccountStore.h"
#include "ClientMessage.h"
#include "Connections.h"
#include "GameRooms.h"
#include "LoginThrottle.h"
#include "PasswordHasher.h"
#include "Workers.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace server {

class Sessions {
public:
    using Log = std::function<void(const std::string&)>;

    // serverList: the server list message as sent.
    Sessions(Connections& connections, AccountStore& accounts, const PasswordHasher& hasher,
             Workers& workers, std::string serverList, Log log);

    void connected(SessionId id, const std::string& address);
    // The messages of one read, in order. Returns why the connection must close at once
    // (empty: without a word in the log), or nothing while it goes on. A session that has
    // ended takes no more.
    std::optional<std::string> received(SessionId id, const std::vector<ClientMessage>& messages);
    // The connection has gone, whoever closed it.
    void disconnected(SessionId id);

    bool inGame(SessionId id) const { return rooms_.inGame(id); }
    // True until the version check has been passed.
    bool awaitsVersionCheck(SessionId id) const;

private:
    enum class Phase { greeting, greeted, loggedIn };
    struct Session {
        std::string address;
        Phase phase = Phase::greeting;
        std::string name;                // once logged in
        bool credentialsPending = false; // one login or account request at a time
    };

    std::optional<std::string> handle(SessionId id, Session& s, const ClientMessage& m);
    void greet(SessionId id, Session& s, const ClientMessage& m);
    void login(SessionId id, Session& s, const ClientMessage& m);
    void checkLogin(SessionId id, const std::string& name, const std::string& password);
    void loginChecked(SessionId id, const std::string& name, bool ok);
    void createAccount(SessionId id, Session& s, const ClientMessage& m);
    Session* find(SessionId id);

    Connections& connections_;
    AccountStore& accounts_;
    const PasswordHasher& hasher_;
    Workers& workers_;
    std::string serverList_;
    Log log_;
    // What an unknown name's attempt is checked against, so that it costs one check as a wrong
    // password does.
    std::string unknownNameHash_;
    LoginThrottle throttle_;
    GameRooms rooms_;
    std::map<SessionId, Session> sessions_;
    std::set<std::string> loggedIn_; // folded names
};

} // namespace server
