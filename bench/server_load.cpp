// The lobby server under the load of 50 running games of 4 players: the real quorbel-lobby-server
// as a child process (default options, so interactive password hashing), 200 plain-socket clients
// that log in and set the games up with the client's bytes, then each player relaying one
// 4-byte unit per frame at 60 frames a second. The games are spread evenly over the frame
// interval, as independent games would be. Measured: the server's CPU time over wall time
// (/proc/PID/stat, all its threads), and at the clients the time from the send of a frame's
// last unit to the read of the last of its four 7-byte packets. Then a burst of logins on new
// connections while the games go on: logins per second and the relay figures meanwhile.
// All relay clients are on one epoll thread, woken by a timer; the login burst on a second.
// The server allows 16 connections per address: the clients connect from 127.0.0.2 and up.
// For scale, the same relay load then runs against a minimal relay of the same messages (a
// forked child: level-triggered epoll, one read per readiness, one write per packet), which is
// about the least the kernel's loopback path costs for these reads and writes.
#include "Conversation.h"
#include "LoopbackSockets.h"
#include "MessageCatalogue.h"
#include "RawClient.h"
#include "RawLobbyRoads.h"
#include "ServerProcess.h"
#include "support/CorePinning.h"
#include "support/CpuTicks.h"
#include "support/Failed.h"
#include "support/FloorRelay.h"
#include "support/GameLoad.h"
#include "support/MetricsScrape.h"
#include "support/Percentile.h"
#include "support/PlayerNetwork.h"
#include "support/ResidentMemory.h"
#include "support/SyscallCount.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using bench::armTimer;
using bench::Burst;
using bench::Clock;
using bench::expectedPacket;
using bench::Game;
using bench::gamesOf;
using bench::kBurstLogins;
using bench::kBurstNetwork;
using bench::kFramesPerSecond;
using bench::kGames;
using bench::kMasterNetwork;
using bench::kPerAddress;
using bench::kPlayerNetwork;
using bench::kPlayers;
using bench::kTimerTag;
using bench::numbered;
using bench::percentile;
using bench::printRelay;
using bench::relay;
using bench::RelayFigures;
using bench::relayOk;
using bench::Sample;
using bench::seconds;
using bench::unit;
using bench::within;
using support::RawClient;
using Nanos = std::chrono::nanoseconds;
using namespace std::string_literals;

constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kMeasured = std::chrono::seconds(20);
constexpr auto kBaselineMeasured = std::chrono::seconds(10);
constexpr std::size_t kDown = messages::kFrameLength;
constexpr std::size_t kUp = messages::kRelayUnitLength;
constexpr char kInSync = messages::frameStatus::inSync;
// The baseline's server: takes the players in the order they connect, four to a game, and
// answers each complete frame as the lobby server does. Runs in a forked child until every
// player has gone.
[[noreturn]] void minimalRelay(int listener, int players) {
    support::Fd poller(::epoll_create1(EPOLL_CLOEXEC));
    std::vector<support::Fd> links;
    for (int i = 0; i < players; ++i) {
        links.emplace_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        support::setNoDelay(links.back().get());
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = static_cast<std::uint64_t>(i);
        ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, links.back().get(), &ev);
    }
    std::vector<std::string> partial(static_cast<std::size_t>(players));
    std::vector<std::array<std::deque<std::string>, kPlayers>> pending(
        static_cast<std::size_t>(players / kPlayers));
    int open = players;
    std::array<epoll_event, 256> events{};
    std::array<char, 4096> area{};
    while (open > 0) {
        const int n = ::epoll_wait(poller.get(), events.data(), events.size(), -1);
        for (int e = 0; e < n; ++e) {
            const auto i = static_cast<std::size_t>(events[static_cast<std::size_t>(e)].data.u64);
            const ssize_t got = ::recv(links[i].get(), area.data(), area.size(), 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::epoll_ctl(poller.get(), EPOLL_CTL_DEL, links[i].get(), nullptr);
                    links[i].reset();
                    --open;
                }
                continue;
            }
            std::string& bytes = partial[i];
            bytes.append(area.data(), static_cast<std::size_t>(got));
            auto& game = pending[i / kPlayers];
            std::size_t at = 0;
            for (; bytes.size() - at >= kUp; at += kUp) {
                game[i % kPlayers].push_back(bytes.substr(at, kUp));
            }
            bytes.erase(0, at);
            while (
                std::all_of(game.begin(), game.end(), [](const auto& q) { return !q.empty(); })) {
                std::string packet(kDown, '\0');
                for (std::size_t s = 0; s < kPlayers; ++s) {
                    packet[s] = game[s].front()[0];
                }
                packet[messages::frameByte::shared11] = game[0].front()[1];
                packet[messages::frameByte::shared13] = game[0].front()[2];
                packet[messages::frameByte::status] = kInSync;
                for (auto& q : game) {
                    q.pop_front();
                }
                const std::size_t first = i / kPlayers * kPlayers;
                for (std::size_t s = 0; s < kPlayers; ++s) {
                    if (links[first + s].get() >= 0) {
                        (void)!::send(links[first + s].get(), packet.data(), packet.size(),
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
            }
        }
    }
    ::_exit(0);
}

// The same relay load against the minimal relay; false if it went wrong.
bool baseline() {
    support::Fd listener = support::listenLoopback({.backlog = kGames * kPlayers});
    const std::uint16_t port = support::portOf(listener.get());
    if (listener.get() < 0 || port == 0) {
        return false;
    }
    // Only this thread runs now, so the child may go on with ordinary code.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        minimalRelay(listener.get(), kGames * kPlayers);
    }
    listener.reset();
    std::vector<RawClient> players(kGames * kPlayers);
    bool connected = child > 0;
    for (std::size_t i = 0; connected && i < players.size(); ++i) {
        players[i].source =
            support::loopbackAddress(kPlayerNetwork, 2 + static_cast<int>(i) / kPerAddress);
        connected = players[i].open(port);
    }
    RelayFigures f;
    if (connected) {
        std::vector<Game> games = gamesOf(players);
        f = relay(players, games, child, kWarmUp, kBaselineMeasured, nullptr);
    }
    players.clear();
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    if (!connected) {
        return false;
    }
    printRelay("minimal relay: ", f);
    std::printf("minimal relay cpu share: %.4f\n", f.cpuShare);
    std::printf("minimal relay p50 ms: %.3f\n", percentile(f.steady, 0.50));
    std::printf("minimal relay p99 ms: %.3f\n", percentile(f.steady, 0.99));
    return relayOk(f);
}

