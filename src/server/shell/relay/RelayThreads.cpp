#include "shell/relay/RelayThreads.h"

#include <algorithm>

namespace server {

namespace {

// The connections of a started game as they are handed over, sent on once all are in.
struct Gathering {
    int room = 0;
    int reference = 1;
    RelayShard* shard = nullptr;
    RelayShard::Players players;
    int awaited = 0;
};

} // namespace

RelayThreads::RelayThreads(const ServerOptions& options, Hooks hooks)
    : options_(options), hooks_(std::move(hooks)) {
    for (int i = 0; i < options_.relayThreads; ++i) {
        shards_.push_back(std::make_unique<RelayShard>(options_, hooks_.shard, i));
    }
}

bool RelayThreads::atCapacity(const RelayShard& s) const {
    return (options_.gamesPerThread > 0 && s.games() >= options_.gamesPerThread) ||
           s.projectedBusy() >= kBusyLimit || s.lagMs() >= kLagLimitMs || s.waitP99() >= kWaitLimit;
}

double RelayThreads::room(const RelayShard& s) const {
    if (atCapacity(s)) {
        return 0;
    }
    double games = ThreadLoad::room(s.busy(), s.perGame(), s.games(), kBusyLimit);
    if (options_.gamesPerThread > 0) {
        games = std::min(games, static_cast<double>(options_.gamesPerThread - s.games()));
    }
    return games;
}

bool RelayThreads::full(std::size_t waiting) const {
    // The rooms waiting for their start take their room on the threads with room left, as
    // they start; a new one needs a whole game's room besides.
    double left = 0;
    for (const auto& s : shards_) {
        left += room(*s);
    }
    return !shards_.empty() && static_cast<double>(waiting) + 1 > left;
}

RelayShard& RelayThreads::leastLoaded() {
    // The most room; among equals (full ones, or ones that have not learnt what a game takes)
    // the fewest games.
    RelayShard* best = nullptr;
    double bestRoom = -1;
    for (const auto& s : shards_) {
        const double r = room(*s);
        if (best == nullptr || r > bestRoom || (r == bestRoom && s->games() < best->games())) {
            best = s.get();
            bestRoom = r;
        }
    }
    return *best;
}

void RelayThreads::host(int room, const std::array<SessionId, kSlots>& bySlot, int reference) {
    auto g = std::make_shared<Gathering>();
    g->room = room;
    g->reference = reference;
    g->shard = &leastLoaded();
    g->shard->assigned();
    for (const SessionId id : bySlot) {
        g->awaited += id != 0 ? 1 : 0;
    }
    // One more, so that the game goes on only after every player was asked, even when some
    // answer at once.
    ++g->awaited;
    const auto arrived = [g] {
        if (--g->awaited == 0) {
            g->shard->start(g->room, g->reference, std::move(g->players));
        }
    };
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (bySlot[i] == 0) {
            continue;
        }
        hooks_.take(bySlot[i], [g, i, arrived](std::optional<ConnectionState> state) {
            if (state) {
                g->players[i] = std::move(*state);
            }
            arrived();
        });
    }
    arrived();
}

void RelayThreads::describeTo(MetricsRegistry& registry) const {
    for (std::size_t i = 0; i < shards_.size(); ++i) {
        const RelayShard* s = shards_[i].get();
        const std::string n = std::to_string(i);
        registry.gauge("lobby_relay_thread_busy_ratio",
                       "The share of a core each relay thread used lately.", "thread", n,
                       [s] { return s->busy(); });
        registry.gauge("lobby_relay_thread_wait_p99_seconds",
                       "The p99 of how long data that came waited for each relay thread's loop, "
                       "over its last three seconds.",
                       "thread", n,
                       [s] { return std::chrono::duration<double>(s->waitP99()).count(); });
        registry.gauge("lobby_relay_thread_full", "1 while a relay thread takes no new game.",
                       "thread", n, [this, s] { return atCapacity(*s) ? 1.0 : 0.0; });
    }
}

void RelayThreads::kick(SessionId id, const std::string& why) {
    for (const auto& s : shards_) {
        s->kick(id, why);
    }
}

void RelayThreads::reload(const ServerOptions& options) {
    for (const auto& s : shards_) {
        s->reload(options);
    }
}

void RelayThreads::stop() {
    for (const auto& s : shards_) {
        s->stop();
    }
}

std::map<SessionId, std::chrono::microseconds> RelayThreads::roundTrips() const {
    std::map<SessionId, std::chrono::microseconds> all;
    for (const auto& s : shards_) {
        all.merge(s->roundTrips());
    }
    return all;
}

} // namespace server
