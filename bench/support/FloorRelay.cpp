/*
 * Forks a child that runs a single-threaded epoll loop over the listener and the players' links.
 * Bytes read from a link are gathered into whole units in that player's ring, and whenever all
 * four seats of a game hold one, the oldest of each is taken and the same packet goes to all four.
 * The state is one vector of players, sized before the loop starts and indexed by the tag epoll
 * hands back.
 */
#include "support/FloorRelay.h"

#include "LoopbackSockets.h"
#include "MessageCatalogue.h"
#include "support/CorePinning.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kSeats = 4;
constexpr std::size_t kUp = messages::kRelayUnitLength;
constexpr std::size_t kDown = messages::kFrameLength;
// Units a player may be ahead of the slowest in its game; past that its link is dropped.
constexpr std::size_t kAhead = 64;
constexpr std::uint64_t kListenerTag = ~0ULL;

struct Player {
    int fd = -1;
    // Bytes of an unfinished unit held in carry, fewer than kUp between reads, since TCP may cut a
    // unit anywhere.
    std::size_t carried = 0;
    std::array<char, kUp> carry{};
    // The units not yet answered, as a ring.
    std::array<std::array<char, kUp>, kAhead> units{};
    // The oldest unit sits at head and the next goes to (head + count) % kAhead: with head 62 and
    // count 3, to slot 1.
    std::size_t head = 0;
    std::size_t count = 0;
};

void drop(int poller, Player& p) {
    ::epoll_ctl(poller, EPOLL_CTL_DEL, p.fd, nullptr);
    ::close(p.fd);
    // The seat is not given out again, and answer stops at fd -1, so the rest of the game gets no
    // more packets.
    p.fd = -1;
    p.count = 0;
}

// Answers every frame the game's four players have all sent.
void answer(std::vector<Player>& players, std::size_t first) {
    Player* seat[kSeats];
    for (std::size_t s = 0; s < kSeats; ++s) {
        seat[s] = &players[first + s];
    }
    for (;;) {
        // A packet needs a unit from each seat: counts of 3, 1, 2 and 5 give one packet and leave
        // 2, 0, 1 and 4.
        for (Player* p : seat) {
            if (p->fd < 0 || p->count == 0) {
                return;
            }
        }
        std::array<char, kDown> packet{};
        for (std::size_t s = 0; s < kSeats; ++s) {
            packet[s] = seat[s]->units[seat[s]->head][0];
        }
        packet[messages::frameByte::shared11] = seat[0]->units[seat[0]->head][1];
        packet[messages::frameByte::shared13] = seat[0]->units[seat[0]->head][2];
        packet[messages::frameByte::status] = messages::frameStatus::inSync;
        for (Player* p : seat) {
            p->head = (p->head + 1) % kAhead;
            --p->count;
            (void)!::send(p->fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

[[noreturn]] void serve(int listener, std::size_t maxPlayers) {
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerTag;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &ev);
    // Rounded down to whole games, so 10 gives 8 seats and answer cannot index past the end.
    std::vector<Player> players(maxPlayers / kSeats * kSeats);
    std::size_t accepted = 0;
    std::array<epoll_event, 256> events{};
    std::array<char, 4096> area{};
    for (;;) {
        // An interrupted wait gives -1, so no event is handled and the wait starts again.
        const int n = ::epoll_wait(poller, events.data(), events.size(), -1);
        for (int e = 0; e < n; ++e) {
            const std::uint64_t tag = events[static_cast<std::size_t>(e)].data.u64;
            if (tag == kListenerTag) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    continue;
                }
                if (accepted >= players.size()) {
                    ::close(fd);
                    continue;
                }
                support::setNoDelay(fd);
                players[accepted].fd = fd;
                epoll_event link{};
                link.events = EPOLLIN;
                link.data.u64 = accepted++;
                ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &link);
                continue;
            }
            Player& p = players[tag];
            const ssize_t got = ::recv(p.fd, area.data(), area.size(), 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    drop(poller, p);
                }
                continue;
            }
            bool overrun = false;
            for (ssize_t i = 0; i < got && !overrun; ++i) {
                p.carry[p.carried++] = area[static_cast<std::size_t>(i)];
                if (p.carried < kUp) {
                    continue;
                }
                p.carried = 0;
                if (p.count == kAhead) {
                    overrun = true;
                    continue;
                }
                p.units[(p.head + p.count++) % kAhead] = p.carry;
            }
            if (overrun) {
                drop(poller, p);
                continue;
            }
            // The first seat of the player's game: tag 6 gives 4, for seats 4 to 7.
            answer(players, tag / kSeats * kSeats);
        }
    }
}

} // namespace

pid_t startFloorRelay(int listener, std::size_t maxPlayers, int core) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Had the parent died before the death signal was set, no signal would come, so the parent's
    // pid is compared with the one taken before the fork.
    if (::getppid() != parent || !pinThread({core})) {
        ::_exit(1);
    }
    serve(listener, maxPlayers);
}

} // namespace bench