// The scaling run, measured fairly: the same games of 4 at 60 frames a second against a server
// with T relay threads pinned to T cores, the players' load generator pinned to the other cores
// (one thread per core, each its share of the games on its own epoll loop and timer), the
// players on a network namespace of their own behind a veth pair. Games are added step by step
// until a step's p99 passes kScalingP99Ms, the server refuses new games or a generator thread
// passes kGeneratorLimit of its core (the step then says nothing of the server). The floor
// beside it, in the same run: T copies of a minimal relay, each pinned to one of the same T
// cores, the games spread over them; server and floor ramps alternate, in pairs. The set-up
// pauses the relay, so the server runs without its stall limit (--stall-ms 0) and no frame goes
// on without a player. Pacing is off too: a generator thread held up for a moment sends two
// frames' units close together, and the pace would then hold the second packet back by up to
// 8 ms, which measures the generator rather than what a relay thread holds. The repair wait goes
// with it: with no wait for acknowledgements, a quick game on a fast link counts as one whose
// frames may each wait for the one before to be acknowledged, for up to the repair wait.
constexpr double kScalingP99Ms = 2.0;
constexpr double kGeneratorLimit = 0.7;
constexpr auto kScalingWarmUp = std::chrono::seconds(1);
constexpr auto kScalingRewarm = std::chrono::milliseconds(200);
constexpr std::size_t kScalingBatch = 50; // rooms created at once: the lobby list shows ~60
// Host numbers of the master links, apart from the players'.
constexpr std::size_t kMasterHosts = 16000;

struct ScalingOptions {
    std::vector<int> threads;
    int pairs = 5;
    std::chrono::milliseconds window{2000};
    int windows = 3;
    std::size_t stepPerThread = 25;
    std::size_t most = 0;    // 0: as many as the open-file limit allows
    bool countCalls = false; // the system calls of each measured window, per relayed frame
    bool pinned = true;      // the server's relay threads one per core (--pin-relay-threads)
};

