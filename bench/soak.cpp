// Resident memory over long runs, client and server.
// The client: the real window offscreen, its master link taken by a stand-in server of ours on
// 127.0.0.1 and its game port by a stand-in game. The window enters the game room (state 10)
// through its own handler of a creation reply, takes 100,000 rosters and readiness changes,
// then the start, and in game (state 11) relays 100,000 packets each way in lockstep: the game
// sends 22 bytes, the server gets 4 and answers 7, the game gets the rebuilt packet. Each
// server message waits until the window has taken the one before, so none merge.
// The server: the real quorbel-lobby-server as a child process; 100,000 client messages in the
// lobby and the game rooms (32 pairs of players creating, listing, joining, getting ready and not,
// leaving, over and over), then 100,000 relay units in a running game of 4, in lockstep.
// Resident memory is read from /proc before and after each phase.
#include "Conversation.h"
#include "LoopbackSockets.h"
#include "MessageCatalogue.h"
#include "RawClient.h"
#include "RawLobbyRoads.h"
#include "ServerProcess.h"
#include "StreamBytes.h"
#include "TestPorts.h"
#include "support/EventPump.h"
#include "support/OffscreenClient.h"
#include "support/ResidentMemory.h"

#include "Form1.h"

#include <QApplication>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using support::Fd;
using namespace std::string_literals;

constexpr int kMessages = 100000;
constexpr auto kStepBound = std::chrono::seconds(10);
constexpr auto kPhaseBound = std::chrono::seconds(300);
constexpr auto kWake = std::chrono::milliseconds(5);
constexpr int kPairs = 32;
constexpr int kPerAddress = 15;
constexpr std::size_t kGamePacket = 22;
constexpr std::size_t kNotice = messages::kGameStartNoticeText.size() + 1; // and its 0x00

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

// Resident memory of who at the start, after the middle phase and at the end.
void printResidentMiB(const char* who, const char* middle, long before, long between, long after) {
    std::printf("%s rss before MiB: %.1f\n", who, mib(before));
    std::printf("%s rss after the %s MiB: %.1f\n", who, middle, mib(between));
    std::printf("%s rss after MiB: %.1f\n", who, mib(after));
}

// Blocking sockets of the stand-ins, waiting with poll so that a deadline always holds.
bool recvExact(int fd, char* bytes, std::size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (!support::waitReadable(fd, deadline)) {
            return false;
        }
        const ssize_t got = ::recv(fd, bytes, n, 0);
        if (got <= 0) {
            return false;
        }
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(int fd, const std::string& bytes) {
    return support::sendAll(fd, bytes, 0);
}

// The window's loop turns on this thread while work runs on another.
bool whileClientRuns(const std::function<bool()>& work, Clock::duration bound = kStepBound) {
    // Past the bound the worker gives up at its own deadlines; the loop must turn till then.
    return bench::whileClientRuns(work, bound, kWake, bench::PastBound::turnUntilDone);
}

bool pumpUntil(const std::function<bool()>& done) {
    return bench::pumpUntil(done, Clock::now() + kStepBound, kWake);
}

// Arrivals at the window's master link, counted on the window's thread and awaited on another.
struct Arrivals {
    std::mutex lock;
    std::condition_variable changed;
    long long count = 0;

    void arrived() {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++count;
        }
        changed.notify_one();
    }
    bool reach(long long n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kStepBound, [&] { return count >= n; });
    }
};

// The game room's messages, round and round: rosters with readiness changing, and both
// readiness words.
std::string roomMessage(int i) {
    switch (i % 4) {
    case 0:
        return messages::roster({{true, "anna", true},
                                 {true, "ben", false},
                                 {true, "cat", true},
                                 {true, "dan", false}});
    case 1: return messages::allReady();
    case 2:
        return messages::roster(
            {{true, "anna", false}, {true, "ben", true}, {}, {true, "dan", true}});
    default: return messages::notReady();
    }
}

// Bytes 1..254, different every round; the slot is 1.
std::string gamePacket(int round) {
    std::string p(kGamePacket, '\0');
    for (std::size_t k = 0; k < p.size(); ++k) {
        p[k] = static_cast<char>(1 + (round * 31 + static_cast<int>(k) * 17) % 254);
    }
    return p;
}

std::string serverPacket(int round) {
    std::string d(7, '\0');
    for (std::size_t k = 0; k < 6; ++k) {
        d[k] = static_cast<char>(1 + (round * 13 + static_cast<int>(k) * 29 + 7) % 254);
    }
    d[6] = 1;
    return d;
}

std::string expectedUp(const std::string& p) {
    return {p[4], p[10], p[12], p[13]};
}

std::string expectedDown(const std::string& p, const std::string& d) {
    std::string g = p;
    std::copy(d.begin(), d.begin() + 4, g.begin() + 4);
    g[10] = d[4];
    g[12] = d[5];
    return g;
}

