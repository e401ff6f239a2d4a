// The relay's round trip through the real window, offscreen: a stand-in game sends a 22-byte
// packet, a stand-in server gets its 4 bytes up and answers 7, the game gets the rebuilt packet.
// The baseline is the same round trip through a minimal epoll forwarder doing the same byte
// transforms; the two alternate in blocks within one run. Then a flood both ways through the
// client: its resident memory before and after, and what each side received. Every peer is a
// plain socket of ours on 127.0.0.1. A benchmark, not a test: a high ratio still exits 0, a
// wrong or lost packet does not.
#include "LoopbackSockets.h"
#include "TestPorts.h"
#include "support/EventPump.h"
#include "support/Failed.h"
#include "support/OffscreenClient.h"
#include "support/Percentile.h"
#include "support/ResidentMemory.h"

#include "Form1.h"
#include "MessageCatalogue.h"
#include "gameListener.h"

#include <QApplication>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::percentile;
using support::Fd;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpRounds = 200;
constexpr int kBlocks = 10; // per contender, alternating which one goes first
constexpr int kBlockRounds = 200;
constexpr int kFloodPackets = 100000;
constexpr auto kFloodBound = std::chrono::seconds(60);
// With both senders done, this long without a byte on either side ends the flood.
constexpr auto kFloodQuiet = std::chrono::milliseconds(500);
constexpr auto kStepBound = std::chrono::seconds(10);
// Blocking calls give up this often so that the threads see deadlines and failures.
constexpr int kSocketTimeoutMs = 100;
constexpr auto kWake = std::chrono::milliseconds(5);
constexpr int kSlot = 1;

constexpr std::size_t kGameLength = 22;
constexpr std::size_t kUpLength = messages::kRelayUnitLength;
constexpr std::size_t kDownLength = messages::kFrameLength;
constexpr char kStatusInSync = messages::frameStatus::inSync;
constexpr char kGameConnected = static_cast<char>(messages::code::gameConnected);

// Blocking, no Nagle, and never stuck for longer than a timeout's period.
void tune(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval period{};
    period.tv_usec = kSocketTimeoutMs * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &period, sizeof period);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &period, sizeof period);
}

Fd tuned(Fd s) {
    if (s.get() >= 0) {
        tune(s.get());
    }
    return s;
}

Fd connectTuned(std::uint16_t port) {
    return tuned(support::connectLoopback(port));
}

Fd acceptTuned(int listener, int timeoutMs) {
    return tuned(support::acceptWithin(listener, timeoutMs));
}

// When a blocking call gives up: at its deadline, or when another thread has failed.
struct Limits {
    Clock::time_point deadline;
    const std::atomic<bool>* abort = nullptr;
    bool over() const { return Clock::now() >= deadline || (abort != nullptr && abort->load()); }
};

bool retryable(ssize_t n) {
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// All n bytes through io (a send or a receive of what is left from an offset), retrying what
// may be retried until the limits are over.
template <typename Io> bool whole(std::size_t n, const Limits& limits, Io io) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t moved = io(done);
        if (moved > 0) {
            done += static_cast<std::size_t>(moved);
        } else if (!retryable(moved) || limits.over()) {
            return false;
        }
    }
    return true;
}

bool sendAll(int fd, const char* bytes, std::size_t n, const Limits& limits) {
    return whole(n, limits, [&](std::size_t done) {
        return ::send(fd, bytes + done, n - done, MSG_NOSIGNAL);
    });
}

bool recvExact(int fd, char* bytes, std::size_t n, const Limits& limits) {
    return whole(n, limits,
                 [&](std::size_t done) { return ::recv(fd, bytes + done, n - done, 0); });
}

// Bytes from 01 to FE, different in every round, so a stale or misplaced byte shows.
char byteOf(int round, int k) {
    return static_cast<char>(1 + (round * 31 + k * 17) % 254);
}

using GamePacket = std::array<char, kGameLength>;
using UpPacket = std::array<char, kUpLength>;
using DownPacket = std::array<char, kDownLength>;

GamePacket gamePacket(int round) {
    GamePacket p{};
    for (std::size_t k = 0; k < p.size(); ++k) {
        p[k] = byteOf(round, static_cast<int>(k));
    }
    return p;
}

