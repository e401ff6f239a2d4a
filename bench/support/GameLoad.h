// The load of 50 running games of 4 plain-socket players on a lobby server, shared by the
// benchmarks that measure it: the players log in and set the games up with the client's bytes,
// then relay one 4-byte unit per frame at 60 frames a second on one epoll thread woken by a
// timer, the games spread evenly over the frame interval. A burst of logins on new
// connections, on a second thread, may run once the measured window is over.
#pragma once

#include "RawClient.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr int kGames = 50;
constexpr int kPlayers = 4;
constexpr int kFramesPerSecond = 60;
constexpr int kBurstLogins = 64;
// The server takes at most 16 connections per address: the clients come from 127.0.0.2 and up.
constexpr int kPerAddress = 15;
// The source networks (127.0.N.x): players' game links, their master links, the burst's logins,
// the burst's accounts being made and their master links.
constexpr int kPlayerNetwork = 0;
constexpr int kMasterNetwork = 1;
constexpr int kBurstNetwork = 2;
constexpr int kBurstSetupNetwork = 3;
constexpr int kBurstMasterNetwork = 4;

// The relay loop's timer among the clients' tags.
constexpr std::uint64_t kTimerTag = 1ULL << 40;

// Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "p" + std::string(...).
std::string numbered(const char* prefix, std::size_t n);
double seconds(Clock::duration d);
// A timerfd set to go off at that time.
void armTimer(int fd, Clock::time_point at);

// A frame's relay time, by when its last unit was sent.
struct Sample {
    Clock::time_point sent;
    double ms;
};
// The times of the frames sent in [from, to).
std::vector<double> within(const std::vector<Sample>& all, Clock::time_point from,
                           Clock::time_point to);

struct Game {
    std::array<support::RawClient*, kPlayers> players{};
    std::vector<Clock::time_point> sentAt; // per frame, after the last unit went out
    std::vector<std::uint8_t> answered;    // per frame, players who got its packet
    std::array<std::size_t, kPlayers> received{};
};

// Sends each player's unit of the game's next frame and notes when; how many sends failed.
long long sendFrame(Game& game);

// What the whole packets a player had read came to.
struct Arrivals {
    long long wrong = 0;     // out of turn or with other bytes
    long long completed = 0; // frames that every player now has, each one a sample
};
// Checks and consumes the whole packets in the inbox of the game's player in slot.
Arrivals checkArrivals(Game& game, std::size_t slot, Clock::time_point now,
                       std::vector<Sample>& samples);

// The burst, on its own thread: new connections, each with a version check and a login.
struct Burst {
    std::vector<support::RawClient> clients;
    std::atomic<bool> go{false};
    std::atomic<bool> over{false};
    Clock::time_point started;
    Clock::time_point ended;
    bool ok = false;

    void run(std::uint16_t port);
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

// The players, their games and the burst's clients, with accounts made on the server and the
// games running.
struct GameLoad {
    std::vector<support::RawClient> players;
    std::vector<Game> games;
    Burst burst;
};

// Makes every account, logs the players in and starts the games; false when a step failed.
bool setUp(GameLoad& load, std::uint16_t port);

// The games relay on this thread: a timer sends each game's units when its frame is due, and
// every packet read is checked. A burst, if any, starts once the measured window is over; the
// relay goes on until it has ended and a little longer.
RelayFigures relay(std::vector<support::RawClient>& players, std::vector<Game>& games, pid_t server,
                   Clock::duration warmUp, Clock::duration measured, Burst* burst);
bool relayOk(const RelayFigures& f);
std::vector<Game> gamesOf(std::vector<support::RawClient>& players);
void printRelay(const char* who, const RelayFigures& f);

// The relay's bytes: a player's unit for a frame, and the packet every player gets back.
std::string unit(int slot, std::size_t frame);
std::string expectedPacket(std::size_t frame);

} // namespace bench