int soakClient(int argc, char** argv) {
    Fd master = support::listenLoopback();
    const std::uint16_t gamePort = support::UnusedPort();
    if (master.get() < 0 || gamePort == 0) {
        std::fprintf(stderr, "soak: no free port on 127.0.0.1\n");
        return 1;
    }

    QApplication app(argc, argv);
    bench::OffscreenClient window(
        bench::loopbackConstants(support::portOf(master.get()), gamePort));
    core::Lobby& lobby = window.lobby();

    Fd server;
    Fd game;
    if (!whileClientRuns([&] {
            if (!support::waitReadable(master.get(), Clock::now() + kStepBound)) {
                return false;
            }
            server = Fd(::accept4(master.get(), nullptr, nullptr, SOCK_CLOEXEC));
            std::string hello(4, '\0');
            return recvExact(server.get(), hello.data(), 4, Clock::now() + kStepBound) &&
                   hello == support::kRawHello;
        })) {
        std::fprintf(stderr, "soak: the window did not say hello\n");
        return 1;
    }
    // As if the user had created a game of four: the window's own handler opens the room.
    lobby.userName = "anna";
    lobby.playerCount = 4;
    lobby.currentState = core::state::creatingGame;
    if (!sendAll(server.get(), messages::okReply()) ||
        !pumpUntil([&] { return lobby.currentState == core::state::gameRoom; }) ||
        !whileClientRuns([&] {
            game = support::connectLoopback(
                {.port = gamePort, .source = "127.0.0.1", .noDelay = true});
            char ready = 0;
            return game.get() >= 0 &&
                   recvExact(server.get(), &ready, 1, Clock::now() + kStepBound) && ready == 7;
        })) {
        std::fprintf(stderr, "soak: the window did not open the room and take the game\n");
        return 1;
    }

    Arrivals arrivals;
    auto handler = lobby.sMaster->onDataArrival;
    lobby.sMaster->onDataArrival = [&arrivals, handler](std::int32_t bytes) {
        handler(bytes);
        arrivals.arrived();
    };

    const long before = bench::selfResidentKiB();
    bool roomOk = whileClientRuns(
        [&] {
            for (int i = 0; i < kMessages; ++i) {
                if (!sendAll(server.get(), roomMessage(i)) || !arrivals.reach(i + 1)) {
                    return false;
                }
            }
            return true;
        },
        kPhaseBound);
    roomOk = roomOk && lobby.currentState == core::state::gameRoom;
    const long afterRoom = bench::selfResidentKiB();
    const long long roomArrivals = arrivals.count;

    int wrongUp = 0;
    int wrongDown = 0;
    bool gameOk =
        roomOk &&
        whileClientRuns(
            [&] {
                std::string notice(kNotice, '\0');
                if (!sendAll(server.get(), messages::gameStart()) ||
                    !recvExact(game.get(), notice.data(), kNotice, Clock::now() + kStepBound)) {
                    return false;
                }
                for (int round = 0; round < kMessages; ++round) {
                    const auto deadline = Clock::now() + kStepBound;
                    const std::string p = gamePacket(round);
                    const std::string d = serverPacket(round);
                    std::string up(4, '\0');
                    std::string back(kGamePacket, '\0');
                    if (!sendAll(game.get(), p) ||
                        !recvExact(server.get(), up.data(), 4, deadline) ||
                        !sendAll(server.get(), d) ||
                        !recvExact(game.get(), back.data(), kGamePacket, deadline)) {
                        return false;
                    }
                    wrongUp += up != expectedUp(p) ? 1 : 0;
                    wrongDown += back != expectedDown(p, d) ? 1 : 0;
                }
                return true;
            },
            kPhaseBound);
    const long afterGame = bench::selfResidentKiB();

    std::printf("client: %d messages in the game room (state 10), %lld arrivals taken\n", kMessages,
                roomArrivals);
    std::printf("client: %d game packets up and %d server packets down in game (state 11), "
                "wrong up %d, wrong down %d\n",
                kMessages, kMessages, wrongUp, wrongDown);
    printResidentMiB("client", "game room", before, afterRoom, afterGame);
    window.reportBoxes("soak");
    if (!roomOk || !gameOk || wrongUp != 0 || wrongDown != 0) {
        std::fprintf(stderr, "soak: the client's %s went wrong\n", roomOk ? "game" : "room");
        return 1;
    }
    return 0;
}