DownPacket serverPacket(int round) {
    DownPacket d{};
    for (std::size_t k = 0; k + 1 < d.size(); ++k) {
        d[k] = byteOf(round + 7, static_cast<int>(k) + 40);
    }
    d[kDownLength - 1] = kStatusInSync;
    return d;
}

// Indexes from 0: the slot byte at 4 + slot - 1, and the shared bytes at 10, 12 and 13.
UpPacket expectedUp(const GamePacket& p) {
    return {p[3 + kSlot], p[10], p[12], p[13]};
}

GamePacket expectedDown(const GamePacket& p, const DownPacket& d) {
    GamePacket g = p;
    std::copy(d.begin(), d.begin() + 4, g.begin() + 4);
    g[10] = d[4];
    g[12] = d[5];
    return g;
}

// One block of round trips, the game and the server each on a thread of their own.
struct Block {
    int gameFd = -1;
    int serverFd = -1;
    int firstRound = 0;
    int rounds = 0;
    Limits limits;
    std::function<void()> wake; // tells the driving loop that a thread has ended
    std::vector<double> micros;
    // Per round, for the split into the way up and the way down.
    std::vector<Clock::time_point> sentAt, upAt, downAt, backAt;
    std::atomic<bool> failed{false};
    std::atomic<int> running{0};
    std::atomic<int> wrongUp{0};
    std::atomic<int> wrongDown{0};
    std::atomic<const char*> failure{nullptr};

    void fail(const char* what) {
        const char* none = nullptr;
        failure.compare_exchange_strong(none, what);
        failed = true;
    }
    void finish() {
        running.fetch_sub(1);
        wake();
    }
};

void playGame(Block& b) {
    for (int i = 0; i < b.rounds && !b.failed; ++i) {
        const int round = b.firstRound + i;
        const GamePacket p = gamePacket(round);
        const GamePacket expected = expectedDown(p, serverPacket(round));
        GamePacket got{};
        const auto start = Clock::now();
        if (!sendAll(b.gameFd, p.data(), p.size(), b.limits)) {
            b.fail("the game could not send");
            break;
        }
        if (!recvExact(b.gameFd, got.data(), got.size(), b.limits)) {
            b.fail("the game got no packet back");
            break;
        }
        const auto end = Clock::now();
        b.sentAt[static_cast<std::size_t>(i)] = start;
        b.backAt[static_cast<std::size_t>(i)] = end;
        b.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (got != expected) {
            ++b.wrongDown;
        }
    }
    b.finish();
}

void playServer(Block& b) {
    for (int i = 0; i < b.rounds && !b.failed; ++i) {
        const int round = b.firstRound + i;
        UpPacket up{};
        if (!recvExact(b.serverFd, up.data(), up.size(), b.limits)) {
            b.fail("the server got no packet up");
            break;
        }
        b.upAt[static_cast<std::size_t>(i)] = Clock::now();
        if (up != expectedUp(gamePacket(round))) {
            ++b.wrongUp;
        }
        const DownPacket d = serverPacket(round);
        b.downAt[static_cast<std::size_t>(i)] = Clock::now();
        if (!sendAll(b.serverFd, d.data(), d.size(), b.limits)) {
            b.fail("the server could not send");
            break;
        }
    }
    b.finish();
}

// The client runs on this thread: its event loop turns until the condition holds or the
// deadline passes. The timer only bounds each wait; the threads' posted event ends it early.
bool pumpClient(const std::function<bool()>& done, Clock::time_point deadline) {
    return bench::pumpUntil(done, deadline, kWake);
}

// The baseline: one thread, two sockets, and the relay's transforms written out plainly.
class Forwarder {
public:
    Forwarder(Fd gameSide, Fd serverSide)
        : game_(std::move(gameSide)), server_(std::move(serverSide)),
          poller_(::epoll_create1(EPOLL_CLOEXEC)), wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
        watch(game_.get());
        watch(server_.get());
        watch(wakeFd_.get());
    }
    bool ready() const { return game_.get() >= 0 && server_.get() >= 0 && poller_.get() >= 0; }

    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_.get(), &one, sizeof one);
    }

    void run(const std::function<bool()>& done, Clock::time_point deadline) {
        std::array<epoll_event, 3> events{};
        while (!done() && Clock::now() < deadline) {
            const int n = ::epoll_wait(poller_.get(), events.data(), events.size(),
                                       static_cast<int>(kWake.count()));
            for (int i = 0; i < n; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == game_.get()) {
                    fromGame(readAll(fd));
                } else if (fd == server_.get()) {
                    fromServer(readAll(fd));
                } else {
                    std::uint64_t count = 0;
                    (void)!::read(fd, &count, sizeof count);
                }
            }
        }
    }

