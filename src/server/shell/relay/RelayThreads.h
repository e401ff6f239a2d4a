// The relay threads of a server: each started game goes, with its players' connections, to the
// least loaded one. A thread is at capacity once it holds the games a host allows it, uses
// most of a core, runs its timers late, or leaves the data that comes waiting for its loop;
// when every one is, the server is full and makes no new game.
#pragma once

#include "logic/ops/MetricsRegistry.h"
#include "logic/relay/GameRelay.h"
#include "shell/config/ServerOptions.h"
#include "shell/net/ConnectionState.h"
#include "shell/relay/RelayShard.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace server {

class RelayThreads : public GameRelay {
public:
    // A thread using this share of a core (counting the games just given to it), running its
    // timers this late, or with a p99 of the waits of data for its loop this long, holds no
    // more. A relay holds its frames' times until near a core's end and then loses them
    // within a few games, so the share leaves a margin; the wait's limit, well under the 2 ms
    // past which frames are felt late, catches a thread whose core is taken by others.
    static constexpr double kBusyLimit = 0.85;
    static constexpr double kLagLimitMs = 5.0;
    static constexpr std::chrono::microseconds kWaitLimit{1000};

    struct Hooks {
        // On the main loop: hand over this player's connection to done, or nothing when there
        // is none.
        std::function<void(SessionId, std::function<void(std::optional<ConnectionState>)>)> take;
        // On the relay threads, see RelayShard::Hooks.
        RelayShard::Hooks shard;
    };

    RelayThreads(const ServerOptions& options, Hooks hooks);

    // From any thread.
    bool full(std::size_t waiting) const override;
    void host(int room, const std::array<SessionId, kSlots>& bySlot, int reference) override;
    void stop();
    void kick(SessionId id, const std::string& why);
    void reload(const ServerOptions& options);
    std::size_t size() const { return shards_.size(); }
    // Each thread's load as admission sees it, as gauges by thread: its share of a core, the p99
    // of the waits of data for its loop, and whether it is at capacity.
    void describeTo(MetricsRegistry& registry) const;
    // The round trips of the players on every thread, as last measured.
    std::map<SessionId, std::chrono::microseconds> roundTrips() const;

private:
    bool atCapacity(const RelayShard& s) const;
    // The games it can still take, as far as its load says.
    double room(const RelayShard& s) const;
    RelayShard& leastLoaded();

    // Its own copy, read from any thread: what a reload changes reaches the shards by post.
    const ServerOptions options_;
    Hooks hooks_;
    std::vector<std::unique_ptr<RelayShard>> shards_;
};

} // namespace server