// One pair's round in the lobby and a room: 8 client messages.
support::Conversation pairRound(support::RawClient& a, support::RawClient& b, int pair,
                                std::string& joinText, int rounds) {
    using support::literal;
    const std::string game = "S" + std::to_string(pair);
    const std::string leave = messages::leaveBytes(messages::leaveGame);
    support::Conversation c;
    c.clients = {&a, &b};
    c.rounds = rounds;
    c.steps.push_back({0,
                       [game] { return messages::createGameRequest(game, 2); },
                       {{0, literal(messages::okReply())}}});
    c.steps.push_back(
        {1, [] { return messages::lobbyRequest(); }, {{1, support::lobbyEntry(game, &joinText)}}});
    const std::string joined = messages::roster({{true, a.name, false}, {true, b.name, false}});
    c.steps.push_back(
        {1, [&joinText] { return joinText; }, {{0, literal(joined)}, {1, literal(joined)}}});
    const std::string aReady = messages::roster({{true, a.name, true}, {true, b.name, false}});
    c.steps.push_back({0,
                       [] { return messages::gameConnected(); },
                       {{0, literal(aReady)}, {1, literal(aReady)}}});
    const std::string allReady = messages::allReady();
    const std::string notReady = messages::notReady();
    c.steps.push_back({1,
                       [] { return messages::gameConnected(); },
                       {{0, literal(allReady)}, {1, literal(allReady)}}});
    c.steps.push_back({1,
                       [] { return messages::gameClosed(); },
                       {{0, literal(notReady)}, {1, literal(notReady)}}});
    c.steps.push_back(
        {1, [leave] { return leave; }, {{0, literal(messages::roster({{true, a.name, true}}))}}});
    c.steps.push_back({0, [leave] { return leave; }, {}});
    return c;
}

int soakServer() {
    support::ServerProcess server(LOBBY_SERVER_PATH, {"--hash-cost", "minimal"});
    if (!server.running()) {
        std::fprintf(stderr, "soak: quorbel-lobby-server did not start\n");
        return 1;
    }
    std::vector<support::RawClient> clients(2 * kPairs + 4);
    std::vector<support::RawClient*> all;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].name = (i < 2 * kPairs ? (i % 2 == 0 ? "a" : "b") : "g") + std::to_string(i);
        clients[i].password = "pw" + std::to_string(i);
        clients[i].source = support::loopbackAddress(0, 2 + static_cast<int>(i) / kPerAddress);
        all.push_back(&clients[i]);
    }
    if (!support::logInAll(all, server.port(), true, true, 1)) {
        std::fprintf(stderr, "soak: the players could not log in\n");
        return 1;
    }
    const long before = bench::residentKiB(server.pid());

    const int rounds = (kMessages + 8 * kPairs - 1) / (8 * kPairs);
    std::vector<std::string> joinTexts(kPairs);
    std::vector<support::Conversation> lobby;
    for (int p = 0; p < kPairs; ++p) {
        lobby.push_back(pairRound(clients[static_cast<std::size_t>(2 * p)],
                                  clients[static_cast<std::size_t>(2 * p + 1)], p,
                                  joinTexts[static_cast<std::size_t>(p)], rounds));
    }
    const auto lobbyStart = Clock::now();
    const bool lobbyOk = support::converse(lobby, kPhaseBound, "soak lobby");
    long long lobbyMessages = 0;
    for (const support::Conversation& c : lobby) {
        lobbyMessages += c.messagesSent;
    }
    const double lobbySeconds = std::chrono::duration<double>(Clock::now() - lobbyStart).count();
    const long afterLobby = bench::residentKiB(server.pid());

    // A game of four, then lockstep frames: every player's unit, then every player's packet.
    std::vector<std::vector<support::RawClient*>> games(1);
    for (std::size_t i = 2 * kPairs; i < clients.size(); ++i) {
        games[0].push_back(&clients[i]);
    }
    bool gameOk = support::startGames(games);
    long long gameMessages = 0;
    if (gameOk) {
        support::Conversation frames;
        frames.clients = games[0];
        frames.rounds = kMessages / 4;
        std::string packet;
        for (int s = 1; s <= 4; ++s) {
            packet.push_back(static_cast<char>(0x10 * s + 1));
        }
        packet += "\x21\x22"s; // the bytes for 11 and 13
        packet += messages::frameStatus::inSync;
        for (int s = 0; s < 4; ++s) {
            std::vector<support::Expect> expects;
            if (s == 3) {
                for (int k = 0; k < 4; ++k) {
                    expects.push_back({k, support::literal(packet)});
                }
            }
            const std::string unit = {static_cast<char>(0x10 * (s + 1) + 1), '\x21', '\x22',
                                      static_cast<char>(0xA1 + s)};
            frames.steps.push_back({s, [unit] { return unit; }, expects});
        }
        std::vector<support::Conversation> running;
        running.push_back(std::move(frames));
        gameOk = support::converse(running, kPhaseBound, "soak game");
        gameMessages = running[0].messagesSent;
    }
    const long afterGame = bench::residentKiB(server.pid());

    std::printf("server: %lld client messages in the lobby and rooms (%d pairs) in %.1f s, %lld "
                "relay units in a running game of 4\n",
                lobbyMessages, kPairs, lobbySeconds, gameMessages);
    printResidentMiB("server", "lobby and rooms", before, afterLobby, afterGame);
    if (!lobbyOk || !gameOk) {
        std::fprintf(stderr, "soak: the server's %s went wrong (log: %s)\n",
                     lobbyOk ? "game" : "lobby", server.logPath().c_str());
        server.keep();
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    const int client = soakClient(argc, argv);
    const int server = soakServer();
    return client != 0 ? client : server;
}