private:
    void watch(int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, fd, &ev);
    }

    std::string readAll(int fd) {
        std::array<char, 65536> area{};
        const ssize_t n = ::recv(fd, area.data(), area.size(), MSG_DONTWAIT);
        return n > 0 ? std::string(area.data(), static_cast<std::size_t>(n)) : std::string();
    }

    static void send(int fd, const std::string& bytes) {
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void fromGame(const std::string& p) {
        if (p.empty()) {
            return;
        }
        last_ = p;
        std::string up;
        for (const std::size_t at :
             {std::size_t{3 + kSlot}, std::size_t{10}, std::size_t{12}, std::size_t{13}}) {
            if (at < p.size()) {
                up.push_back(messages::escapedByte(p[at]));
            }
        }
        head_ = p.size() >= 14 ? std::optional<char>(p[13]) : std::nullopt;
        send(server_.get(), up);
    }

    void fromServer(const std::string& s) {
        if (s.empty()) {
            return;
        }
        const std::string d = messages::readRelayDown(s);
        std::string g = s;
        if (d.size() == kDownLength) {
            if (last_.size() < 13) {
                return;
            }
            g = last_;
            std::copy(d.begin(), d.begin() + messages::kSlots, g.begin() + 4);
            g[10] = d[messages::frameByte::shared11];
            g[12] = d[messages::frameByte::shared13];
        }
        g = messages::unescaped(std::move(g));
        if (g.size() == kGameLength && head_) {
            g[13] = *head_;
        }
        send(game_.get(), g);
    }

    Fd game_;
    Fd server_;
    Fd poller_;
    Fd wakeFd_;
    std::string last_;
    std::optional<char> head_;
};

// One contender's round trips: the game and the server threads, and the contender's own loop
// on this thread until both have ended.
using Driver = std::function<void(const std::function<bool()>& done, Clock::time_point until)>;

struct Contender {
    Contender(const char* n, int game, int server, Driver d, std::function<void()> w)
        : name(n), gameFd(game), serverFd(server), drive(std::move(d)), wake(std::move(w)) {}

    const char* name;
    int gameFd;
    int serverFd;
    Driver drive;
    std::function<void()> wake;
    std::vector<double> micros;
    std::vector<double> upMicros;   // game's send to the server's receive
    std::vector<double> downMicros; // server's send to the game's receive
    int wrongUp = 0;
    int wrongDown = 0;
};

bool runBlock(Contender& c, int firstRound, int rounds, bool keep) {
    Block b;
    b.gameFd = c.gameFd;
    b.serverFd = c.serverFd;
    b.firstRound = firstRound;
    b.rounds = rounds;
    b.limits.deadline = Clock::now() + kStepBound;
    b.limits.abort = &b.failed;
    b.wake = c.wake;
    b.running = 2;
    const auto n = static_cast<std::size_t>(rounds);
    b.micros.reserve(n);
    for (auto* v : {&b.sentAt, &b.upAt, &b.downAt, &b.backAt}) {
        v->resize(n);
    }
    std::thread game(playGame, std::ref(b));
    std::thread server(playServer, std::ref(b));
    c.drive([&b] { return b.running.load() == 0; }, b.limits.deadline);
    game.join();
    server.join();
    if (b.failed) {
        std::fprintf(stderr, "relay_latency: %s: %s (from round %d)\n", c.name, b.failure.load(),
                     firstRound);
        return false;
    }
    if (keep) {
        c.micros.insert(c.micros.end(), b.micros.begin(), b.micros.end());
        for (std::size_t i = 0; i < n; ++i) {
            using Micros = std::chrono::duration<double, std::micro>;
            c.upMicros.push_back(Micros(b.upAt[i] - b.sentAt[i]).count());
            c.downMicros.push_back(Micros(b.backAt[i] - b.downAt[i]).count());
        }
        c.wrongUp += b.wrongUp;
        c.wrongDown += b.wrongDown;
    }
    return true;
}

