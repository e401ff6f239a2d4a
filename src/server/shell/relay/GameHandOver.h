// The main loop's side of the relay threads: a player's connection leaves for its running game,
// comes back out of it, or drops there, and a moderator's kick reaches it wherever it is. The
// threads' news is handled on the main loop, in the order they posted it.
#pragma once

#include "logic/sessions/ClientProtocol.h"
#include "shell/net/Connection.h"
#include "shell/relay/RelayThreads.h"
#include "shell/sessions/ConnectionTable.h"

#include <asio.hpp>

#include <functional>
#include <optional>

namespace server {

class GameHandOver {
public:
    GameHandOver(asio::io_context& loop, ConnectionTable& table, ClientProtocol& sessions,
                 Connection::Shared& shared);

    // For the relay threads, counting into metrics.
    RelayThreads::Hooks hooks(ServerMetrics& metrics);
    // The threads there are, once made; none with --relay-threads 0.
    void setRelays(RelayThreads* relays) { relays_ = relays; }
    void kick(SessionId id, const std::string& why);
    // From now on what the threads post is dropped: the server is stopping.
    void stop() { stopped_ = true; }

private:
    void take(SessionId id, std::function<void(std::optional<ConnectionState>)> done);
    void returned(ConnectionState state);
    void dropped(const Session& s);

    asio::io_context& loop_;
    ConnectionTable& table_;
    ClientProtocol& sessions_;
    Connection::Shared& shared_;
    RelayThreads* relays_ = nullptr;
    bool stopped_ = false;
};

} // namespace server
