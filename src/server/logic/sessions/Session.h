// One client's standing with the session logic. Its connection keeps it; the logic reaches it
// by id through ClientLinks when work comes back later.
#pragma once

#include "logic/guards/TokenBucket.h"
#include "logic/wire/ClientMessage.h"
#include "logic/wire/Outbox.h"

#include <deque>
#include <string>
#include <utility>

namespace server {

struct Session {
    enum class Phase { greeting, greeted, loggedIn, ended };

    Session(SessionId id, std::string address) : id(id), address(std::move(address)) {}

    SessionId id = 0;
    std::string address;
    Phase phase = Phase::greeting;
    std::string name;                // once logged in
    bool credentialsPending = false; // one login or account request at a time
    // Set at login from the server's limit.
    TokenBucket lobbyChanges;
    TokenBucket readinessChanges;
    // Messages read but not yet handled, from the first lobby change over the budget on: the
    // connection reads no more until they are done.
    std::deque<ClientMessage> held;
};

} // namespace server
