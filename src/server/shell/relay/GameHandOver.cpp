/*
 * Moves a connection's state between the main loop and the relay threads. Leaving takes the state
 * out of its Connection and marks the player as away; returning builds a new Connection around it.
 * What the threads report is posted to the loop, where the table and sessions are changed.
 */
#include "shell/relay/GameHandOver.h"

#include "shell/ops/ServerLog.h"

namespace server {

GameHandOver::GameHandOver(asio::io_context& loop, ConnectionTable& table, ClientProtocol& sessions,
                           Connection::Shared& shared)
    : loop_(loop), table_(table), sessions_(sessions), shared_(shared) {}

RelayThreads::Hooks GameHandOver::hooks(ServerMetrics& metrics) {
    RelayThreads::Hooks hooks;
    // Runs directly in its caller, without a post, so it belongs on the main loop.
    hooks.take = [this](SessionId id, auto done) { take(id, std::move(done)); };
    hooks.shard.returned = [this](ConnectionState state) {
        asio::post(loop_,
                   [this, state = std::move(state)]() mutable { returned(std::move(state)); });
    };
    hooks.shard.dropped = [this](Session s) {
        asio::post(loop_, [this, s = std::move(s)] { dropped(s); });
    };
    hooks.shard.metrics = &metrics;
    hooks.shard.log = [this](const std::string& line) {
        asio::post(loop_, [line] { logLine(line); });
    };
    return hooks;
}

void GameHandOver::take(SessionId id, std::function<void(std::optional<ConnectionState>)> done) {
    const auto c = table_.find(id);
    if (!c) {
        done(std::nullopt);
        return;
    }
    c->handOver([this, id, done = std::move(done)](ConnectionState state) {
        // Must come before done, which moves the state away.
        table_.away(id, state.session);
        done(std::move(state));
    });
}

void GameHandOver::returned(ConnectionState state) {
    if (stopped_) {
        return;
    }
    auto c = std::make_shared<Connection>(std::move(state), loop_.get_executor(), shared_);
    // The table and the sessions know the player again before resume lets further input in.
    table_.back(c);
    sessions_.returnedFromGame(c->session());
    // What it sent after leaving is handled next.
    c->resume();
}

void GameHandOver::dropped(const Session& s) {
    if (stopped_) {
        return;
    }
    table_.droppedAway(s.id, s.address);
    Session ended = s;
    sessions_.disconnected(ended);
}

void GameHandOver::kick(SessionId id, const std::string& why) {
    if (const auto c = table_.find(id)) {
        // Still on this loop; otherwise the relay threads are asked.
        c->kick(why);
    } else if (relays_ != nullptr && table_.holds(id)) {
        relays_->kick(id, why); // away in a running game
    }
}

} // namespace server
