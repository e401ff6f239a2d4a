// Where the server's logic sends its messages: each message goes to one connection in a write
// of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace server {

using SessionId = std::uint64_t;
class FrameSent;

class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void send(SessionId to, const std::string& message) = 0;
    // A message of which only the newest matters (a lobby list, a room's roster): one of the
    // same kind still waiting for that connection is replaced by it, in its place, so that a
    // slow reader gets the current state and not a growing backlog of old ones.
    virtual void sendLatest(SessionId to, const std::string& message, const std::string& kind) {
        (void)kind;
        send(to, message);
    }
    // A running game's packet, the same bytes for each of its players: it holds its frame's
    // relay clock until it has been written.
    virtual void sendFrame(SessionId to, const std::shared_ptr<const std::string>& packet,
                           const std::shared_ptr<FrameSent>& sent) {
        (void)sent;
        send(to, *packet);
    }
    // sendLatest of bytes shared by many connections, kept as they are until the last has
    // written them.
    virtual void sendShared(SessionId to, const std::shared_ptr<const std::string>& message,
                            const std::string& kind) {
        sendLatest(to, *message, kind);
    }
};

} // namespace server
