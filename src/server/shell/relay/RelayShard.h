// One relay thread: an event loop of its own that runs the games handed to it, with their
// players' connections, from the start until each player leaves (its connection goes back to
// the main loop) or drops. It measures its own load: the share of a core its thread uses, how
// late its loop answers a timer and how long data that comes waits for its loop.
#pragma once

#include "logic/relay/InGameMessage.h"
#include "logic/relay/RecentLateness.h"
#include "logic/relay/RunningGames.h"
#include "logic/relay/ThreadLoad.h"
#include "logic/wire/Outbox.h"
#include "shell/config/ServerOptions.h"
#include "shell/net/Connection.h"
#include "shell/net/ConnectionHandler.h"
#include "shell/net/ConnectionState.h"
#include "shell/relay/ReadinessProbe.h"
#include "shell/relay/StallWatch.h"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

class RelayShard : private ConnectionHandler, private Outbox, private InGameTarget {
public:
    // Called on the relay thread; each passes its news on to the main loop.
    struct Hooks {
        // A player left its game: its connection, for the main loop to take back.
        std::function<void(ConnectionState)> returned;
        // A player's connection closed: its session ends.
        std::function<void(Session)> dropped;
        std::function<void(const std::string&)> log;
        // Where frames, their relay time and drops are counted (atomic); none: not counted.
        ServerMetrics* metrics = nullptr;
    };
    using Players = std::array<std::optional<ConnectionState>, kSlots>;

    // index: which relay thread it is, for --pin-relay-threads.
    RelayShard(const ServerOptions& options, Hooks hooks, int index = 0);
    ~RelayShard() override;
    RelayShard(const RelayShard&) = delete;
    RelayShard& operator=(const RelayShard&) = delete;

    // From any thread. The game of a room, its players' connections by slot.
    void start(int room, int reference, Players players);
    // Closes every connection it holds without telling anyone; the thread ends.
    void stop();
    // A moderator's kick of a player here, if it is.
    void kick(SessionId id, const std::string& why);
    // What a reload changed (the limits); connections made from now on take their pace.
    void reload(const ServerOptions& options);

    // From any thread: games given to it and not yet over, the share of a core its thread
    // used lately, how late lately its loop ran a timer, and the p99 of the waits of data for
    // its loop over the last seconds.
    int games() const { return games_.load(std::memory_order_relaxed); }
    void assigned() { games_.fetch_add(1, std::memory_order_relaxed); }
    double busy() const { return busy_.load(std::memory_order_relaxed); }
    // The share of a core it will use once the games just given to it run (see ThreadLoad),
    // and what one of its games takes (0 until learnt).
    double projectedBusy() const { return ThreadLoad::projected(busy(), perGame(), games()); }
    double perGame() const { return perGame_.load(std::memory_order_relaxed); }
    double lagMs() const { return lagMs_.load(std::memory_order_relaxed); }
    std::chrono::microseconds waitP99() const {
        return std::chrono::microseconds(waitP99Us_.load(std::memory_order_relaxed));
    }
    // From any thread: its players' round trips as last measured (about once a second).
    std::map<SessionId, std::chrono::microseconds> roundTrips() const;

private:
    struct Player {
        int room = 0;
        std::shared_ptr<Connection> connection;
        bool leaving = false; // its connection is on its way back
    };

    bool inGame(SessionId id) const override;
    std::optional<std::string> received(Session& s,
                                        const std::vector<ClientMessage>& messages) override;
    void disconnected(Session& s) override;
    void send(SessionId to, const std::string& message) override;
    void sendFrame(SessionId to, const std::shared_ptr<const std::string>& packet,
                   const std::shared_ptr<FrameSent>& sent) override;

    void relayUp(SessionId id, const std::string& unit) override;
    void leaveGame(SessionId id) override;

    void begin(int room, int reference, Players players);
    void endIfOver(int room);
    void measure();
    void measureRoundTrips();
    void pin(int index);
    void run();

    ServerOptions options_; // its own copy: the main loop's may change meanwhile
    Hooks hooks_;
    asio::io_context loop_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    Connection::Shared shared_;
    StallWatch stalls_;
    asio::steady_timer measureTimer_;
    RecentLateness waits_;
    ReadinessProbe probe_;
    RunningGames running_;
    std::unordered_map<SessionId, Player> players_;
    std::atomic<int> games_{0};
    std::atomic<double> busy_{0};
    std::atomic<double> lagMs_{0};
    std::atomic<double> perGame_{0};
    ThreadLoad load_; // on its thread; the figures above are what it measured last
    std::atomic<long long> waitP99Us_{0};
    double lastCpu_ = 0;
    asio::steady_timer::time_point lastMeasure_;
    int measures_ = 0;
    static constexpr int kRoundTripSlices = 4;
    std::vector<SessionId> roundTripTurn_; // players whose round trip is read next
    std::size_t roundTripSlice_ = 0;       // how many of them at a time
    mutable std::mutex roundTripsMutex_;
    std::map<SessionId, std::chrono::microseconds> roundTrips_;
    bool stopped_ = false;
    std::thread thread_;
};

} // namespace server
