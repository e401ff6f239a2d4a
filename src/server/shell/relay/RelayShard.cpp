/*
 * Other threads reach a shard through functions posted to its loop, atomics and the mutex around
 * the round trips; the rest of its state is used on its own thread once that runs. A game comes in
 * by start() and begin(), its connections bring messages to received(), which passes them on to
 * relayUp() or leaveGame(), and running_ answers through send() and sendFrame(). Players go out by
 * leaveGame() or disconnected(), after which endIfOver() gives back the game's place. Beside this,
 * measure() publishes the load on a timer.
 */
#include "shell/relay/RelayShard.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <exception>

namespace server {

namespace {

constexpr auto kMeasureEvery = std::chrono::milliseconds(250);

// Processor time of the calling thread alone, so it must be called on the relay thread.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

RelayShard::RelayShard(const ServerOptions& options, Hooks hooks, int index)
    : options_(options), hooks_(std::move(hooks)),
      work_(loop_.get_executor()), shared_{options_,   *this,          [](const Connection&) {},
                                           hooks_.log, hooks_.metrics, true},
      stalls_(
          loop_.get_executor(), [this] { return std::chrono::milliseconds(options_.stallMs); },
          [this] { running_.checkStalls(std::chrono::milliseconds(options_.stallMs)); }),
      measureTimer_(loop_),
      probe_(loop_.get_executor(),
             [this](ReadinessProbe::Clock::time_point at, ReadinessProbe::Clock::duration wait) {
                 waits_.observe(at, wait);
             }),
      running_(static_cast<Outbox&>(*this)) {
    if (hooks_.metrics != nullptr) {
        running_.figures = RelayFigures::of(*hooks_.metrics);
    }
    running_.log = hooks_.log;
    // Started last, when the rest of the shard is set up, because run() uses it at once. The work
    // guard keeps the loop alive while it has no game.
    thread_ = std::thread([this, index] {
        if (options_.pinRelayThreads != 0) {
            pin(index);
        }
        run();
    });
}

// stop() only posts, so the join is what keeps the members alive until the thread has left them.
// It must not run on the relay thread, which cannot join itself.
RelayShard::~RelayShard() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RelayShard::pin(int index) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::pthread_getaffinity_np(::pthread_self(), sizeof allowed, &allowed) != 0 ||
        CPU_COUNT(&allowed) == 0) {
        hooks_.log("relay thread " + std::to_string(index) + ": its cores unknown, not pinned");
        return;
    }
    // Threads beyond the number of allowed cores wrap round. With cores 2, 3, 6 and 7 allowed,
    // index 5 gives nth 1: core 2 lowers it to 0 and core 3 is taken. Cores not allowed leave nth
    // as it is.
    int nth = index % CPU_COUNT(&allowed);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && nth-- == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) != 0) {
                hooks_.log("relay thread " + std::to_string(index) + ": not pinned to core " +
                           std::to_string(cpu));
            }
            return;
        }
    }
}

void RelayShard::run() {
    asio::post(loop_, [this] {
        // The starting point of the first interval, needed before measure() compares against it.
        lastCpu_ = threadCpuSeconds();
        lastMeasure_ = asio::steady_timer::clock_type::now();
        measure();
        stalls_.start();
        probe_.start();
    });
    // An exception from a handler leaves run() without stopping the loop, so the next turn goes on
    // with what is still queued. A normal return, after stop(), ends the thread.
    for (;;) {
        try {
            loop_.run();
            return;
        } catch (const std::exception& e) {
            hooks_.log(std::string("relay thread: ") + e.what());
        }
    }
}

void RelayShard::stop() {
    asio::post(loop_, [this] {
        if (stopped_) {
            return;
        }
        // Set first: a begin() posted earlier but run later finds it and starts nothing.
        stopped_ = true;
        stalls_.stop();
        probe_.stop();
        measureTimer_.cancel();
        for (auto& [id, p] : players_) {
            p.connection->shutdown();
        }
        // With the entries gone, a disconnected() that comes afterwards finds no player and calls
        // no hook.
        players_.clear();
        running_.clear();
        work_.reset();
        loop_.stop();
    });
}

