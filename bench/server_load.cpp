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
#include "support/CpuTicks.h"
#include "support/Failed.h"
#include "support/GameLoad.h"
#include "support/Percentile.h"
#include "support/ResidentMemory.h"

#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// The scaling run: the same games of 4 at 60 frames a second against a server with T relay
// threads, added step by step until a step's p99 passes kScalingP99Ms or the server refuses new
// games. The clients relay on several threads of their own (each its share of the games, on
// its own epoll loop and timer); the set-up pauses the relay, so the server runs without its
// stall limit (--stall-ms 0) and no frame goes on without a player. Pacing is off too: a
// client thread held up for a moment by somebody else's work sends two frames' units close
// together, and the pace would then hold the second packet back by up to 8 ms, which measures
// the machine's other load rather than what a relay thread holds.
constexpr double kScalingP99Ms = 2.0;
constexpr auto kScalingWarmUp = std::chrono::seconds(1);
constexpr auto kScalingMeasured = std::chrono::seconds(2);
constexpr auto kScalingRewarm = std::chrono::milliseconds(200);
constexpr int kScalingWindows = 3;
constexpr std::size_t kScalingBatch = 50; // rooms created at once: the lobby list shows ~60
constexpr int kScalingFirstNetwork = 10;  // 127.10.x.y and up: the players' links
constexpr int kScalingMasterNetwork = 9;

struct ClientShare {
    std::vector<Game*> games;
    std::vector<Sample> samples;
    long long wrong = 0;
    long long unanswered = 0;
    long long sendFailures = 0;
};

// One client thread's games for one window: frames sent from t0 (spread evenly over the
// interval) until stopAt, then read until every one is answered or ten seconds have passed.
void relayShare(ClientShare& share, Clock::time_point t0, Clock::time_point stopAt) {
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
    }
    share.unanswered += outstanding;
}

// The machine's load over the last minute (/proc/loadavg): the scaling run shares it.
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

struct ScalingStep {
    std::size_t games = 0;
    double p50 = 0;
    double p99 = 0;
    double cpuShare = 0;
    bool ok = false;
};

// Every running game relays for a warm-up and the measured window, on the client threads.
ScalingStep measureWindow(std::deque<Game>& games, int clientThreads, pid_t server,
                          Clock::duration warmUp) {
    std::vector<ClientShare> shares(static_cast<std::size_t>(clientThreads));
    for (std::size_t g = 0; g < games.size(); ++g) {
        shares[g % shares.size()].games.push_back(&games[g]);
    }
    const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(20);
    const Clock::time_point from = t0 + warmUp;
    const Clock::time_point stopAt = from + kScalingMeasured;
    std::vector<std::thread> threads;
    for (ClientShare& share : shares) {
        threads.emplace_back([&share, t0, stopAt] { relayShare(share, t0, stopAt); });
    }
    std::this_thread::sleep_until(from);
    const long long ticksFrom = bench::processTicks(server);
    std::this_thread::sleep_until(stopAt);
    const long long ticksTo = bench::processTicks(server);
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
    }
    step.p50 = percentile(ms, 0.50);
    step.p99 = percentile(ms, 0.99);
    step.cpuShare = static_cast<double>(ticksTo - ticksFrom) / bench::ticksPerSecond() /
                    seconds(kScalingMeasured);
    step.ok = wrong == 0 && unanswered == 0 && failures == 0 && !ms.empty();
    if (!step.ok) {
        std::printf("  wrong packets %lld, unanswered %lld, failed sends %lld\n", wrong, unanswered,
                    failures);
    }
    return step;
}

// The machine is shared: a step is measured in kScalingWindows windows and counts by the
// quietest of them (the least p99; the p50 and the CPU share are the windows' medians), so
// that somebody else's burst of work does not decide it.
ScalingStep measureStep(std::deque<Game>& games, int clientThreads, pid_t server) {
    std::vector<ScalingStep> windows;
    for (int w = 0; w < kScalingWindows; ++w) {
        windows.push_back(
            measureWindow(games, clientThreads, server, w == 0 ? kScalingWarmUp : kScalingRewarm));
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
    }
    step.cpuShare = median(&ScalingStep::cpuShare);
    return step;
}

