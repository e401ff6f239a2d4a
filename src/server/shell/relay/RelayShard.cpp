#include "shell/relay/RelayShard.h"

#include <time.h>

#include <algorithm>
#include <exception>

namespace server {

namespace {

constexpr auto kMeasureEvery = std::chrono::milliseconds(250);
// How much a new measurement weighs against what was measured before. A late timer weighs
// less: one moment without a core on a busy machine says little, only lateness that lasts.
constexpr double kNewWeight = 0.5;
constexpr double kNewLagWeight = 0.25;

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

RelayShard::RelayShard(const ServerOptions& options, Hooks hooks)
    : options_(options), hooks_(std::move(hooks)),
      work_(loop_.get_executor()), shared_{options_, *this, [](const Connection&) {}, hooks_.log,
                                           hooks_.metrics},
      stalls_(
          loop_.get_executor(), [this] { return std::chrono::milliseconds(options_.stallMs); },
          [this] { running_.checkStalls(std::chrono::milliseconds(options_.stallMs)); }),
      measureTimer_(loop_),
      probe_(loop_.get_executor(),
             [this](ReadinessProbe::Clock::time_point at, ReadinessProbe::Clock::duration wait) {
                 waits_.observe(at, wait);
             }),
      running_(static_cast<Outbox&>(*this)) {
    running_.metrics = hooks_.metrics;
    running_.log = hooks_.log;
    thread_ = std::thread([this] { run(); });
}

RelayShard::~RelayShard() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RelayShard::run() {
    asio::post(loop_, [this] {
        lastCpu_ = threadCpuSeconds();
        lastMeasure_ = asio::steady_timer::clock_type::now();
        measure();
        stalls_.start();
        probe_.start();
    });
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
        stopped_ = true;
        stalls_.stop();
        probe_.stop();
        measureTimer_.cancel();
        for (auto& [id, p] : players_) {
            p.connection->shutdown();
        }
        players_.clear();
        running_.clear();
        work_.reset();
        loop_.stop();
    });
}

void RelayShard::kick(SessionId id, const std::string& why) {
    asio::post(loop_, [this, id, why] {
        if (const auto p = players_.find(id); p != players_.end()) {
            const auto c = p->second.connection;
            c->kick(why);
        }
    });
}

void RelayShard::reload(const ServerOptions& options) {
    asio::post(loop_, [this, options] {
        options_ = options;
        if (!stopped_) {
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
    std::array<SessionId, kSlots> bySlot{};
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (players[i]) {
            bySlot[i] = players[i]->session.id;
        }
    }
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
        if (auto why = dispatchInGame(*this, s.id, m)) {
            return why;
        }
    }
    return std::nullopt;
}

void RelayShard::relayUp(SessionId id, const std::string& unit) {
    running_.relayUp(players_.at(id).room, id, unit);
}

void RelayShard::leaveGame(SessionId id) {
    Player& p = players_.at(id);
    p.leaving = true;
    const int room = p.room;
    running_.leave(room, id);
    p.connection->handOver([this, id](ConnectionState state) {
        players_.erase(id);
        hooks_.returned(std::move(state));
    });
    endIfOver(room);
}

void RelayShard::disconnected(Session& s) {
    const auto p = players_.find(s.id);
    if (p == players_.end()) {
        return;
    }
    const int room = p->second.room;
    running_.leave(room, s.id);
    players_.erase(p);
    hooks_.dropped(s);
    endIfOver(room);
}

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

void RelayShard::measure() {
    const auto due = asio::steady_timer::clock_type::now() + kMeasureEvery;
    measureTimer_.expires_at(due);
    measureTimer_.async_wait([this, due](const asio::error_code& e) {
        if (e || stopped_) {
            return;
        }
        const auto now = asio::steady_timer::clock_type::now();
        const double cpu = threadCpuSeconds();
        const double wall = std::chrono::duration<double>(now - lastMeasure_).count();
        const double share = wall > 0 ? (cpu - lastCpu_) / wall : 0;
        const double late = std::chrono::duration<double, std::milli>(now - due).count();
        busy_.store(busy() * (1 - kNewWeight) + share * kNewWeight, std::memory_order_relaxed);
        lagMs_.store(lagMs() * (1 - kNewLagWeight) + late * kNewLagWeight,
                     std::memory_order_relaxed);
        waitP99Us_.store(waits_.p99(now).count(), std::memory_order_relaxed);
        lastCpu_ = cpu;
        lastMeasure_ = now;
        // For the status page, about once a second: cheap beside the relay's own calls.
        if (++measures_ % 4 == 0) {
            std::map<SessionId, std::chrono::microseconds> trips;
            for (const auto& [id, p] : players_) {
                trips[id] = p.connection->roundTrip();
            }
            const std::lock_guard lock(roundTripsMutex_);
            roundTrips_ = std::move(trips);
        }
        measure();
    });
}

} // namespace server