struct Flood {
    int gameFd = -1;
    int serverFd = -1;
    Limits limits;
    std::atomic<int> sendersRunning{2};
    std::atomic<bool> stop{false};
    std::atomic<long long> gameReceived{0};
    std::atomic<long long> serverReceived{0};
    std::atomic<long long> gameSent{0};
    std::atomic<long long> serverSent{0};
    std::atomic<Clock::rep> lastByte{0};
};

void floodSend(Flood& f, int fd, const char* bytes, std::size_t n, std::atomic<long long>& sent) {
    for (int i = 0; i < kFloodPackets && !f.limits.over(); ++i) {
        if (!sendAll(fd, bytes, n, f.limits)) {
            break;
        }
        sent += static_cast<long long>(n);
    }
    f.sendersRunning.fetch_sub(1);
    bench::wakeClient();
}

void floodDrain(Flood& f, int fd, std::atomic<long long>& received) {
    std::vector<char> area(65536);
    while (!f.stop) {
        const ssize_t n = ::recv(fd, area.data(), area.size(), 0);
        if (n > 0) {
            received += n;
            f.lastByte = Clock::now().time_since_epoch().count();
        } else if (!retryable(n)) {
            break;
        }
    }
}

// Runs work on a thread while the client's loop turns; for the steps of setting up.
bool whileClientRuns(const std::function<bool()>& work) {
    return bench::whileClientRuns(work, kStepBound, kWake, bench::PastBound::stopTurning);
}

} // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    Fd masterListener = support::listenLoopback();
    const std::uint16_t gamePort = support::UnusedPort();
    if (masterListener.get() < 0 || gamePort == 0) {
        return bench::failed("no free port on 127.0.0.1");
    }

    QApplication app(argc, argv);
    bench::OffscreenClient window(
        bench::loopbackConstants(support::portOf(masterListener.get()), gamePort));
    core::Lobby& lobby = window.lobby();

    Fd clientServer;
    if (!whileClientRuns([&] {
            clientServer = acceptTuned(masterListener.get(), 5000);
            std::array<char, 4> hello{};
            const Limits limits{Clock::now() + kStepBound};
            return clientServer.get() >= 0 &&
                   recvExact(clientServer.get(), hello.data(), hello.size(), limits) &&
                   hello == std::array<char, 4>{1, 0, 1, 4};
        })) {
        return bench::failed("the client did not connect and say hello to the master");
    }

    lobby.currentState = core::state::inGame;
    lobby.mySlot = kSlot;
    try {
        gamelink::listenForGame(lobby);
    } catch (const net::SocketError&) {
        return bench::failed("the client could not listen on its game port");
    }
    Fd clientGame = connectTuned(gamePort);
    if (clientGame.get() < 0 || !whileClientRuns([&] {
            char notice = 0;
            return recvExact(clientServer.get(), &notice, 1, Limits{Clock::now() + kStepBound}) &&
                   notice == kGameConnected;
        })) {
        return bench::failed("the client did not take the game's connection and tell the server");
    }

    // The forwarder's two links: the game's end and the server's end are ours.
    Fd forwarderListener = support::listenLoopback();
    Fd forwarderGame = connectTuned(support::portOf(forwarderListener.get()));
    Fd forwarderGameSide = acceptTuned(forwarderListener.get(), 1000);
    Fd forwarderServerSide = connectTuned(support::portOf(masterListener.get()));
    Fd forwarderServer = acceptTuned(masterListener.get(), 1000);
    Forwarder forwarder(std::move(forwarderGameSide), std::move(forwarderServerSide));
    if (forwarderGame.get() < 0 || forwarderServer.get() < 0 || !forwarder.ready()) {
        return bench::failed("the forwarder's links could not be made");
    }

    Contender client{"client", clientGame.get(), clientServer.get(), pumpClient, bench::wakeClient};
    Contender baseline{"forwarder", forwarderGame.get(), forwarderServer.get(),
                       [&forwarder](const std::function<bool()>& done, Clock::time_point until) {
                           forwarder.run(done, until);
                       },
                       [&forwarder] { forwarder.wake(); }};

    int round = 0;
    bool ok = runBlock(client, round, kWarmUpRounds, false) &&
              runBlock(baseline, round, kWarmUpRounds, false);
    round += kWarmUpRounds;
    for (int block = 0; ok && block < kBlocks; ++block) {
        Contender& first = block % 2 == 0 ? client : baseline;
        Contender& second = block % 2 == 0 ? baseline : client;
        ok = runBlock(first, round, kBlockRounds, true) &&
             runBlock(second, round, kBlockRounds, true);
        round += kBlockRounds;
    }
    if (!ok) {
        return 1;
    }

    const double clientP50 = percentile(client.micros, 0.50);
    const double baselineP50 = percentile(baseline.micros, 0.50);
    std::printf("round trips: %zu each after %d warm-up, in %d alternating blocks of %d\n",
                client.micros.size(), kWarmUpRounds, 2 * kBlocks, kBlockRounds);
    for (const Contender* c : {&client, &baseline}) {
        std::printf("%-9s p50 %8.1f us  p99 %8.1f us  wrong up %d, wrong down %d\n", c->name,
                    percentile(c->micros, 0.50), percentile(c->micros, 0.99), c->wrongUp,
                    c->wrongDown);
    }
    for (const Contender* c : {&client, &baseline}) {
        std::printf("%-9s way up p50 %6.1f us, way down p50 %6.1f us\n", c->name,
                    percentile(c->upMicros, 0.50), percentile(c->downMicros, 0.50));
    }
    std::printf("ratio: %.3f (client p50 / forwarder p50; target <= 1.2)\n",
                clientP50 / baselineP50);
    std::printf("p99 ratio: %.3f (client p99 / forwarder p99)\n",
                percentile(client.micros, 0.99) / percentile(baseline.micros, 0.99));

    // The flood: both sides at full speed through the client; merged packets are expected.
    Flood flood;
    flood.gameFd = clientGame.get();
    flood.serverFd = clientServer.get();
    flood.limits.deadline = Clock::now() + kFloodBound;
    flood.lastByte = Clock::now().time_since_epoch().count();
    const GamePacket floodUp = gamePacket(1);
    const DownPacket floodDown = serverPacket(1);
    const long rssBefore = bench::selfResidentKiB();
    const auto floodStart = Clock::now();
    std::thread gameDrain(floodDrain, std::ref(flood), flood.gameFd, std::ref(flood.gameReceived));
    std::thread serverDrain(floodDrain, std::ref(flood), flood.serverFd,
                            std::ref(flood.serverReceived));
    std::thread gameSend(floodSend, std::ref(flood), flood.gameFd, floodUp.data(), floodUp.size(),
                         std::ref(flood.gameSent));
    std::thread serverSend(floodSend, std::ref(flood), flood.serverFd, floodDown.data(),
                           floodDown.size(), std::ref(flood.serverSent));
    const bool settled = pumpClient(
        [&flood] {
            const Clock::time_point last{Clock::duration(flood.lastByte.load())};
            return flood.sendersRunning.load() == 0 && Clock::now() - last >= kFloodQuiet;
        },
        flood.limits.deadline);
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    flood.stop = true;
    for (std::thread* t : {&gameSend, &serverSend, &gameDrain, &serverDrain}) {
        t->join();
    }
    const long rssAfter = bench::selfResidentKiB();

    std::printf("flood: %lld bytes up from the game, %lld down from the server, %s in %.1f s\n",
                flood.gameSent.load(), flood.serverSent.load(),
                settled ? "settled" : "stopped by the time bound", floodSeconds);
    std::printf("flood received: server %lld bytes, game %lld bytes\n", flood.serverReceived.load(),
                flood.gameReceived.load());
    std::printf("resident memory: %ld KiB before the flood, %ld KiB after\n", rssBefore, rssAfter);

    // The client must still relay once the flood has drained.
    const int wrongBefore = client.wrongUp + client.wrongDown;
    const bool alive = settled && runBlock(client, round, 1, true) &&
                       client.wrongUp + client.wrongDown == wrongBefore;
    std::printf("relay after the flood: %s\n", alive ? "yes" : "no");
    window.reportBoxes("relay_latency");
    const bool exact = client.wrongUp == 0 && client.wrongDown == 0 && baseline.wrongUp == 0 &&
                       baseline.wrongDown == 0;
    return alive && exact ? 0 : 1;
}