void RelayShard::kick(SessionId id, const std::string& why) {
    asio::post(loop_, [this, id, why] {
        if (const auto p = players_.find(id); p != players_.end()) {
            // A copy of the pointer, since the kick may lead to disconnected(), which erases the
            // entry that holds the connection.
            const auto c = p->second.connection;
            c->kick(why);
        }
    });
}

void RelayShard::reload(const ServerOptions& options) {
    asio::post(loop_, [this, options] {
        options_ = options;
        if (!stopped_) {
            // Matters only when the limit was 0 until now; a watch already running reads the new
            // limit by itself.
            stalls_.start();
        }
    });
}

void RelayShard::start(int room, int reference, Players players) {
    asio::post(loop_, [this, room, reference, players = std::move(players)]() mutable {
        begin(room, reference, std::move(players));
    });
}

void RelayShard::begin(int room, int reference, Players players) {
    if (stopped_) {
        return;
    }
    // A slot that is empty, or whose connection was not handed over, stays 0.
    std::array<SessionId, kSlots> bySlot{};
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (players[i]) {
            bySlot[i] = players[i]->session.id;
        }
    }
    // The game has to exist before the connections resume, as they may bring messages or
    // departures for it straight away.
    running_.start(room, bySlot, reference);
    std::vector<std::shared_ptr<Connection>> arrived;
    for (auto& state : players) {
        if (!state) {
            continue;
        }
        const SessionId id = state->session.id;
        auto c = std::make_shared<Connection>(std::move(*state), loop_.get_executor(), shared_);
        players_[id] = Player{room, c, false};
        arrived.push_back(std::move(c));
    }
    // Once all are in place: a connection may close, or its player leave, as it resumes.
    for (const auto& c : arrived) {
        c->resume();
    }
    // When nobody arrived, or all left while resuming, no later departure would come to end the
    // game.
    endIfOver(room);
}

bool RelayShard::inGame(SessionId id) const {
    const auto p = players_.find(id);
    return p != players_.end() && !p->second.leaving;
}

std::optional<std::string> RelayShard::received(Session& s,
                                                const std::vector<ClientMessage>& messages) {
    for (const ClientMessage& m : messages) {
        if (!inGame(s.id)) {
            return std::nullopt; // what follows the leave is the main loop's again
        }
        // A reason ends the batch: the messages after this one are not handled, and the caller
        // gets the reason.
        if (auto why = dispatchInGame(*this, s.id, m)) {
            return why;
        }
    }
    return std::nullopt;
}

void RelayShard::relayUp(SessionId id, const std::string& unit) {
    // at() throws for an unknown player; received() has checked inGame() just before the dispatch.
    running_.relayUp(players_.at(id).room, id, unit);
}

void RelayShard::leaveGame(SessionId id) {
    Player& p = players_.at(id);
    // Set before the game hears of it: from here on send() and sendFrame() skip this player, and
    // inGame() is false although the entry stays until the connection is handed over.
    p.leaving = true;
    const int room = p.room;
    running_.leave(room, id);
    // The callback erases the entry p refers to, so p is not used after this and the room was
    // copied beforehand.
    p.connection->handOver([this, id](ConnectionState state) {
        players_.erase(id);
        hooks_.returned(std::move(state));
    });
    endIfOver(room);
}

void RelayShard::disconnected(Session& s) {
    const auto p = players_.find(s.id);
    // Already handed over or cleared by stop(): nothing to report. A player whose connection
    // closes while it is leaving still has its entry and is reported as dropped.
    if (p == players_.end()) {
        return;
    }
    const int room = p->second.room;
    running_.leave(room, s.id);
    players_.erase(p);
    hooks_.dropped(s);
    endIfOver(room);
}

// Takes back what assigned() added when the thread was chosen, before the game reached this loop.
// games() therefore counts games still on their way.
void RelayShard::endIfOver(int room) {
    if (running_.endIfOver(room)) {
        games_.fetch_sub(1, std::memory_order_relaxed);
    }
}

