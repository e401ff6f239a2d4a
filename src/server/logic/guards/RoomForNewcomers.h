// Whom a full server lets go to take a newcomer: a connection that has not logged in, from the
// address holding the most of those, the oldest of them. Idle connections cannot then lock
// players out, and one address, or a few, cannot make room at a player's expense.
#pragma once

#include "logic/sessions/Session.h"

#include <optional>
#include <string>
#include <vector>

namespace server {

struct NotLoggedIn {
    SessionId id; // ids grow with time: the lowest is the oldest
    std::string address;
};

// The connection to let go, or nothing when every connection has logged in.
std::optional<SessionId> roomForNewcomer(const std::vector<NotLoggedIn>& waiting);

} // namespace server