struct ClientShare {
    std::vector<Game*> games;
    std::vector<Sample> samples;
    long long wrong = 0;
    long long unanswered = 0;
    long long sendFailures = 0;
    double cpuShare = 0; // of its core, over the measured window
};

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One generator thread's games for one window: frames sent from t0 (spread evenly over the
// interval) until stopAt, then read until every one is answered or ten seconds have passed.
void relayShare(ClientShare& share, Clock::time_point t0, Clock::time_point from,
                Clock::time_point stopAt) {
    support::ClientLoop loop;
    for (std::size_t g = 0; g < share.games.size(); ++g) {
        for (std::size_t s = 0; s < kPlayers; ++s) {
            loop.add(*share.games[g]->players[s], g * kPlayers + s);
        }
    }
    support::Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    loop.addFd(timer.get(), kTimerTag);
    const Nanos interval(1000000000 / kFramesPerSecond);
    const auto n = static_cast<long long>(share.games.size());
    const auto dueOf = [&](long long event) { return t0 + interval * event / n; };
    long long nextEvent = 0;
    long long outstanding = 0;
    std::optional<std::pair<Clock::time_point, double>> cpuFrom;
    // Past the bound a frame comes late, not never: wait for it, within reason.
    const Clock::time_point giveUp = stopAt + std::chrono::seconds(10);
    armTimer(timer.get(), t0);
    while (Clock::now() < giveUp && (Clock::now() < stopAt || outstanding > 0)) {
        loop.wait(10, [&](std::uint64_t tag) {
            const Clock::time_point now = Clock::now();
            if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                (void)!::read(timer.get(), &expirations, sizeof expirations);
                while (now < stopAt && dueOf(nextEvent) <= now) {
                    share.sendFailures +=
                        sendFrame(*share.games[static_cast<std::size_t>(nextEvent % n)]);
                    ++outstanding;
                    ++nextEvent;
                }
                if (now < stopAt) {
                    armTimer(timer.get(), dueOf(nextEvent));
                }
                return;
            }
            Game& game = *share.games[tag / kPlayers];
            RawClient& client = *game.players[tag % kPlayers];
            if (!client.receive()) {
                loop.remove(client.fd.get());
            }
            const bench::Arrivals got = checkArrivals(game, tag % kPlayers, now, share.samples);
            share.wrong += got.wrong;
            outstanding -= got.completed;
        });
        const Clock::time_point now = Clock::now();
        if (!cpuFrom && now >= from) {
            cpuFrom.emplace(now, threadCpuSeconds());
        }
        if (cpuFrom && share.cpuShare == 0 && now >= stopAt) {
            share.cpuShare = (threadCpuSeconds() - cpuFrom->second) / seconds(now - cpuFrom->first);
        }
    }
    share.unanswered += outstanding;
}

// The machine's load over the last minute (/proc/loadavg): the scaling run may share it.
double loadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(f);
    }
    return load;
}

long long ticksOf(const std::vector<pid_t>& pids) {
    long long sum = 0;
    for (const pid_t p : pids) {
        sum += bench::processTicks(p);
    }
    return sum;
}

// The calls of a window per frame relayed in it, most first, those of at least one in 1000.
void printCalls(const std::optional<std::map<std::string, long long>>& counted,
                std::size_t frames) {
    if (!counted || frames == 0) {
        std::printf("  system calls: not counted (perf stat on syscalls:sys_enter_* failed)\n");
        return;
    }
    std::vector<std::pair<double, std::string>> perFrame;
    for (const auto& [name, n] : *counted) {
        const double each = static_cast<double>(n) / static_cast<double>(frames);
        if (each >= 0.001) {
            perFrame.emplace_back(each, name);
        }
    }
    std::sort(perFrame.rbegin(), perFrame.rend());
    std::printf("  system calls per relayed frame (%zu frames):", frames);
    for (const auto& [each, name] : perFrame) {
        std::printf(" %s %.3f", name.c_str(), each);
    }
    std::printf("\n");
}

struct ScalingStep {
    std::size_t games = 0;
    double p50 = 0;
    double p99 = 0;
    double cpuShare = 0;       // of the server (or every floor copy), in cores
    double generatorShare = 0; // the busiest generator thread's, of its core
    bool ok = false;
};

// Every running game relays for a warm-up and the measured window, on the generator threads,
// each pinned to one of the generator's cores.
ScalingStep measureWindow(std::deque<Game>& games, const std::vector<int>& generatorCores,
                          const std::vector<pid_t>& measured, Clock::duration warmUp,
                          std::chrono::milliseconds window, bool countCalls) {
    std::vector<ClientShare> shares(std::min(generatorCores.size(), games.size()));
    for (std::size_t g = 0; g < games.size(); ++g) {
        shares[g % shares.size()].games.push_back(&games[g]);
    }
    const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(20);
    const Clock::time_point from = t0 + warmUp;
    const Clock::time_point stopAt = from + window;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        threads.emplace_back([&share = shares[i], core = generatorCores[i], t0, from, stopAt] {
            bench::pinThread({core});
            relayShare(share, t0, from, stopAt);
        });
    }
    std::this_thread::sleep_until(from);
    const long long ticksFrom = ticksOf(measured);
    std::optional<bench::SyscallCount> calls;
    if (countCalls) {
        calls.emplace(measured, window);
    }
    std::this_thread::sleep_until(stopAt);
    const long long ticksTo = ticksOf(measured);
    const auto counted = calls ? calls->result() : std::nullopt;
    for (std::thread& t : threads) {
        t.join();
    }
    ScalingStep step;
    step.games = games.size();
    std::vector<double> ms;
    long long wrong = 0, unanswered = 0, failures = 0;
    for (const ClientShare& share : shares) {
        const auto w = within(share.samples, from, stopAt);
        ms.insert(ms.end(), w.begin(), w.end());
        wrong += share.wrong;
        unanswered += share.unanswered;
        failures += share.sendFailures;
        step.generatorShare = std::max(step.generatorShare, share.cpuShare);
    }
    step.p50 = percentile(ms, 0.50);
    step.p99 = percentile(ms, 0.99);
    step.cpuShare =
        static_cast<double>(ticksTo - ticksFrom) / bench::ticksPerSecond() / seconds(window);
    step.ok = wrong == 0 && unanswered == 0 && failures == 0 && !ms.empty();
    if (!step.ok) {
        std::printf("  wrong packets %lld, unanswered %lld, failed sends %lld\n", wrong, unanswered,
                    failures);
    }
    if (countCalls) {
        printCalls(counted, ms.size());
    }
    return step;
}

