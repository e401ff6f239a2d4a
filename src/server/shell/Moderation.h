// What a moderator's command does: lists players and games, kicks, bans and lifts bans. Bans
// go to the store and to the list the logins and connections are checked against; a ban also
// closes the connections it covers. Every command leaves an audit line in the log.
#pragma once

#include "AdminCommand.h"
#include "BanList.h"
#include "BanStore.h"
#include "Sessions.h"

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

    Moderation(Sessions& sessions, BanList& bans, BanStore& store, Hooks hooks);

    // The reply to the moderator: "ok" or "error: ..." and then lines of detail. uid: whose
    // command it is, for the audit line.
    std::string run(const AdminCommand& command, unsigned uid);

private:
    std::string list() const;
    std::string kick(const std::string& name);
    std::string ban(const AdminCommand& c);
    std::string unban(Ban::Kind kind, const std::string& key);
    // Closes the connections the ban covers; how many.
    int enforce(const Ban& ban);

    Sessions& sessions_;
    BanList& bans_;
    BanStore& store_;
    Hooks hooks_;
};

} // namespace server
