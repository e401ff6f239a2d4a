// The lobby server under the load of 50 running games of 4 players: the real lobby-server as a
// child process (default options, so interactive password hashing), 200 plain-socket clients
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
#include "support/Percentile.h"
#include "support/ResidentMemory.h"

#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using bench::percentile;
using support::RawClient;
using Nanos = std::chrono::nanoseconds;
using namespace std::string_literals;

constexpr int kGames = 50;
constexpr int kPlayers = 4;
constexpr int kFramesPerSecond = 60;
constexpr int kBurstLogins = 64;
constexpr int kPerAddress = 15;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kMeasured = std::chrono::seconds(20);
constexpr auto kBaselineMeasured = std::chrono::seconds(10);
constexpr auto kAfterBurst = std::chrono::seconds(2);
constexpr auto kDrain = std::chrono::seconds(1);
constexpr std::size_t kDown = messages::kFrameLength;
constexpr std::size_t kUp = messages::kRelayUnitLength;
constexpr char kInSync = messages::frameStatus::inSync;
// The source networks (127.0.N.x): players' game links, their master links, the burst's logins,
// the burst's accounts being made and their master links.
constexpr int kPlayerNetwork = 0;
constexpr int kMasterNetwork = 1;
constexpr int kBurstNetwork = 2;
constexpr int kBurstSetupNetwork = 3;
constexpr int kBurstMasterNetwork = 4;
constexpr std::uint64_t kTimerTag = 1ULL << 40;

// Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "p" + std::string(...).
std::string numbered(const char* prefix, std::size_t n) {
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

// Bytes 1..254 only: 00 and FF would be escaped on the way.
char slotByte(int slot, std::size_t frame) {
    return static_cast<char>(0x10 * slot + static_cast<int>(frame % 15) + 1);
}
char frameByte(std::size_t frame) {
    return static_cast<char>(frame % 200 + 20);
}

std::string unit(int slot, std::size_t frame) {
    return {slotByte(slot, frame), frameByte(frame), frameByte(frame),
            static_cast<char>(0xA0 + slot)};
}

std::string expectedPacket(std::size_t frame) {
    std::string p(kDown, '\0');
    for (int s = 1; s <= kPlayers; ++s) {
        p[static_cast<std::size_t>(s - 1)] = slotByte(s, frame);
    }
    p[messages::frameByte::shared11] = p[messages::frameByte::shared13] = frameByte(frame);
    p[messages::frameByte::status] = kInSync;
    return p;
}

struct Game {
    std::array<RawClient*, kPlayers> players{};
    std::vector<Clock::time_point> sentAt; // per frame, after the last unit went out
    std::vector<std::uint8_t> answered;    // per frame, players who got its packet
    std::array<std::size_t, kPlayers> received{};
};

struct Sample {
    Clock::time_point sent;
    double ms;
};

std::vector<double> within(const std::vector<Sample>& all, Clock::time_point from,
                           Clock::time_point to) {
    std::vector<double> v;
    for (const Sample& s : all) {
        if (s.sent >= from && s.sent < to) {
            v.push_back(s.ms);
        }
    }
    return v;
}

double threadCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void armTimer(int fd, Clock::time_point at) {
    itimerspec spec{};
    const auto ns = std::chrono::duration_cast<Nanos>(at.time_since_epoch()).count();
    spec.it_value.tv_sec = ns / 1000000000;
    spec.it_value.tv_nsec = ns % 1000000000;
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

// The burst, on its own thread: new connections, each with a version check and a login.
struct Burst {
    std::vector<RawClient> clients;
    std::atomic<bool> go{false};
    std::atomic<bool> over{false};
    Clock::time_point started;
    Clock::time_point ended;
    bool ok = false;

    void run(std::uint16_t port) {
        go.wait(false);
        started = Clock::now();
        std::vector<support::Conversation> talks;
        bool connected = true;
        for (RawClient& c : clients) {
            connected = connected && c.open(port);
            support::Conversation t;
            t.clients = {&c};
            t.steps.push_back({0,
                               [] { return messages::currentVersionHello(); },
                               {{0, support::literal(messages::okReply())}}});
            t.steps.push_back({0,
                               [&c] { return messages::loginRequest(c.name, c.password); },
                               {{0, support::literal(messages::loginReply(true))}}});
            talks.push_back(std::move(t));
        }
        ok = connected && support::converse(talks, std::chrono::seconds(120), "login burst");
        ended = Clock::now();
        over = true;
    }
};

// What one relay run measured.
struct RelayFigures {
    std::vector<double> steady;
    std::vector<double> duringBurst;
    double cpuShare = 0;
    double loopShare = 0;
    double clientShare = 0;
    double burstCpuShare = 0;
    double burstLoopShare = 0;
    long long frames = 0;
    long long unanswered = 0;
    long long wrong = 0;
    long long sendFailures = 0;
};

// /proc figures of the server and the clients' own thread at one moment.
struct Reading {
    long long ticks = 0;
    long long loopTicks = 0;
    double clientCpu = 0;
    Clock::time_point at;

    static Reading of(pid_t server) {
        return {bench::processTicks(server), bench::mainThreadTicks(server), threadCpuSeconds(),
                Clock::now()};
    }
};

double share(long long ticks, const Reading& from, const Reading& to) {
    return static_cast<double>(ticks) / bench::ticksPerSecond() / seconds(to.at - from.at);
}

// The games relay on this thread: a timer sends each game's units when its frame is due, and
// every packet read is checked. A burst, if any, starts once the measured window is over; the
// relay goes on until it has ended and a little longer.
RelayFigures relay(std::vector<RawClient>& players, std::vector<Game>& games, pid_t server,
                   Clock::duration warmUp, Clock::duration measured, Burst* burst) {
    RelayFigures f;
    support::ClientLoop loop;
    for (std::size_t i = 0; i < players.size(); ++i) {
        loop.add(players[i], i);
    }
    support::Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    loop.addFd(timer.get(), kTimerTag);

    const Nanos interval(1000000000 / kFramesPerSecond);
    const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(20);
    const auto dueOf = [&](long long event) { return t0 + interval * event / kGames; };
    long long nextEvent = 0;
    std::vector<Sample> samples;

    const Clock::time_point steadyFrom = t0 + warmUp;
    const Clock::time_point steadyTo = steadyFrom + measured;
    std::optional<Reading> from, to, burstFrom, burstTo;
    Clock::time_point stopSendingAt = Clock::time_point::max();
    Clock::time_point endAt = Clock::time_point::max();
    const Clock::time_point bound = steadyTo + std::chrono::seconds(180);

    armTimer(timer.get(), t0);
    while (Clock::now() < endAt && Clock::now() < bound) {
        loop.wait(1000, [&](std::uint64_t tag) {
            const Clock::time_point now = Clock::now();
            if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                (void)!::read(timer.get(), &expirations, sizeof expirations);
                while (now < stopSendingAt && dueOf(nextEvent) <= now) {
                    Game& game = games[static_cast<std::size_t>(nextEvent % kGames)];
                    const auto frame = static_cast<std::size_t>(nextEvent / kGames);
                    for (int s = 0; s < kPlayers; ++s) {
                        if (!game.players[static_cast<std::size_t>(s)]->say(unit(s + 1, frame))) {
                            ++f.sendFailures;
                        }
                    }
                    game.sentAt.push_back(Clock::now());
                    game.answered.push_back(0);
                    ++nextEvent;
                }
                if (now < stopSendingAt) {
                    armTimer(timer.get(), dueOf(nextEvent));
                }
                return;
            }
            RawClient& client = players[tag];
            if (!client.receive()) {
                loop.remove(client.fd.get());
            }
            Game& game = games[tag / kPlayers];
            const std::size_t slot = tag % kPlayers;
            std::size_t at = 0;
            for (; client.inbox.size() - at >= kDown; at += kDown) {
                const std::size_t frame = game.received[slot]++;
                if (frame >= game.sentAt.size() ||
                    client.inbox.compare(at, kDown, expectedPacket(frame)) != 0) {
                    ++f.wrong;
                    continue;
                }
                if (++game.answered[frame] == kPlayers) {
                    samples.push_back(
                        {game.sentAt[frame],
                         std::chrono::duration<double, std::milli>(now - game.sentAt[frame])
                             .count()});
                }
            }
            client.inbox.erase(0, at);
        });
        // The phases, looked at between events (a /proc read is a few tens of microseconds).
        const Clock::time_point now = Clock::now();
        if (!from && now >= steadyFrom) {
            from = Reading::of(server);
        }
        if (!to && now >= steadyTo) {
            to = Reading::of(server);
            if (burst != nullptr) {
                burstFrom = to;
                burst->go = true;
                burst->go.notify_one();
            } else {
                stopSendingAt = now;
            }
        }
        if (burstFrom && !burstTo && burst->over) {
            burstTo = Reading::of(server);
            stopSendingAt = now + kAfterBurst;
        }
        if (now >= stopSendingAt && endAt == Clock::time_point::max()) {
            endAt = now + kDrain;
        }
    }

    for (const Game& g : games) {
        f.frames += static_cast<long long>(g.sentAt.size());
        f.unanswered += std::count_if(g.answered.begin(), g.answered.end(),
                                      [](std::uint8_t n) { return n < kPlayers; });
    }
    if (from && to) {
        f.steady = within(samples, steadyFrom, steadyTo);
        f.cpuShare = share(to->ticks - from->ticks, *from, *to);
        f.loopShare = share(to->loopTicks - from->loopTicks, *from, *to);
        f.clientShare = (to->clientCpu - from->clientCpu) / seconds(to->at - from->at);
    }
    if (burstFrom && burstTo) {
        f.duringBurst = within(samples, burst->started, burst->ended);
        f.burstCpuShare = share(burstTo->ticks - burstFrom->ticks, *burstFrom, *burstTo);
        f.burstLoopShare = share(burstTo->loopTicks - burstFrom->loopTicks, *burstFrom, *burstTo);
    }
    return f;
}

bool relayOk(const RelayFigures& f) {
    return f.wrong == 0 && f.sendFailures == 0 && f.unanswered == 0 && !f.steady.empty();
}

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

std::vector<Game> gamesOf(std::vector<RawClient>& players) {
    std::vector<Game> games(kGames);
    for (std::size_t i = 0; i < players.size(); ++i) {
        games[i / kPlayers].players[i % kPlayers] = &players[i];
    }
    return games;
}

void printRelay(const char* who, const RelayFigures& f) {
    std::printf("%sframes relayed: %lld (%zu in the measured window), wrong packets %lld, "
                "unanswered %lld, failed sends %lld\n",
                who, f.frames, f.steady.size(), f.wrong, f.unanswered, f.sendFailures);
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

} // namespace

int main() {
    support::ServerProcess server(LOBBY_SERVER_PATH);
    if (!server.running()) {
        return bench::failed("lobby-server did not start");
    }
    const std::uint16_t port = server.port();

    std::vector<RawClient> players(kGames * kPlayers);
    std::vector<RawClient*> playerLinks;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].name = numbered("p", i);
        players[i].password = numbered("pw", i * 7 + 3);
        players[i].source =
            support::loopbackAddress(kPlayerNetwork, 2 + static_cast<int>(i) / kPerAddress);
        playerLinks.push_back(&players[i]);
    }
    Burst burst;
    burst.clients.resize(kBurstLogins);
    std::vector<RawClient*> burstSetup;
    std::vector<RawClient> burstSetupLinks(kBurstLogins);
    for (int i = 0; i < kBurstLogins; ++i) {
        RawClient& c = burst.clients[static_cast<std::size_t>(i)];
        c.name = numbered("b", static_cast<std::size_t>(i));
        c.password = numbered("pb", static_cast<std::size_t>(i * 11 + 5));
        c.source = support::loopbackAddress(kBurstNetwork, 2 + i / kPerAddress);
        RawClient& s = burstSetupLinks[static_cast<std::size_t>(i)];
        s.name = c.name;
        s.password = c.password;
        s.source = support::loopbackAddress(kBurstSetupNetwork, 2 + i / kPerAddress);
        burstSetup.push_back(&s);
    }

    const auto setupStart = Clock::now();
    if (!support::logInAll(burstSetup, port, true, false, kBurstMasterNetwork) ||
        !support::logInAll(playerLinks, port, true, true, kMasterNetwork)) {
        return bench::failed("the accounts could not be made and logged in");
    }
    burstSetupLinks.clear();
    std::vector<Game> games = gamesOf(players);
    std::vector<std::vector<RawClient*>> gameLinks(kGames);
    for (std::size_t i = 0; i < players.size(); ++i) {
        gameLinks[i / kPlayers].push_back(&players[i]);
    }
    if (!support::startGames(gameLinks)) {
        return bench::failed("the games could not be set up and started");
    }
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
    return baseline() ? 0 : bench::failed("the minimal relay went wrong");
}