// A step is measured in several windows and counts by the quietest of them (the least p99; the
// p50 and the CPU shares are the windows' medians, the generator's the most of any window), so
// that somebody else's burst of work does not decide it.
ScalingStep measureStep(std::deque<Game>& games, const std::vector<int>& generatorCores,
                        const std::vector<pid_t>& measured, const ScalingOptions& options) {
    std::vector<ScalingStep> windows;
    for (int w = 0; w < options.windows; ++w) {
        windows.push_back(measureWindow(games, generatorCores, measured,
                                        w == 0 ? kScalingWarmUp : kScalingRewarm, options.window,
                                        options.countCalls));
        if (!windows.back().ok) {
            return windows.back();
        }
    }
    const auto median = [&](auto field) {
        std::vector<double> v;
        for (const ScalingStep& w : windows) {
            v.push_back(w.*field);
        }
        return percentile(v, 0.5);
    };
    ScalingStep step = windows.front();
    step.p50 = median(&ScalingStep::p50);
    for (const ScalingStep& w : windows) {
        step.p99 = std::min(step.p99, w.p99);
        step.generatorShare = std::max(step.generatorShare, w.generatorShare);
    }
    step.cpuShare = median(&ScalingStep::cpuShare);
    return step;
}

// The players of count more games, each from a source address of its own host number.
std::vector<RawClient*> newPlayers(std::deque<RawClient>& players, std::size_t count,
                                   const bench::PlayerNetwork& network) {
    std::vector<RawClient*> fresh;
    for (std::size_t i = 0; i < count * kPlayers; ++i) {
        const std::size_t n = players.size();
        RawClient& c = players.emplace_back();
        c.name = numbered("t", n);
        c.password = numbered("pw", n);
        c.source = network.playerAddress(n / kPerAddress);
        c.address = network.serverAddress();
        fresh.push_back(&c);
    }
    return fresh;
}

// Logs in and starts up to count more games on the lobby server; returns how many it refused.
std::optional<std::size_t> addServerGames(std::deque<RawClient>& players, std::deque<Game>& games,
                                          std::size_t count, std::uint16_t port,
                                          const bench::PlayerNetwork& network) {
    std::size_t refused = 0;
    const bench::PlayerNetwork::Inside inside(network);
    for (std::size_t done = 0; done < count; done += kScalingBatch) {
        const std::size_t batch = std::min(kScalingBatch, count - done);
        std::vector<RawClient*> fresh = newPlayers(players, batch, network);
        const std::size_t firstMaster = players.size() - fresh.size();
        const auto masterSource = [&](int index) {
            return network.playerAddress(
                kMasterHosts + (firstMaster + static_cast<std::size_t>(index)) / kPerAddress);
        };
        if (!support::logInAll(fresh, port, true, true, 0, masterSource)) {
            return std::nullopt;
        }
        std::vector<std::vector<RawClient*>> rooms(batch);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            rooms[i / kPlayers].push_back(fresh[i]);
        }
        std::vector<bool> created;
        const std::size_t first = games.size() + refused;
        if (!support::createGames(rooms, first, &created)) {
            return std::nullopt;
        }
        // The made ones keep their names: the lobby lists them as they were created.
        bool started = true;
        for (std::size_t g = 0; g < rooms.size() && started; ++g) {
            if (!created[g]) {
                ++refused;
                continue;
            }
            std::vector<std::vector<RawClient*>> one{rooms[g]};
            started = support::joinAndStartGames(one, first + g);
            Game& game = games.emplace_back();
            for (std::size_t s = 0; s < kPlayers; ++s) {
                game.players[s] = rooms[g][s];
            }
        }
        if (!started) {
            return std::nullopt;
        }
        if (refused > 0) {
            break;
        }
    }
    return refused;
}