// Logs in and starts up to count more games; returns how many the server refused.
std::optional<std::size_t> addGames(std::deque<RawClient>& players, std::deque<Game>& games,
                                    std::size_t count, std::uint16_t port, int threads) {
    std::size_t refused = 0;
    for (std::size_t done = 0; done < count; done += kScalingBatch) {
        const std::size_t batch = std::min(kScalingBatch, count - done);
        std::vector<RawClient*> fresh;
        for (std::size_t i = 0; i < batch * kPlayers; ++i) {
            const std::size_t n = players.size();
            RawClient& c = players.emplace_back();
            c.name = numbered("t", n);
            c.name += numbered("x", static_cast<std::size_t>(threads));
            c.password = numbered("pw", n);
            const int host = static_cast<int>(n / kPerAddress);
            c.source = support::loopbackAddress(kScalingFirstNetwork + host / 250, 2 + host % 250);
            fresh.push_back(&c);
        }
        if (!support::logInAll(fresh, port, true, true, kScalingMasterNetwork)) {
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
        std::vector<std::vector<RawClient*>> made;
        for (std::size_t g = 0; g < rooms.size(); ++g) {
            if (created[g]) {
                made.push_back(rooms[g]);
            } else {
                ++refused;
            }
        }
        // The made ones keep their names: the lobby lists them as they were created.
        std::vector<std::vector<RawClient*>> ordered;
        std::vector<std::size_t> numbers;
        for (std::size_t g = 0; g < rooms.size(); ++g) {
            if (created[g]) {
                numbers.push_back(first + g);
            }
        }
        bool started = true;
        for (std::size_t k = 0; k < made.size() && started; ++k) {
            std::vector<std::vector<RawClient*>> one{made[k]};
            started = support::joinAndStartGames(one, numbers[k]);
        }
        if (!started) {
            return std::nullopt;
        }
        for (const auto& room : made) {
            Game& g = games.emplace_back();
            for (std::size_t s = 0; s < kPlayers; ++s) {
                g.players[s] = room[s];
            }
        }
        if (refused > 0) {
            break;
        }
    }
    return refused;
}

// The most games whose p99 stays under kScalingP99Ms with this many relay threads, or -1 when
// the run went wrong.
long long scaling(int threads, std::size_t step, std::size_t most) {
    support::ServerProcess server(LOBBY_SERVER_PATH,
                                  {"--hash-cost", "minimal", "--relay-threads",
                                   std::to_string(threads), "--max-connections", "100000",
                                   "--stall-ms", "0", "--pace-ms", "0", "--ack-wait-ms", "0"});
    if (!server.running()) {
        return -1;
    }
    const int clientThreads = std::clamp(threads, 2, 8);
    std::deque<RawClient> players;
    std::deque<Game> games;
    long long held = 0;
    int over = 0;
    while (games.size() + step <= most) {
        const auto refused = addGames(players, games, step, server.port(), threads);
        if (!refused) {
            std::printf("  set-up failed at %zu games (log: %s)\n", games.size(),
                        server.logPath().c_str());
            server.keep();
            return -1;
        }
        const ScalingStep m = measureStep(games, clientThreads, server.pid());
        std::printf("  %d relay threads, %zu games: p50 %.3f ms, p99 %.3f ms, server cpu share "
                    "%.2f, machine load %.1f%s\n",
                    threads, m.games, m.p50, m.p99, m.cpuShare, loadAverage(),
                    *refused > 0 ? " (after new games were refused)" : "");
        if (!m.ok) {
            server.keep();
            return -1;
        }
        if (*refused > 0) {
            std::printf("  refused: %zu of the next %zu games with %zu running; the running "
                        "games' p99 meanwhile %.3f ms\n",
                        *refused, step, games.size(), m.p99);
            if (m.p99 < kScalingP99Ms) {
                held = static_cast<long long>(m.games);
            }
            break;
        }
        // Two steps in a row over the bound end it: one alone may be the machine's.
        if (m.p99 >= kScalingP99Ms) {
            if (++over == 2) {
                break;
            }
            continue;
        }
        over = 0;
        held = static_cast<long long>(m.games);
    }
    return held;
}

// Relay threads 1, 2, 4 and one per core; false if a run went wrong.
bool scalingRun(std::vector<int> counts) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // Each client holds a descriptor here and one in the server, a master link meanwhile.
    const std::size_t most = static_cast<std::size_t>(files.rlim_cur) / (kPlayers * 2 + 1);
    std::printf("scaling: games of %d at %d frames a second, added %s until the p99 of a "
                "frame's fan-out passes %.0f ms or new games are refused; %zu games at most "
                "(open-file limit %llu)\n",
                kPlayers, kFramesPerSecond, "step by step", kScalingP99Ms, most,
                static_cast<unsigned long long>(files.rlim_cur));
    if (counts.empty()) {
        counts = {1, 2, 4};
        if (cores > 4) {
            counts.push_back(cores);
        }
    }
    for (const int t : counts) {
        const std::size_t step = static_cast<std::size_t>(25 * t);
        const long long held = scaling(t, step, most);
        if (held < 0) {
            return false;
        }
        std::printf("games held at p99 2 ms with %d threads: %lld\n", t, held);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // --scaling [T...]: the scaling run alone, with these numbers of relay threads.
    if (argc > 1 && std::string(argv[1]) == "--scaling") {
        std::vector<int> counts;
        for (int i = 2; i < argc; ++i) {
            counts.push_back(std::atoi(argv[i]));
        }
        return scalingRun(counts) ? 0 : bench::failed("the scaling run went wrong");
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
    return scalingRun({}) ? 0 : bench::failed("the scaling run went wrong");
}