void RelayShard::send(SessionId to, const std::string& message) {
    const auto p = players_.find(to);
    if (p != players_.end() && !p->second.leaving) {
        p->second.connection->queue(message, "");
    }
}

void RelayShard::sendFrame(SessionId to, const std::shared_ptr<const std::string>& packet,
                           const std::shared_ptr<FrameSent>& sent) {
    const auto p = players_.find(to);
    if (p != players_.end() && !p->second.leaving) {
        p->second.connection->queue(packet, sent);
    }
}

std::map<SessionId, std::chrono::microseconds> RelayShard::roundTrips() const {
    const std::lock_guard lock(roundTripsMutex_);
    return roundTrips_;
}

void RelayShard::measureRoundTrips() {
    // For the status page, each player about once a second, a quarter of them each time: a
    // thousand reads at once would hold the loop up for a millisecond. The same read finds a
    // peer's end that raised no readiness (see Connection::Shared::readHints).
    if (measures_++ % kRoundTripSlices == 0) {
        roundTripTurn_.clear();
        for (const auto& [id, p] : players_) {
            roundTripTurn_.push_back(id);
        }
        // Rounded up, so that four calls cover everyone: ten players give (10 + 3) / 4 = 3, read
        // as 3, 3, 3 and 1.
        roundTripSlice_ = (roundTripTurn_.size() + kRoundTripSlices - 1) / kRoundTripSlices;
        const std::lock_guard lock(roundTripsMutex_);
        std::erase_if(roundTrips_,
                      [this](const auto& trip) { return !players_.contains(trip.first); });
    }
    // Collected without the lock, so that a caller of roundTrips() does not wait for the reads.
    // Going by ids rather than through players_ allows endMissed() to erase entries on the way.
    std::vector<std::pair<SessionId, std::chrono::microseconds>> trips;
    while (!roundTripTurn_.empty() && trips.size() < roundTripSlice_) {
        const SessionId id = roundTripTurn_.back();
        roundTripTurn_.pop_back();
        if (const auto p = players_.find(id); p != players_.end()) {
            const auto c = p->second.connection;
            const TcpSnapshot link = c->snapshot();
            trips.emplace_back(id, link.leastRoundTrip);
            if (link.peerEnded) {
                c->endMissed(); // may end the connection, and the player with it
            }
        }
    }
    const std::lock_guard lock(roundTripsMutex_);
    for (const auto& [id, trip] : trips) {
        // A player that ended during this call is still written here; the next full turn removes
        // it.
        roundTrips_[id] = trip;
    }
}

void RelayShard::measure() {
    // The handler measures its lateness against this moment, so it is fixed before the wait and
    // captured.
    const auto due = asio::steady_timer::clock_type::now() + kMeasureEvery;
    measureTimer_.expires_at(due);
    measureTimer_.async_wait([this, due](const asio::error_code& e) {
        if (e || stopped_) {
            return;
        }
        const auto now = asio::steady_timer::clock_type::now();
        const double cpu = threadCpuSeconds();
        const double wall = std::chrono::duration<double>(now - lastMeasure_).count();
        // 0.05 s of processor time over 0.25 s gives a share of 0.2; run 3 ms after due, the
        // handler has late at 3.
        const double share = wall > 0 ? (cpu - lastCpu_) / wall : 0;
        const double late = std::chrono::duration<double, std::milli>(now - due).count();
        load_.measured(share, late, games());
        // Each figure is stored on its own, so a reader on another thread may see new ones beside
        // old ones.
        busy_.store(load_.busy(), std::memory_order_relaxed);
        lagMs_.store(load_.lagMs(), std::memory_order_relaxed);
        perGame_.store(load_.perGame(), std::memory_order_relaxed);
        waitP99Us_.store(waits_.p99(now).count(), std::memory_order_relaxed);
        lastCpu_ = cpu;
        lastMeasure_ = now;
        measureRoundTrips();
        measure();
    });
}

} // namespace server