// Connects count more games to the floor's copies, game g to copy g % copies.
bool addFloorGames(std::deque<RawClient>& players, std::deque<Game>& games, std::size_t count,
                   const std::vector<std::uint16_t>& ports, const bench::PlayerNetwork& network) {
    const bench::PlayerNetwork::Inside inside(network);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t port = ports[games.size() % ports.size()];
        std::vector<RawClient*> fresh = newPlayers(players, 1, network);
        Game& game = games.emplace_back();
        for (std::size_t s = 0; s < kPlayers; ++s) {
            if (!fresh[s]->open(port)) {
                return false;
            }
            game.players[s] = fresh[s];
        }
    }
    return true;
}

// One ramp: the most games held at a p99 under kScalingP99Ms (-1 when it went wrong) and the
// figures of each step.
struct Ramp {
    long long held = -1;
    bool generatorLimited = false;
    std::vector<ScalingStep> steps;
    // The step at which the server first refused a game, if it did.
    std::optional<ScalingStep> refusedAt;
};

// Adds step games at a time with add (which returns the number refused, or nothing on failure)
// and measures each step, as the lobby server's or the floor's ramp; own: what the relay says
// of itself after each step, printed with it.
template <typename Add>
Ramp ramp(const char* who, int threads, std::size_t step, std::size_t most,
          const std::vector<int>& generatorCores, const std::vector<pid_t>& measured,
          const ScalingOptions& options, Add&& add, const std::function<std::string()>& own = {}) {
    std::deque<Game> games;
    Ramp r;
    r.held = 0;
    int over = 0;
    while (games.size() + step <= most) {
        const auto refused = add(games, step);
        if (!refused) {
            std::printf("  %s: set-up failed at %zu games\n", who, games.size());
            r.held = -1;
            return r;
        }
        const ScalingStep m = measureStep(games, generatorCores, measured, options);
        r.steps.push_back(m);
        std::printf("  %s, %d threads, %zu games: p50 %.3f ms, p99 %.3f ms, cpu share %.2f, "
                    "generator's busiest thread %.2f, machine load %.1f%s%s\n",
                    who, threads, m.games, m.p50, m.p99, m.cpuShare, m.generatorShare,
                    loadAverage(), own ? own().c_str() : "",
                    *refused > 0 ? " (after new games were refused)" : "");
        std::fflush(stdout);
        if (!m.ok) {
            r.held = -1;
            return r;
        }
        if (m.generatorShare > kGeneratorLimit) {
            std::printf("  %s: the load generator passed %.0f %% of a core; the step says "
                        "nothing of the relay\n",
                        who, kGeneratorLimit * 100);
            r.generatorLimited = true;
            break;
        }
        if (*refused > 0) {
            r.refusedAt = m;
            std::printf("  refused: %zu of the next %zu games with %zu running; the running "
                        "games' p99 meanwhile %.3f ms\n",
                        *refused, step, games.size(), m.p99);
            if (m.p99 < kScalingP99Ms) {
                r.held = static_cast<long long>(m.games);
            }
            break;
        }
        // Two steps in a row over the bound end it: one alone may be somebody else's.
        if (m.p99 >= kScalingP99Ms) {
            if (++over == 2) {
                break;
            }
            continue;
        }
        over = 0;
        r.held = static_cast<long long>(m.games);
    }
    return r;
}

Ramp serverRamp(int threads, std::size_t step, std::size_t most, const std::vector<int>& cores,
                const std::vector<int>& generatorCores, const bench::PlayerNetwork& network,
                const ScalingOptions& options) {
    // The server inherits the affinity of the thread that starts it, and the descriptor limit,
    // within which its connections must fit beside what it keeps for itself.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const auto connections = std::to_string(files.rlim_cur - 100);
    bench::pinThread(cores);
    std::vector<std::string> args = {
        "--hash-cost",       "minimal",   "--relay-threads", std::to_string(threads),
        "--max-connections", connections, "--stall-ms",      "0",
        "--pace-ms",         "0",         "--ack-wait-ms",   "0",
        "--repair-wait-ms",  "0"};
    if (options.pinned) {
        args.emplace_back("--pin-relay-threads");
    }
    const std::uint16_t metricsPort = bench::freeLoopbackPort();
    args.emplace_back("--metrics-listen");
    args.emplace_back("127.0.0.1:" + std::to_string(metricsPort));
    support::ServerProcess server(LOBBY_SERVER_PATH, network.serverAddress(), 0, args);
    bench::pinThread(generatorCores);
    if (!server.running()) {
        std::printf("  the lobby server did not start\n");
        return {};
    }
    std::deque<RawClient> players;
    Ramp r = ramp(
        "server", threads, step, most, generatorCores, {server.pid()}, options,
        [&](std::deque<Game>& games, std::size_t count) {
            return addServerGames(players, games, count, server.port(), network);
        },
        [metricsPort] {
            // What admission goes by, on the thread nearest to its limits.
            const auto busy = bench::largestOf(metricsPort, "lobby_relay_thread_busy_ratio");
            const auto wait = bench::largestOf(metricsPort, "lobby_relay_thread_wait_p99_seconds");
            if (!busy || !wait) {
                return std::string();
            }
            char line[128];
            std::snprintf(line, sizeof line,
                          "; its own figures: busiest relay thread %.2f, longest "
                          "wait p99 %.1f ms",
                          *busy, *wait * 1000);
            return std::string(line);
        });
    if (r.held < 0) {
        std::printf("  server log kept: %s\n", server.logPath().c_str());
        server.keep();
    }
    return r;
}

