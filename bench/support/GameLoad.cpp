/*
 * Makes the accounts, starts the games and drives them at a fixed frame rate, timing how long each
 * frame takes to come back to its whole game. setUp comes first; relay then runs one loop on the
 * calling thread, where a timer sends frames and arriving bytes are checked against what is
 * expected. A burst of logins, if given, waits on another thread until relay releases it after the
 * steady window. Packets are matched to frames by their order alone, so the counts kept in each
 * game must follow the bytes on its links.
 */
#include "support/GameLoad.h"

#include "Conversation.h"
#include "LoopbackSockets.h"
#include "MessageCatalogue.h"
#include "RawLobbyRoads.h"
#include "support/CpuTicks.h"

#include <sys/resource.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bench {

namespace {

using support::RawClient;
using Nanos = std::chrono::nanoseconds;

constexpr auto kAfterBurst = std::chrono::seconds(2);
constexpr auto kDrain = std::chrono::seconds(1);
constexpr std::size_t kDown = messages::kFrameLength;
constexpr char kInSync = messages::frameStatus::inSync;

// Bytes 1..254 only: 00 and FF would be escaped on the way.
char slotByte(int slot, std::size_t frame) {
    // Slot 2, frame 17 gives 0x20 + 2 + 1 = 0x23; the low digit runs from 1 to F, so two slots
    // never share a value.
    return static_cast<char>(0x10 * slot + static_cast<int>(frame % 15) + 1);
}
// Runs from 20 to 219. Together with slotByte's cycle of 15 it repeats after 600 frames, so a
// packet that is off by fewer frames does not match.
char frameByte(std::size_t frame) {
    return static_cast<char>(frame % 200 + 20);
}

double threadCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

// Share of one core: 150 ticks at 100 a second over 3 s is 0.5; several busy threads can bring it
// above 1.
double share(long long ticks, const Reading& from, const Reading& to) {
    return static_cast<double>(ticks) / bench::ticksPerSecond() / seconds(to.at - from.at);
}

} // namespace

// Picks by the time of sending, the end left out, so a frame sent in the window counts even if its
// answer came later.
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

