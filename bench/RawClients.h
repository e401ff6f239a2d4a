// Lobby clients as plain sockets that speak the client's bytes, many of them on one epoll loop:
// each connects from a loopback address of its own choosing, collects what arrives, and walks
// through scripted steps (send these bytes, wait until these replies are in). The server may
// merge or split its messages on the way, so a reply is found in what has arrived so far, not
// taken as one arrival.
#pragma once

#include "support/Fd.h"
#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

inline const std::string kHello = "\x01\x00\x01\x04"s;

// A blocking connect from source (port chosen by the kernel), then non-blocking, no Nagle.
inline Fd connectFrom(const std::string& source, std::uint16_t port) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    const sockaddr_in to = loopbackSockaddr(port);
    if (s.get() < 0 || ::bind(s.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        return Fd();
    }
    const int on = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

// One message in one send; these are small enough that a full socket buffer means trouble.
inline bool sendMessage(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

struct RawClient {
    std::string name;
    std::string password;
    std::string source;
    Fd fd;
    std::string inbox;
    bool closed = false;
    long long bytesIn = 0;

    bool open(std::uint16_t port) {
        fd = connectFrom(source, port);
        inbox.clear();
        closed = fd.get() < 0;
        return !closed;
    }
    bool say(const std::string& bytes) { return !closed && sendMessage(fd.get(), bytes); }
    // Drains what the socket holds; false once the peer has closed.
    bool receive() {
        std::array<char, 65536> area{};
        for (;;) {
            const ssize_t n = ::recv(fd.get(), area.data(), area.size(), MSG_DONTWAIT);
            if (n > 0) {
                inbox.append(area.data(), static_cast<std::size_t>(n));
                bytesIn += n;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            }
            closed = true;
            return false;
        }
    }
};

// Where a reply ends in an inbox, if it is all there.
using Match = std::function<std::optional<std::size_t>(const std::string& inbox)>;

inline Match literal(std::string token) {
    return [token = std::move(token)](const std::string& inbox) -> std::optional<std::size_t> {
        const std::size_t at = inbox.find(token);
        return at == std::string::npos ? std::nullopt : std::optional(at + token.size());
    };
}

// A lobby list holding the game of this name: its join text goes to *joinText.
inline Match lobbyEntry(const std::string& game, std::string* joinText) {
    return [game, joinText](const std::string& inbox) -> std::optional<std::size_t> {
        const std::size_t list = inbox.find("ok,1,");
        if (list == std::string::npos) {
            return std::nullopt;
        }
        for (std::size_t at = list + 5; at < inbox.size();) {
            const std::size_t end = inbox.find('|', at);
            if (end == std::string::npos) {
                return std::nullopt;
            }
            const std::string entry = inbox.substr(at, end - at);
            if (entry.rfind(game + ".", 0) == 0) {
                *joinText = entry.substr(entry.rfind('.') + 1);
                return end + 1;
            }
            at = end + 1;
        }
        return std::nullopt;
    };
}

struct Expect {
    int who;
    Match match;
};

struct Step {
    int who = -1; // -1: nobody sends
    std::function<std::string()> bytes;
    std::vector<Expect> expects;
};

// Clients taking turns through steps; each reply found is cut from its client's inbox with
// everything before it (lobby refreshes nobody waited for).
struct Conversation {
    std::vector<RawClient*> clients;
    std::vector<Step> steps;
    int rounds = 1;
    int step = 0;
    int round = 0;
    std::vector<bool> met;
    long long messagesSent = 0;
    bool failed = false;

    bool done() const { return failed || round >= rounds; }

    void begin() {
        step = 0;
        round = 0;
        start();
        progress(); // a step that waits for nothing is over at once
    }

    // After data came in for one of the clients.
    void progress() {
        while (!done()) {
            const Step& s = steps[static_cast<std::size_t>(step)];
            bool all = true;
            for (std::size_t i = 0; i < s.expects.size(); ++i) {
                if (met[i]) {
                    continue;
                }
                RawClient& c = *clients[static_cast<std::size_t>(s.expects[i].who)];
                const auto end = s.expects[i].match(c.inbox);
                if (end) {
                    c.inbox.erase(0, *end);
                    met[i] = true;
                } else {
                    all = false;
                }
            }
            if (!all) {
                return;
            }
            if (++step == static_cast<int>(steps.size())) {
                step = 0;
                ++round;
            }
            if (!done()) {
                start();
            }
        }
    }

private:
    void start() {
        const Step& s = steps[static_cast<std::size_t>(step)];
        met.assign(s.expects.size(), false);
        if (s.who >= 0) {
            ++messagesSent;
            if (!clients[static_cast<std::size_t>(s.who)]->say(s.bytes())) {
                failed = true;
            }
        }
    }
};

// One epoll set over many clients; each ready client is drained, then told to whoever listens.
class ClientLoop {
public:
    ClientLoop() : poller_(::epoll_create1(EPOLL_CLOEXEC)) {}

    void add(RawClient& c, std::uint64_t tag) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = tag;
        ::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, c.fd.get(), &ev);
    }
    void addFd(int fd, std::uint64_t tag) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = tag;
        ::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, fd, &ev);
    }
    void remove(int fd) { ::epoll_ctl(poller_.get(), EPOLL_CTL_DEL, fd, nullptr); }

    // Waits up to timeoutMs, then calls ready(tag) for each descriptor that became ready.
    template <typename Ready> void wait(int timeoutMs, Ready&& ready) {
        std::array<epoll_event, 256> events{};
        const int n = ::epoll_wait(poller_.get(), events.data(), events.size(), timeoutMs);
        for (int i = 0; i < n; ++i) {
            ready(events[static_cast<std::size_t>(i)].data.u64);
        }
    }

