/*
 * Keeps three maps in step: weak pointers by session id, a count per address, and copies of the
 * sessions that are away. add() and forget() open and close a place, while away() and back() move
 * a session between here and a relay thread without touching the count. What the logic sends goes
 * through find(), so a message to a client gone or away is dropped. Nothing here locks, so calls
 * must not overlap between threads.
 */
#include "shell/sessions/ConnectionTable.h"

#include "shell/net/LinkProbe.h"

namespace server {

ConnectionTable::ConnectionTable(asio::any_io_executor loop, const ServerOptions& options)
    : loop_(std::move(loop)), options_(options) {}

// Call it once per connection: a second call would raise the address's count but still hold one
// place.
void ConnectionTable::add(const std::shared_ptr<Connection>& c) {
    ++perAddress_[c->address()];
    connections_[c->id()] = c;
}

void ConnectionTable::forget(SessionId id, const std::string& address) {
    connections_.erase(id);
    // With two connections the count falls to 1 and stays; with one it reaches 0 and the entry
    // goes, so the map does not grow with addresses no longer connected.
    if (--perAddress_[address] <= 0) {
        perAddress_.erase(address);
    }
}

std::shared_ptr<Connection> ConnectionTable::find(SessionId id) const {
    const auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.lock();
}

int ConnectionTable::fromAddress(const std::string& address) const {
    const auto it = perAddress_.find(address);
    return it == perAddress_.end() ? 0 : it->second;
}

std::vector<NotLoggedIn> ConnectionTable::notLoggedIn() const {
    std::vector<NotLoggedIn> out;
    // The map runs by id and nextId() hands out rising ids, which gives the oldest first.
    for (const auto& [id, weak] : connections_) {
        const auto c = weak.lock();
        if (c && (c->session().phase == Session::Phase::greeting ||
                  c->session().phase == Session::Phase::greeted)) {
            out.push_back({id, c->address()});
        }
    }
    return out;
}

void ConnectionTable::away(SessionId id, const Session& s) {
    // Still counted, no longer reached from here.
    if (const auto it = connections_.find(id); it != connections_.end()) {
        // Empties the weak pointer but keeps the key, so holds() and size() still see the id while
        // find() returns null.
        it->second.reset();
    }
    // Replaces any copy already held under this id, where a plain insert would keep the old one.
    away_.insert_or_assign(id, s);
}

void ConnectionTable::back(const std::shared_ptr<Connection>& c) {
    away_.erase(c->id());
    // Not add(): the address was never uncounted, and would be counted twice.
    connections_[c->id()] = c;
}

void ConnectionTable::droppedAway(SessionId id, const std::string& address) {
    away_.erase(id);
    forget(id, address);
}

std::vector<Moderation::Client> ConnectionTable::clients() const {
    std::vector<Moderation::Client> out;
    for (const auto& [id, weak] : connections_) {
        const auto c = weak.lock();
        const auto away = away_.find(id);
        // Neither holds for a connection already destroyed but not yet forgotten; it is left out.
        if (c || away != away_.end()) {
            const Session& s = c ? c->session() : away->second;
            out.push_back({id, s.address, s.phase == Session::Phase::loggedIn ? s.name : ""});
        }
    }
    return out;
}

void ConnectionTable::shutdownAll() {
    for (auto& [id, weak] : connections_) {
        if (const auto c = weak.lock()) {
            c->shutdown();
        }
    }
    connections_.clear();
    away_.clear();
}

void ConnectionTable::send(SessionId to, const std::string& message) {
    if (const auto c = find(to)) {
        c->queue(message, "");
    }
}

void ConnectionTable::sendLatest(SessionId to, const std::string& message,
                                 const std::string& kind) {
    if (const auto c = find(to)) {
        c->queue(message, kind);
    }
}

void ConnectionTable::sendShared(SessionId to, const std::shared_ptr<const std::string>& message,
                                 const std::string& kind) {
    if (const auto c = find(to)) {
        c->queue(message, kind);
    }
}

void ConnectionTable::sendFrame(SessionId to, const std::shared_ptr<const std::string>& packet,
                                const std::shared_ptr<FrameSent>& sent) {
    if (const auto c = find(to)) {
        c->queue(packet, sent);
    }
}

void ConnectionTable::closeAfterWrites(SessionId id) {
    if (const auto c = find(id)) {
        c->closeAfterWrites();
    }
}

// Without a connection here the callback is discarded, never called.
void ConnectionTable::wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) {
    if (const auto c = find(id)) {
        c->wakeAt(at, std::move(callback));
    }
}

// 0 also stands for a client gone or away, not only for a measured value.
int ConnectionTable::latencyMs(SessionId id) {
    const auto c = find(id);
    return c ? c->latencyMs() : 0;
}

// The pointer does not keep the connection alive, so it should not be stored.
Session* ConnectionTable::session(SessionId id) {
    const auto c = find(id);
    return c ? &c->session() : nullptr;
}

// Without a connection here, answer runs before probe() returns.
void ConnectionTable::probe(SessionId id, std::function<void(bool)> answer) {
    const auto c = find(id);
    if (!c) {
        // A logged-in session without a connection here is away on a relay thread, in a game
        // that its link's own timeouts watch.
        answer(true);
        return;
    }
    LinkProbe::start(loop_, c, options_.keepaliveIdleS, std::move(answer));
}

// Does nothing to a session that is away.
void ConnectionTable::drop(SessionId id, const std::string& why) {
    if (const auto c = find(id)) {
        c->kick(why);
    }
}

} // namespace server
