// What a moderator's command does: lists players and games, kicks, bans and lifts bans. Bans
// go to the store and to the list the logins and connections are checked against; a ban also
// closes the connections it covers. The store is asked on a worker, never on the loop. Every
// command leaves an audit line in the log.
#pragma once

#include "logic/moderation/AdminCommand.h"
#include "logic/moderation/BanList.h"
#include "logic/moderation/BanStore.h"
#include "logic/sessions/ClientProtocol.h"
#include "logic/sessions/Workers.h"

#include <functional>
#include <string>
#include <vector>

namespace server {

class Moderation {
public:
    struct Client {
        SessionId id = 0;
        std::string address;
        std::string name; // empty until logged in
    };
    struct Hooks {
        std::function<std::vector<Client>()> clients;
        // Closes the connection, and the logic hears of it as of a client leaving.
        std::function<void(SessionId, const std::string& why)> kick;
        std::function<void(const std::string&)> log;
    };

    using Reply = std::function<void(const std::string&)>;

    Moderation(ClientProtocol& sessions, BanList& bans, BanStore& store, Workers& workers,
               Hooks hooks);

    // reply hears, on the loop, the answer to the moderator: "ok" or "error: ..." and then
    // lines of detail; at once unless the store is asked. uid: whose command it is, for the
    // audit line.
    void run(const AdminCommand& command, unsigned uid, Reply reply);
    // Closes every connection a ban in force covers (after the list was read again); how many.
    int closeBanned();

private:
    std::string list() const;
    std::string kick(const std::string& name);
    void ban(const AdminCommand& c, Reply reply);
    void unban(Ban::Kind kind, const std::string& key, Reply reply);
    // Closes the connections the ban covers; how many.
    int enforce(const Ban& ban);

    ClientProtocol& sessions_;
    BanList& bans_;
    BanStore& store_;
    Workers& workers_;
    Hooks hooks_;
};

} // namespace server