private:
    Fd poller_;
};

// Runs conversations to their end, all at once, on one loop; false at the deadline or when one
// failed (the message says which).
inline bool converse(std::vector<Conversation>& all, std::chrono::milliseconds bound,
                     const char* what) {
    ClientLoop loop;
    std::vector<std::pair<std::size_t, std::size_t>> byTag;
    for (std::size_t k = 0; k < all.size(); ++k) {
        for (std::size_t i = 0; i < all[k].clients.size(); ++i) {
            loop.add(*all[k].clients[i], byTag.size());
            byTag.emplace_back(k, i);
        }
    }
    for (Conversation& c : all) {
        c.begin();
    }
    const auto deadline = Clock::now() + bound;
    const auto finished = [&all] {
        return std::all_of(all.begin(), all.end(), [](const Conversation& c) { return c.done(); });
    };
    while (!finished() && Clock::now() < deadline) {
        loop.wait(50, [&](std::uint64_t tag) {
            auto [k, i] = byTag[tag];
            RawClient& client = *all[k].clients[i];
            if (!client.receive()) {
                loop.remove(client.fd.get());
            }
            all[k].progress();
        });
    }
    for (const Conversation& c : all) {
        if (!c.done() || c.failed) {
            std::fprintf(stderr, "%s: stuck at step %d of round %d\n", what, c.step, c.round);
            return false;
        }
    }
    return true;
}

// The road of each account: the version check and the server list at the master role on a
// connection of its own (127.0.masterNetwork.x), then on the client's own link the version
// check, the account if asked for, the login if asked for.
inline bool logInAll(std::vector<RawClient*>& players, std::uint16_t port, bool createAccounts,
                     bool logIn, int masterNetwork) {
    std::vector<std::unique_ptr<RawClient>> masters;
    std::vector<Conversation> talks;
    int index = 0;
    for (RawClient* p : players) {
        auto m = std::make_unique<RawClient>();
        m->source = loopbackAddress(masterNetwork, 2 + index++ / 15);
        if (!m->open(port) || !p->open(port)) {
            std::fprintf(stderr, "could not connect from %s\n", m->source.c_str());
            return false;
        }
        Conversation c;
        c.clients = {m.get(), p};
        c.steps.push_back({0, [] { return kHello; }, {{0, literal("ok")}}});
        c.steps.push_back({0, [] { return "\x02"s; }, {{0, literal(",")}}});
        c.steps.push_back({1, [] { return kHello; }, {{1, literal("ok")}}});
        if (createAccounts) {
            c.steps.push_back({1,
                               [p] { return "\x04,"s + p->name + "," + p->password + ",\0"s; },
                               {{1, literal("create,ok")}}});
        }
        if (logIn) {
            c.steps.push_back({1,
                               [p] { return "\x03,"s + p->name + "," + p->password + "\0"s; },
                               {{1, literal("login,ok")}}});
        }
        talks.push_back(std::move(c));
        masters.push_back(std::move(m));
    }
    return converse(talks, std::chrono::seconds(180), "log in");
}

// Logged-in players into running games: in each game the first creates the room, the others
// join it from the lobby list, everyone's game connects (07), the creator starts (09). Every
// game named G<number>; the inboxes are empty afterwards but for relay packets.
inline bool startGames(std::vector<std::vector<RawClient*>>& games) {
    std::vector<std::string> joinTexts(games.size());
    std::vector<Conversation> creating;
    for (std::size_t g = 0; g < games.size(); ++g) {
        Conversation c;
        c.clients = {games[g][0]};
        const std::string slots = std::to_string(games[g].size());
        c.steps.push_back(
            {0,
             [g, slots] { return "\x05,G"s + std::to_string(g) + "," + slots + ",\0"s; },
             {{0, literal("ok")}}});
        creating.push_back(std::move(c));
    }
    if (!converse(creating, std::chrono::seconds(30), "create games")) {
        return false;
    }
    // Joining one game at a time keeps the lobby's refreshes to the others few.
    std::vector<Conversation> joining;
    for (std::size_t g = 0; g < games.size(); ++g) {
        Conversation c;
        c.clients = games[g];
        const std::string name = "G"s + std::to_string(g);
        for (std::size_t k = 1; k < games[g].size(); ++k) {
            const int who = static_cast<int>(k);
            c.steps.push_back(
                {who, [] { return "\x06"s; }, {{who, lobbyEntry(name, &joinTexts[g])}}});
            c.steps.push_back({who,
                               [&joinTexts, g] { return joinTexts[g]; },
                               {{who, literal(":" + games[g][k]->name + ":0,")}}});
        }
        joining.push_back(std::move(c));
    }
    if (!converse(joining, std::chrono::seconds(60), "join games")) {
        return false;
    }
    std::vector<Conversation> starting;
    for (auto& game : games) {
        Conversation c;
        c.clients = game;
        for (std::size_t k = 0; k < game.size(); ++k) {
            const int who = static_cast<int>(k);
            std::vector<Expect> expects;
            if (k + 1 == game.size()) {
                expects.push_back({0, literal("allready")});
            }
            c.steps.push_back({who, [] { return "\x07"s; }, expects});
        }
        std::vector<Expect> started;
        for (std::size_t k = 0; k < game.size(); ++k) {
            started.push_back({static_cast<int>(k), literal("start")});
        }
        c.steps.push_back({0, [] { return "\x09"s; }, started});
        starting.push_back(std::move(c));
    }
    return converse(starting, std::chrono::seconds(60), "start games");
}

} // namespace bench
