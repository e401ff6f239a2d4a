// What the session logic asks of the connections beyond sending: closing, a wake-up tied to one
// connection, its measured round trip and its session. Everything here is called on the event
// loop.
#pragma once

#include "logic/sessions/Session.h"
#include "logic/wire/Outbox.h"

#include <chrono>
#include <functional>
#include <string>

namespace server {

class ClientLinks : public Outbox {
public:
    using Clock = std::chrono::steady_clock;

    // The connection closes once everything queued for it has been written.
    virtual void closeAfterWrites(SessionId id) = 0;
    // Calls back on the loop at that time, unless the connection has gone by then. One wake-up
    // per connection at a time.
    virtual void wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) = 0;
    // Milliseconds, 0 when unknown.
    virtual int latencyMs(SessionId id) = 0;
    // The session of a connection still there, or null.
    virtual Session* session(SessionId id) = 0;
    // Finds out whether the peer still answers on the link: calls back on the loop, false
    // when it acknowledged nothing within a few seconds or the connection has gone.
    virtual void probe(SessionId id, std::function<void(bool alive)> answer) {
        (void)id;
        answer(true);
    }
    // Closes the connection at once, logging why; the logic hears of it as of any close,
    // before this returns.
    virtual void drop(SessionId id, const std::string& why) {
        (void)why;
        closeAfterWrites(id);
    }
};

} // namespace server
