// Raw clients taking turns through scripted steps (send these bytes, wait until these replies
// are in), many conversations at once on one epoll loop. The server may merge or split its
// messages on the way, so a reply is found in what has arrived so far, not taken as one arrival.
#pragma once

#include "Fd.h"
#include "MessageCatalogue.h"
#include "RawClient.h"

#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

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
        const std::size_t list = inbox.find(messages::reply::lobbyListPrefix);
        if (list == std::string::npos) {
            return std::nullopt;
        }
        for (std::size_t at = list + messages::reply::lobbyListPrefix.size(); at < inbox.size();) {
            const std::size_t end = inbox.find(messages::entrySeparator, at);
            if (end == std::string::npos) {
                return std::nullopt;
            }
            const std::string entry = inbox.substr(at, end - at);
            if (entry.rfind(game + messages::entryFieldSeparator, 0) == 0) {
                *joinText = entry.substr(entry.rfind(messages::entryFieldSeparator) + 1);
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
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto finished = [&all] {
        return std::all_of(all.begin(), all.end(), [](const Conversation& c) { return c.done(); });
    };
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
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

} // namespace support