// One shot at an absolute time, so it must be armed again after each firing; a time already past
// fires at once. 5,250,000,000 ns becomes 5 s and 250,000,000 ns.
void armTimer(int fd, Clock::time_point at) {
    itimerspec spec{};
    const auto ns = std::chrono::duration_cast<Nanos>(at.time_since_epoch()).count();
    spec.it_value.tv_sec = ns / 1000000000;
    spec.it_value.tv_nsec = ns % 1000000000;
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

std::string numbered(const char* prefix, std::size_t n) {
    std::string text = prefix;
    text += std::to_string(n);
    return text;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string unit(int slot, std::size_t frame) {
    return {slotByte(slot, frame), frameByte(frame), frameByte(frame),
            static_cast<char>(0xA0 + slot)};
}

// Must mirror unit: byte s - 1 is slot s's own byte, and the shared bytes carry the frame byte
// that every slot sent.
std::string expectedPacket(std::size_t frame) {
    std::string p(kDown, '\0');
    for (int s = 1; s <= kPlayers; ++s) {
        p[static_cast<std::size_t>(s - 1)] = slotByte(s, frame);
    }
    p[messages::frameByte::shared11] = p[messages::frameByte::shared13] = frameByte(frame);
    p[messages::frameByte::status] = kInSync;
    return p;
}

long long sendFrame(Game& game) {
    const std::size_t frame = game.sentAt.size();
    long long failures = 0;
    for (int s = 0; s < kPlayers; ++s) {
        if (!game.players[static_cast<std::size_t>(s)]->say(unit(s + 1, frame))) {
            ++failures;
        }
    }
    // Taken after the last send, so a sample leaves out the time spent sending. The frame is
    // recorded even if a send failed, which keeps sentAt and answered the same length.
    game.sentAt.push_back(Clock::now());
    game.answered.push_back(0);
    return failures;
}

// Cuts the inbox into whole packets and compares each with the one due next for this slot; a part
// packet at the end waits for more bytes.
Arrivals checkArrivals(Game& game, std::size_t slot, Clock::time_point now,
                       std::vector<Sample>& samples) {
    Arrivals got;
    RawClient& client = *game.players[slot];
    std::size_t at = 0;
    for (; client.inbox.size() - at >= kDown; at += kDown) {
        // A wrong packet uses up a frame number too, so it does not make the following ones wrong,
        // but its frame never reaches kPlayers and ends as unanswered.
        const std::size_t frame = game.received[slot]++;
        if (frame >= game.sentAt.size() ||
            client.inbox.compare(at, kDown, expectedPacket(frame)) != 0) {
            ++got.wrong;
            continue;
        }
        if (++game.answered[frame] == kPlayers) {
            ++got.completed;
            samples.push_back(
                {game.sentAt[frame],
                 std::chrono::duration<double, std::milli>(now - game.sentAt[frame]).count()});
        }
    }
    client.inbox.erase(0, at);
    return got;
}

// Blocks until relay sets go, so it needs its own thread.
void Burst::run(std::uint16_t port) {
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
    // Set last, because relay reads started and ended once it has seen it.
    over = true;
}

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
    // Spreads the games evenly over one frame interval: event kGames is game 0 again, exactly one
    // interval after event 0. Multiplying before dividing keeps rounding from piling up.
    const auto dueOf = [&](long long event) { return t0 + interval * event / kGames; };
    long long nextEvent = 0;
    std::vector<Sample> samples;

    const Clock::time_point steadyFrom = t0 + warmUp;
    const Clock::time_point steadyTo = steadyFrom + measured;
    std::optional<Reading> from, to, burstFrom, burstTo;
    Clock::time_point stopSendingAt = Clock::time_point::max();
    Clock::time_point endAt = Clock::time_point::max();
    // Ends the run even if the burst never finishes; longer than the 120 s given to its logins.
    const Clock::time_point bound = steadyTo + std::chrono::seconds(180);

    armTimer(timer.get(), t0);
    while (Clock::now() < endAt && Clock::now() < bound) {
        loop.wait(1000, [&](std::uint64_t tag) {
            const Clock::time_point now = Clock::now();
            if (tag == kTimerTag) {
                std::uint64_t expirations = 0;
                (void)!::read(timer.get(), &expirations, sizeof expirations);
                // A late wake sends every event that has come due, so the frame rate holds on
                // average.
                while (now < stopSendingAt && dueOf(nextEvent) <= now) {
                    f.sendFailures +=
                        sendFrame(games[static_cast<std::size_t>(nextEvent % kGames)]);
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
            f.wrong += checkArrivals(games[tag / kPlayers], tag % kPlayers, now, samples).wrong;
        });
        // The phases, looked at between events (a /proc read is a few tens of microseconds).
        const Clock::time_point now = Clock::now();
        if (!from && now >= steadyFrom) {
            from = Reading::of(server);
        }
        if (!to && now >= steadyTo) {
            to = Reading::of(server);
            // With a burst, sending goes on while it runs, and its first reading is the steady
            // window's last. Without one, sending stops here.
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
        // Leaves time for the last answers before frames are counted as unanswered.
        if (now >= stopSendingAt && endAt == Clock::time_point::max()) {
            endAt = now + kDrain;
        }
    }

    for (const Game& g : games) {
        f.frames += static_cast<long long>(g.sentAt.size());
        f.unanswered += std::count_if(g.answered.begin(), g.answered.end(),
                                      [](std::uint8_t n) { return n < kPlayers; });
    }
    // Readings come a little after the planned times, so the shares divide by the time between
    // readings, while samples are picked by the planned window.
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

// An empty steady window fails too, since a run with no samples could otherwise pass on zero
// counts.
bool relayOk(const RelayFigures& f) {
    return f.wrong == 0 && f.sendFailures == 0 && f.unanswered == 0 && !f.steady.empty();
}

// Player i takes slot i % kPlayers of game i / kPlayers, as relay works out from the tag. The
// games point into players, so that vector must not be resized afterwards.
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

bool setUp(GameLoad& load, std::uint16_t port) {
    load.players.resize(kGames * kPlayers);
    std::vector<RawClient*> playerLinks;
    for (std::size_t i = 0; i < load.players.size(); ++i) {
        RawClient& p = load.players[i];
        p.name = numbered("p", i);
        // Player 5 is p5 with password pw38; the source address moves on by one after each
        // kPerAddress players.
        p.password = numbered("pw", i * 7 + 3);
        p.source = support::loopbackAddress(kPlayerNetwork, 2 + static_cast<int>(i) / kPerAddress);
        playerLinks.push_back(&p);
    }
    load.burst.clients.resize(kBurstLogins);
    std::vector<RawClient*> burstSetup;
    // The burst accounts are made over these links, with the same names and passwords, so that
    // load.burst.clients stay unopened until Burst::run.
    std::vector<RawClient> burstSetupLinks(kBurstLogins);
    for (int i = 0; i < kBurstLogins; ++i) {
        RawClient& c = load.burst.clients[static_cast<std::size_t>(i)];
        c.name = numbered("b", static_cast<std::size_t>(i));
        c.password = numbered("pb", static_cast<std::size_t>(i * 11 + 5));
        c.source = support::loopbackAddress(kBurstNetwork, 2 + i / kPerAddress);
        RawClient& s = burstSetupLinks[static_cast<std::size_t>(i)];
        s.name = c.name;
        s.password = c.password;
        s.source = support::loopbackAddress(kBurstSetupNetwork, 2 + i / kPerAddress);
        burstSetup.push_back(&s);
    }
    if (!support::logInAll(burstSetup, port, true, false, kBurstMasterNetwork) ||
        !support::logInAll(playerLinks, port, true, true, kMasterNetwork)) {
        std::fprintf(stderr, "the accounts could not be made and logged in\n");
        return false;
    }
    load.games = gamesOf(load.players);
    std::vector<std::vector<RawClient*>> gameLinks(kGames);
    // The same grouping as in gamesOf, or units and expected packets would belong to different
    // games.
    for (std::size_t i = 0; i < load.players.size(); ++i) {
        gameLinks[i / kPlayers].push_back(&load.players[i]);
    }
    if (!support::startGames(gameLinks)) {
        std::fprintf(stderr, "the games could not be set up and started\n");
        return false;
    }
    return true;
}

} // namespace bench
