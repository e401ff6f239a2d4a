// A main-loop connection's messages go to the session logic.
#pragma once

#include "logic/sessions/ClientProtocol.h"
#include "shell/net/ConnectionHandler.h"

namespace server {

// Passes each call of a connection straight to the ClientProtocol it was given and hands the
// result back unchanged. It keeps no state of its own, so one handler can serve many connections.
class ClientProtocolHandler : public ConnectionHandler {
public:
    explicit ClientProtocolHandler(ClientProtocol& sessions) : sessions_(sessions) {}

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
    // Held by reference, not owned: it must outlive this handler.
    ClientProtocol& sessions_;
};

} // namespace server
