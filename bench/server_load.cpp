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
#include "RawClients.h"
#include "ServerProcess.h"

#include <sys/resource.h>
#include <sys/timerfd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using bench::Clock;
using bench::RawClient;
using Nanos = std::chrono::nanoseconds;
using namespace std::string_literals;

constexpr int kGames = 50;
constexpr int kPlayers = 4;
constexpr int kFramesPerSecond = 60;
constexpr int kBurstLogins = 64;
constexpr int kPerAddress = 15;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kMeasured = std::chrono::seconds(20);
constexpr auto kAfterBurst = std::chrono::seconds(2);
constexpr auto kDrain = std::chrono::seconds(1);
constexpr std::size_t kDown = 7;
constexpr char kInSync = 1;
// The source networks (127.0.N.x): players' game links, their master links, the burst's logins,
// the burst's accounts being made and their master links.
constexpr int kPlayerNetwork = 0;
constexpr int kMasterNetwork = 1;
constexpr int kBurstNetwork = 2;
constexpr int kBurstSetupNetwork = 3;
constexpr int kBurstMasterNetwork = 4;
constexpr std::uint64_t kTimerTag = 1ULL << 40;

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
    p[4] = p[5] = frameByte(frame);
    p[6] = kInSync;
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

// Nearest rank.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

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
        std::vector<bench::Conversation> talks;
        bool connected = true;
        for (RawClient& c : clients) {
            connected = connected && c.open(port);
            bench::Conversation t;
            t.clients = {&c};
            t.steps.push_back({0, [] { return bench::kHello; }, {{0, bench::literal("ok")}}});
            t.steps.push_back({0,
                               [&c] { return "\x03,"s + c.name + "," + c.password + "\0"s; },
                               {{0, bench::literal("login,ok")}}});
            talks.push_back(std::move(t));
        }
        ok = connected && bench::converse(talks, std::chrono::seconds(120), "login burst");
        ended = Clock::now();
        over = true;
    }
};

int fail(const char* what) {
    std::fprintf(stderr, "server_load: %s\n", what);
    return 1;
}

} // namespace

