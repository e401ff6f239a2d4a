// What a connection hands its messages to: the session logic on the main loop, or a relay
// thread's running games. Called only on the loop the connection runs on.
#pragma once

#include "logic/sessions/Session.h"
#include "logic/wire/ClientMessage.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace server {

class ConnectionHandler {
public:
    virtual ~ConnectionHandler() = default;
    // The player's game is running: the reader cuts relay units.
    virtual bool inGame(SessionId id) const = 0;
    // The messages of one read, in order; why the connection must close, or nothing.
    virtual std::optional<std::string> received(Session& s,
                                                const std::vector<ClientMessage>& messages) = 0;
    // While messages of the session wait their turn (the connection reads no more meanwhile):
    // when to hand them on with resumeHeld(). Nothing while none wait.
    virtual std::optional<std::chrono::steady_clock::time_point> heldUntil(const Session&) const {
        return std::nullopt;
    }
    virtual std::optional<std::string> resumeHeld(Session&) { return std::nullopt; }
    // The connection has closed of itself.
    virtual void disconnected(Session& s) = 0;
};

} // namespace server