Ramp floorRamp(int threads, std::size_t step, std::size_t most, const std::vector<int>& cores,
               const std::vector<int>& generatorCores, const bench::PlayerNetwork& network,
               const ScalingOptions& options) {
    std::vector<support::Fd> listeners;
    std::vector<std::uint16_t> ports;
    std::vector<pid_t> copies;
    const std::size_t perCopy = (most / static_cast<std::size_t>(threads) + 1) * kPlayers;
    bool ok = true;
    std::fflush(stdout);
    for (int c = 0; c < threads && ok; ++c) {
        listeners.push_back(
            support::listenLoopback({.backlog = 4096, .address = network.serverAddress()}));
        ports.push_back(support::portOf(listeners.back().get()));
        const pid_t child = listeners.back().valid()
                                ? bench::startFloorRelay(listeners.back().get(), perCopy,
                                                         cores[static_cast<std::size_t>(c)])
                                : -1;
        ok = child > 0;
        if (ok) {
            copies.push_back(child);
        }
    }
    Ramp r;
    if (ok) {
        std::deque<RawClient> players;
        r = ramp("floor", threads, step, most, generatorCores, copies, options,
                 [&](std::deque<Game>& games, std::size_t count) -> std::optional<std::size_t> {
                     if (!addFloorGames(players, games, count, ports, network)) {
                         return std::nullopt;
                     }
                     return 0;
                 });
    } else {
        std::printf("  the floor's copies did not start\n");
    }
    for (const pid_t p : copies) {
        ::kill(p, SIGKILL);
        int status = 0;
        ::waitpid(p, &status, 0);
    }
    return r;
}

// Whether the server began refusing games while the running ones still kept under the bound:
// the first step over it must not come before the first refusal.
void printAdmission(int threads, const Ramp& r) {
    const ScalingStep* over = nullptr;
    for (const ScalingStep& s : r.steps) {
        if (s.p99 >= kScalingP99Ms) {
            over = &s;
            break;
        }
    }
    if (r.refusedAt && (over == nullptr || over->games >= r.refusedAt->games)) {
        std::printf("  admission with %d threads: refusals began at %zu games, the running "
                    "games' p99 %.3f ms, %s\n",
                    threads, r.refusedAt->games, r.refusedAt->p99,
                    r.refusedAt->p99 < kScalingP99Ms ? "before it passed 2 ms" : "after 2 ms");
    } else if (over != nullptr) {
        std::printf("  admission with %d threads: no refusal before the p99 passed 2 ms (%.3f ms "
                    "at %zu games)\n",
                    threads, over->p99, over->games);
    } else {
        std::printf("  admission with %d threads: neither a refusal nor a p99 past 2 ms up to %zu "
                    "games\n",
                    threads, r.steps.empty() ? std::size_t{0} : r.steps.back().games);
    }
}

double medianOf(std::vector<double> v) {
    return v.empty() ? 0 : percentile(v, 0.5);
}

// The CPU (in cores) per 1000 frames a second at this many games, the median over the ramps
// that measured a step of that size; 0 when none did.
double cpuPerThousand(const std::vector<Ramp>& ramps, std::size_t games) {
    std::vector<double> v;
    for (const Ramp& r : ramps) {
        for (const ScalingStep& s : r.steps) {
            if (s.games == games && s.ok) {
                v.push_back(s.cpuShare);
            }
        }
    }
    const double framesPerSecond = static_cast<double>(games) * kFramesPerSecond;
    return v.empty() ? 0 : medianOf(v) / (framesPerSecond / 1000.0);
}

