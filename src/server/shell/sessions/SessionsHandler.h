// A main-loop connection's messages go to the session logic.
#pragma once

#include "logic/sessions/Sessions.h"
#include "shell/net/ConnectionHandler.h"

namespace server {

// Forwards a connection's messages, hold times and closing to the Sessions object, and returns its
// answers as they come. Nothing is stored or checked on the way, so what the calls mean is decided
// there alone.
class SessionsHandler : public ConnectionHandler {
public:
    explicit SessionsHandler(Sessions& sessions) : sessions_(sessions) {}

    bool inGame(SessionId id) const override { return sessions_.inGame(id); }
    std::optional<std::string> received(Session& s,
                                        const std::vector<ClientMessage>& messages) override {
        return sessions_.received(s, messages);
    }
    std::optional<std::chrono::steady_clock::time_point>
    heldUntil(const Session& s) const override {
        return sessions_.heldUntil(s);
    }
    std::optional<std::string> resumeHeld(Session& s) override { return sessions_.resumeHeld(s); }
    void disconnected(Session& s) override { sessions_.disconnected(s); }

private:
    // A reference only, so the Sessions object has to live longer than this.
    Sessions& sessions_;
};

} // namespace server
