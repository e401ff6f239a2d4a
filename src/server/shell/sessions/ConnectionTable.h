// Every client connection of the main loop by session id, and the logic's way to them. One away
// on a relay thread keeps its place, with its session as it left, so that it still counts and
// the moderators still see it.
#pragma once

#include "logic/guards/RoomForNewcomers.h"
#include "logic/sessions/ClientLinks.h"
#include "shell/config/ServerOptions.h"
#include "shell/moderation/Moderation.h"
#include "shell/net/Connection.h"

#include <asio.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace server {

class ConnectionTable : public ClientLinks {
public:
    ConnectionTable(asio::any_io_executor loop, const ServerOptions& options);

    void send(SessionId to, const std::string& message) override;
    void sendLatest(SessionId to, const std::string& message, const std::string& kind) override;
    void sendShared(SessionId to, const std::shared_ptr<const std::string>& message,
                    const std::string& kind) override;
    void sendFrame(SessionId to, const std::shared_ptr<const std::string>& packet,
                   const std::shared_ptr<FrameSent>& sent) override;
    void closeAfterWrites(SessionId id) override;
    void wakeAt(SessionId id, Clock::time_point at, std::function<void()> callback) override;
    int latencyMs(SessionId id) override;
    Session* session(SessionId id) override;
    void probe(SessionId id, std::function<void(bool)> answer) override;
    void drop(SessionId id, const std::string& why) override;

    SessionId nextId() { return nextId_++; }
    void add(const std::shared_ptr<Connection>& c);
    // Closed: its place and its address's count go.
    void forget(SessionId id, const std::string& address);
    // Here on this loop, or null (gone, or away).
    std::shared_ptr<Connection> find(SessionId id) const;
    // Here or away.
    bool holds(SessionId id) const { return connections_.count(id) != 0; }
    std::size_t size() const { return connections_.size(); }
    int fromAddress(const std::string& address) const;
    // The connections here that have not logged in, oldest first.
    std::vector<NotLoggedIn> notLoggedIn() const;

    // Left for a relay thread with this session; back from it; dropped there.
    void away(SessionId id, const Session& s);
    void back(const std::shared_ptr<Connection>& c);
    void droppedAway(SessionId id, const std::string& address);

    std::vector<Moderation::Client> clients() const;
    // Shuts every connection here down without telling anyone, and forgets all.
    void shutdownAll();

private:
    asio::any_io_executor loop_;
    const ServerOptions& options_;
    // Each connection keeps itself alive through its pending operations.
    std::map<SessionId, std::weak_ptr<Connection>> connections_;
    std::map<std::string, int> perAddress_;
    std::map<SessionId, Session> away_;
    SessionId nextId_ = 1;
};

} // namespace server