int main() {
    bench::ServerProcess server;
    if (!server.running()) {
        return fail("lobby-server did not start");
    }
    const std::uint16_t port = server.port();
    const double tick = bench::ServerProcess::ticksPerSecond();

    std::vector<RawClient> players(kGames * kPlayers);
    std::vector<RawClient*> playerLinks;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].name = "p" + std::to_string(i);
        players[i].password = "pw" + std::to_string(i * 7 + 3);
        players[i].source =
            bench::loopbackAddress(kPlayerNetwork, 2 + static_cast<int>(i) / kPerAddress);
        playerLinks.push_back(&players[i]);
    }
    Burst burst;
    burst.clients.resize(kBurstLogins);
    std::vector<RawClient*> burstSetup;
    std::vector<RawClient> burstSetupLinks(kBurstLogins);
    for (int i = 0; i < kBurstLogins; ++i) {
        RawClient& c = burst.clients[static_cast<std::size_t>(i)];
        c.name = "b" + std::to_string(i);
        c.password = "pb" + std::to_string(i * 11 + 5);
        c.source = bench::loopbackAddress(kBurstNetwork, 2 + i / kPerAddress);
        RawClient& s = burstSetupLinks[static_cast<std::size_t>(i)];
        s.name = c.name;
        s.password = c.password;
        s.source = bench::loopbackAddress(kBurstSetupNetwork, 2 + i / kPerAddress);
        burstSetup.push_back(&s);
    }

    const auto setupStart = Clock::now();
    if (!bench::logInAll(burstSetup, port, true, false, kBurstMasterNetwork) ||
        !bench::logInAll(playerLinks, port, true, true, kMasterNetwork)) {
        return fail("the accounts could not be made and logged in");
    }
    burstSetupLinks.clear();
    std::vector<std::vector<RawClient*>> gameLinks(kGames);
    std::vector<Game> games(kGames);
    for (int g = 0; g < kGames; ++g) {
        for (int s = 0; s < kPlayers; ++s) {
            RawClient* p = &players[static_cast<std::size_t>(g * kPlayers + s)];
            gameLinks[static_cast<std::size_t>(g)].push_back(p);
            games[static_cast<std::size_t>(g)].players[static_cast<std::size_t>(s)] = p;
        }
    }
    if (!bench::startGames(gameLinks)) {
        return fail("the games could not be set up and started");
    }
    std::printf("set-up: %d accounts made, %d logged in, %d games of %d started in %.1f s\n",
                kGames * kPlayers + kBurstLogins, kGames * kPlayers, kGames, kPlayers,
                seconds(Clock::now() - setupStart));
    std::printf("sources: players from 127.0.0.2 to %s, %d per address (the server allows 16)\n",
                players.back().source.c_str(), kPerAddress);

    std::thread burstThread([&burst, port] { burst.run(port); });

    bench::ClientLoop loop;
    for (std::size_t i = 0; i < players.size(); ++i) {
        loop.add(players[i], i);
    }
    bench::Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    loop.addFd(timer.get(), kTimerTag);

    const Nanos interval(1000000000 / kFramesPerSecond);
    const Clock::time_point t0 = Clock::now() + std::chrono::milliseconds(20);
    const auto dueOf = [&](long long event) { return t0 + interval * event / kGames; };
    long long nextEvent = 0;
    std::vector<Sample> samples;
    long long wrong = 0;
    long long sendFailures = 0;

    const Clock::time_point steadyFrom = t0 + kWarmUp;
    const Clock::time_point steadyTo = steadyFrom + kMeasured;
    long long ticksFrom = -1, ticksTo = -1, loopTicksFrom = -1, loopTicksTo = -1;
    long long burstTicksFrom = -1, burstTicksTo = -1, burstLoopFrom = -1, burstLoopTo = -1;
    Clock::time_point ticksFromAt, ticksToAt, burstTicksFromAt, burstTicksToAt;
    double clientCpuFrom = 0, clientCpuTo = 0;
    bool burstStarted = false;
    bool burstSeen = false;
    Clock::time_point stopSendingAt = Clock::time_point::max();
    Clock::time_point endAt = Clock::time_point::max();
    const Clock::time_point bound = t0 + kWarmUp + kMeasured + std::chrono::seconds(180);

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
                            ++sendFailures;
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
                    ++wrong;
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
        if (ticksFrom < 0 && now >= steadyFrom) {
            ticksFrom = server.cpuTicks();
            loopTicksFrom = server.loopThreadTicks();
            ticksFromAt = Clock::now();
            clientCpuFrom = threadCpuSeconds();
        }
        if (ticksTo < 0 && now >= steadyTo) {
            ticksTo = server.cpuTicks();
            loopTicksTo = server.loopThreadTicks();
            ticksToAt = Clock::now();
            clientCpuTo = threadCpuSeconds();
        }
        if (!burstStarted && ticksTo >= 0) {
            burstStarted = true;
            burstTicksFrom = server.cpuTicks();
            burstLoopFrom = server.loopThreadTicks();
            burstTicksFromAt = Clock::now();
            burst.go = true;
            burst.go.notify_one();
        }
        if (burstStarted && !burstSeen && burst.over) {
            burstSeen = true;
            burstTicksTo = server.cpuTicks();
            burstLoopTo = server.loopThreadTicks();
            burstTicksToAt = Clock::now();
            stopSendingAt = now + kAfterBurst;
        }
        if (stopSendingAt != Clock::time_point::max() && now >= stopSendingAt &&
            endAt == Clock::time_point::max()) {
            endAt = now + kDrain;
        }
    }
    if (!burstStarted) {
        burst.go = true;
        burst.go.notify_one();
    }
    burstThread.join();

    long long frames = 0;
    long long unanswered = 0;
    for (const Game& g : games) {
        frames += static_cast<long long>(g.sentAt.size());
        unanswered += std::count_if(g.answered.begin(), g.answered.end(),
                                    [](std::uint8_t n) { return n < kPlayers; });
    }
    const std::vector<double> steady = within(samples, steadyFrom, steadyTo);
    const std::vector<double> during = within(samples, burst.started, burst.ended);
    const double wall = seconds(ticksToAt - ticksFromAt);
    const double cpuShare = static_cast<double>(ticksTo - ticksFrom) / tick / wall;
    const double loopShare = static_cast<double>(loopTicksTo - loopTicksFrom) / tick / wall;
    const double burstWall = seconds(burstTicksToAt - burstTicksFromAt);
    const double burstSeconds = seconds(burst.ended - burst.started);

    std::printf("games: %d of %d players, %d frames a second each; %.0f s measured after %.0f s "
                "of warm-up\n",
                kGames, kPlayers, kFramesPerSecond, seconds(kMeasured), seconds(kWarmUp));
    std::printf("relay time: from the send of a frame's last 4-byte unit to the read of the "
                "last of its four 7-byte packets, at the clients\n");
    std::printf("frames relayed: %lld (%zu in the measured window), wrong packets %lld, "
                "unanswered %lld, failed sends %lld\n",
                frames, steady.size(), wrong, unanswered, sendFailures);
    std::printf("cpu share: %.4f\n", cpuShare);
    std::printf("cpu share of the event-loop thread: %.4f\n", loopShare);
    std::printf("clients' relay thread cpu share: %.4f\n", (clientCpuTo - clientCpuFrom) / wall);
    std::printf("relay p50 ms: %.3f\n", percentile(steady, 0.50));
    std::printf("relay p99 ms: %.3f\n", percentile(steady, 0.99));
    std::printf("relay max ms: %.3f\n", percentile(steady, 1.0));
    std::printf("login burst: %d logins on new connections (interactive hashing), %s in %.2f s\n",
                kBurstLogins, burst.ok ? "all logged in" : "NOT all logged in", burstSeconds);
    std::printf("logins per second: %.1f\n", kBurstLogins / burstSeconds);
    std::printf("relay p50 during logins ms: %.3f\n", percentile(during, 0.50));
    std::printf("relay p99 during logins ms: %.3f\n", percentile(during, 0.99));
    std::printf("frames during logins: %zu\n", during.size());
    std::printf("cpu share during logins: %.4f (hashing workers included), event-loop thread "
                "%.4f\n",
                static_cast<double>(burstTicksTo - burstTicksFrom) / tick / burstWall,
                static_cast<double>(burstLoopTo - burstLoopFrom) / tick / burstWall);
    std::printf("server resident memory MiB: %.1f\n",
                static_cast<double>(server.residentKiB()) / 1024.0);
    const bool ok =
        burst.ok && wrong == 0 && sendFailures == 0 && !steady.empty() && unanswered == 0;
    if (!ok) {
        std::fprintf(stderr, "server_load: the relay or the burst went wrong (log: %s)\n",
                     server.logPath().c_str());
        server.keep();
    }
    return ok ? 0 : 1;
}