// Relay threads 1, 2, 4 and 6 (as far as the machine has cores to spare for the generator);
// false if a run went wrong.
bool scalingRun(ScalingOptions options) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const std::vector<int> allowed = bench::allowedCores();
    const int cores = static_cast<int>(allowed.size());
    // Each player holds a descriptor here, and one in the server or a floor copy (processes of
    // their own, with limits of their own); a master link meanwhile.
    std::size_t most = static_cast<std::size_t>(files.rlim_cur) / (kPlayers + 1);
    if (options.most > 0) {
        most = std::min(most, options.most);
    }
    const bench::PlayerNetwork network;
    std::printf("scaling: games of %d at %d frames a second, added step by step until the p99 "
                "of a frame's fan-out passes %.0f ms, new games are refused or a generator "
                "thread passes %.0f %% of its core; %zu games at most (open-file limit %llu); "
                "%d pairs of ramps (server, floor) per T, %d windows of %.1f s per step\n",
                kPlayers, kFramesPerSecond, kScalingP99Ms, kGeneratorLimit * 100, most,
                static_cast<unsigned long long>(files.rlim_cur), options.pairs, options.windows,
                seconds(options.window));
    if (network.up()) {
        std::printf("players: their own network namespace behind a veth pair, the server on "
                    "%s\n",
                    network.serverAddress().c_str());
    } else {
        std::printf("players: on loopback, not the fair set-up (%s)\n", network.why().c_str());
    }
    if (options.threads.empty()) {
        for (const int t : {1, 2, 4, 6}) {
            if (t < cores) {
                options.threads.push_back(t);
            }
        }
    }
    struct Row {
        int threads;
        double g, f;
    };
    std::vector<Row> rows;
    for (const int t : options.threads) {
        if (t < 1 || t >= cores) {
            std::printf("scaling: %d threads need %d cores and one for the generator; this "
                        "process may use %d\n",
                        t, t, cores);
            return false;
        }
        const std::vector<int> serverCores(allowed.begin(), allowed.begin() + t);
        const std::vector<int> generatorCores(allowed.begin() + t, allowed.end());
        std::printf("with %d threads: server and floor on cores %s, generator on %s\n", t,
                    bench::coreList(serverCores).c_str(), bench::coreList(generatorCores).c_str());
        const std::size_t step = options.stepPerThread * static_cast<std::size_t>(t);
        std::vector<Ramp> servers, floors;
        for (int pair = 0; pair < options.pairs; ++pair) {
            servers.push_back(
                serverRamp(t, step, most, serverCores, generatorCores, network, options));
            floors.push_back(
                floorRamp(t, step, most, serverCores, generatorCores, network, options));
            if (servers.back().held < 0 || floors.back().held < 0) {
                bench::pinThread(allowed);
                return false;
            }
            std::printf("  pair %d: server %lld%s, floor %lld%s\n", pair + 1, servers.back().held,
                        servers.back().generatorLimited ? " or more" : "", floors.back().held,
                        floors.back().generatorLimited ? " or more" : "");
            printAdmission(t, servers.back());
        }
        std::vector<double> held, floorHeld;
        for (const Ramp& r : servers) {
            held.push_back(static_cast<double>(r.held));
        }
        for (const Ramp& r : floors) {
            floorHeld.push_back(static_cast<double>(r.held));
        }
        const double g = medianOf(held);
        const double f = medianOf(floorHeld);
        // Both hold the smaller of the two, or at least the first step.
        const auto both = static_cast<std::size_t>(std::max(std::min(g, f), double(step)));
        const std::size_t load = both / step * step;
        const double c = cpuPerThousand(servers, load);
        const double d = cpuPerThousand(floors, load);
        std::printf("games held at p99 2 ms with %d threads: %.0f (floor %.0f, ratio %.2f)\n", t, g,
                    f, f > 0 ? g / f : 0.0);
        std::printf("cpu per 1000 frames/s with %d threads: %.4f (floor %.4f, ratio %.2f) at %zu "
                    "games\n",
                    t, c, d, d > 0 ? c / d : 0.0, load);
        std::fflush(stdout);
        rows.push_back({t, g, f});
    }
    bench::pinThread(allowed);
    std::printf("\n| T | G | F | R |\n|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::printf("| %d | %.0f | %.0f | %.2f |\n", r.threads, r.g, r.f, r.f > 0 ? r.g / r.f : 0);
    }
    return true;
}

