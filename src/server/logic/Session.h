// One client's standing with the session logic. Its connection keeps it; the logic reaches it
// by id through Connections when work comes back later.
#pragma once

#include "Outbox.h"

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
};

} // namespace server