// --scaling [--pairs N] [--window-ms MS] [--windows N] [--step G] [--most G] [--count-calls]
// [--unpinned] [T...]; nothing when the arguments make no sense.
std::optional<ScalingOptions> scalingOptions(int argc, char** argv) {
    ScalingOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--count-calls") {
            o.countCalls = true;
            continue;
        }
        if (a == "--unpinned") {
            o.pinned = false;
            continue;
        }
        const bool valued = a == "--pairs" || a == "--window-ms" || a == "--windows" ||
                            a == "--step" || a == "--most";
        if (valued && i + 1 >= argc) {
            return std::nullopt;
        }
        const int v = std::atoi(valued ? argv[++i] : argv[i]);
        if (v <= 0) {
            return std::nullopt;
        }
        if (a == "--pairs") {
            o.pairs = v;
        } else if (a == "--window-ms") {
            o.window = std::chrono::milliseconds(v);
        } else if (a == "--windows") {
            o.windows = v;
        } else if (a == "--most") {
            o.most = static_cast<std::size_t>(v);
        } else if (a == "--step") {
            o.stepPerThread = static_cast<std::size_t>(v);
        } else if (!valued) {
            o.threads.push_back(v);
        }
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--scaling") {
        const auto options = scalingOptions(argc, argv);
        if (!options) {
            std::fprintf(stderr, "usage: server_load --scaling [--pairs N] [--window-ms MS] "
                                 "[--windows N] [--step G] [--most G] [--count-calls] [--unpinned] "
                                 "[T...]\n");
            return 2;
        }
        return scalingRun(*options) ? 0 : bench::failed("the scaling run went wrong");
    }
    support::ServerProcess server(LOBBY_SERVER_PATH);
    if (!server.running()) {
        return bench::failed("quorbel-lobby-server did not start");
    }
    const std::uint16_t port = server.port();

    bench::GameLoad load;
    const auto setupStart = Clock::now();
    if (!bench::setUp(load, port)) {
        return bench::failed("the set-up went wrong");
    }
    std::vector<RawClient>& players = load.players;
    std::vector<Game>& games = load.games;
    Burst& burst = load.burst;
    std::printf("set-up: %d accounts made, %d logged in, %d games of %d started in %.1f s\n",
                kGames * kPlayers + kBurstLogins, kGames * kPlayers, kGames, kPlayers,
                seconds(Clock::now() - setupStart));
    std::printf("sources: players from 127.0.0.2 to %s, %d per address (the server allows 16)\n",
                players.back().source.c_str(), kPerAddress);

    std::thread burstThread([&burst, port] { burst.run(port); });
    const RelayFigures f = relay(players, games, server.pid(), kWarmUp, kMeasured, &burst);
    if (!burst.go) {
        burst.go = true;
        burst.go.notify_one();
    }
    burstThread.join();
    const double burstSeconds = seconds(burst.ended - burst.started);

    std::printf("games: %d of %d players, %d frames a second each; %.0f s measured after %.0f s "
                "of warm-up\n",
                kGames, kPlayers, kFramesPerSecond, seconds(kMeasured), seconds(kWarmUp));
    std::printf("relay time: from the send of a frame's last 4-byte unit to the read of the "
                "last of its four 7-byte packets, at the clients\n");
    printRelay("", f);
    std::printf("cpu share: %.4f\n", f.cpuShare);
    std::printf("cpu share of the event-loop thread: %.4f\n", f.loopShare);
    std::printf("clients' relay thread cpu share: %.4f\n", f.clientShare);
    std::printf("relay p50 ms: %.3f\n", percentile(f.steady, 0.50));
    std::printf("relay p99 ms: %.3f\n", percentile(f.steady, 0.99));
    std::printf("relay max ms: %.3f\n", percentile(f.steady, 1.0));
    std::printf("login burst: %d logins on new connections (interactive hashing), %s in %.2f s\n",
                kBurstLogins, burst.ok ? "all logged in" : "NOT all logged in", burstSeconds);
    std::printf("logins per second: %.1f\n", kBurstLogins / burstSeconds);
    std::printf("relay p50 during logins ms: %.3f\n", percentile(f.duringBurst, 0.50));
    std::printf("relay p99 during logins ms: %.3f\n", percentile(f.duringBurst, 0.99));
    std::printf("frames during logins: %zu\n", f.duringBurst.size());
    std::printf("cpu share during logins: %.4f (hashing workers included), event-loop thread "
                "%.4f\n",
                f.burstCpuShare, f.burstLoopShare);
    std::printf("server resident memory MiB: %.1f\n",
                static_cast<double>(bench::residentKiB(server.pid())) / 1024.0);
    const bool ok = burst.ok && relayOk(f);
    if (!ok) {
        std::fprintf(stderr, "server_load: the relay or the burst went wrong (log: %s)\n",
                     server.logPath().c_str());
        server.keep();
        return 1;
    }
    server.stop();
    players.clear();
    burst.clients.clear();
    if (!baseline()) {
        return bench::failed("the minimal relay went wrong");
    }
    // One pair per T here: the five pairs of the fair run take hours (server_load --scaling).
    ScalingOptions quick;
    quick.pairs = 1;
    return scalingRun(quick) ? 0 : bench::failed("the scaling run went wrong");
}
