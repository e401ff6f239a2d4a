#include "EventLoop.h"

#include "Internal.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace ws {

namespace {

using Clock = std::chrono::steady_clock;

struct Epoll {
    int fd = -1;
    // Made on first use and again after a failure, so that a process short of descriptors
    // gets an error from the socket library's start-up instead of a crash.
    bool ensure() {
        if (fd >= 0) {
            return true;
        }
        const int wake = detail::QueueWakeFd();
        if (wake < 0) {
            return false;
        }
        fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = detail::kQueueKey;
        if (::epoll_ctl(fd, EPOLL_CTL_ADD, wake, &ev) != 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        return true;
    }
};

Epoll& epoll() {
    static Epoll* e = new Epoll;
    e->ensure();
    return *e;
}

// Turns what epoll reported into notifications. The messages posted here are delivered by
// the caller next (or it calls FlushWake), so they need no wake-up of their own.
void translate(const epoll_event* events, int n) {
    detail::SetTranslating(true);
    try {
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 != detail::kQueueKey) {
                detail::HandleReadiness(events[i].data.u64, events[i].events);
            }
        }
    } catch (...) {
        detail::SetTranslating(false);
        detail::FlushWake();
        throw;
    }
    detail::SetTranslating(false);
}

// Waits up to timeoutMs for readiness and turns what is ready into notifications.
// Returns whether anything was ready.
bool poll(int timeoutMs) {
    epoll_event events[64];
    const int fd = epoll().fd;
    if (fd < 0) {
        // Nothing can be watched; still wait instead of spinning.
        ::poll(nullptr, 0, timeoutMs);
        return false;
    }
    int n = ::epoll_wait(fd, events, 64, timeoutMs);
    if (n <= 0) {
        return false;
    }
    translate(events, n);
    return true;
}

// Whatever a pump leaves queued when it returns keeps the poll descriptor readable.
struct FlushOnExit {
    ~FlushOnExit() { detail::FlushWake(); }
};

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    // Round up so that a wait never ends just short of the deadline and spins.
    return static_cast<int>(left.count()) + 1;
}

} // namespace

namespace detail {

int EpollFd() {
    return epoll().fd;
}

bool PumpReady() {
    return epoll().fd >= 0;
}

void Watch(int fd, std::uint32_t events, WatchState& state, std::uint64_t key) {
    if (events == state.armed) {
        return;
    }
    epoll_event ev{};
    ev.events = events | EPOLLONESHOT;
    ev.data.u64 = key;
    // A descriptor with nothing to watch leaves the set: epoll reports hang-up and errors
    // even for an empty mask, and would wake the pump. A disarmed one-shot descriptor
    // reports nothing, so after a report it stays in the set at no cost.
    if (events == 0) {
        ::epoll_ctl(epoll().fd, EPOLL_CTL_DEL, fd, &ev);
        state.inSet = false;
    } else if (!state.inSet) {
        if (::epoll_ctl(epoll().fd, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST) {
            ::epoll_ctl(epoll().fd, EPOLL_CTL_MOD, fd, &ev);
        }
        state.inSet = true;
    } else {
        ::epoll_ctl(epoll().fd, EPOLL_CTL_MOD, fd, &ev);
    }
    state.armed = events;
}

} // namespace detail

int PollDescriptor() {
    return epoll().fd;
}

bool DispatchOne(int timeoutMs) {
    const FlushOnExit flush;
    const bool forever = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    // Readiness first, so that a socket's notifications keep their place behind earlier ones.
    poll(0);
    for (;;) {
        if (detail::DeliverNext()) {
            return true;
        }
        int wait = forever ? -1 : remainingMs(deadline);
        if (wait == 0) {
            return false;
        }
        poll(wait);
    }
}

int DispatchPending(int maxMessages) {
    const FlushOnExit flush;
    // One look at readiness, then what is queued. Readiness that arises meanwhile keeps the
    // poll descriptor readable for the next call: a second look that finds nothing would
    // cost every single notification another system call.
    poll(0);
    int delivered = 0;
    while (delivered < maxMessages && detail::DeliverNext()) {
        ++delivered;
    }
    return delivered;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        int wait = remainingMs(deadline);
        if (wait == 0) {
            return done();
        }
        DispatchOne(wait);
    }
    return true;
}

void WaitForEvents(int timeoutMs) {
    if (!detail::QueueEmpty()) {
        return;
    }
    epoll_event events[64];
    int fd = epoll().fd;
    if (fd < 0) {
        ::poll(nullptr, 0, timeoutMs);
        return;
    }
    int n;
    do {
        n = ::epoll_wait(fd, events, 64, timeoutMs);
    } while (n < 0 && errno == EINTR);
    // A one-shot report is not repeated: keep it as queued notifications for the next pump.
    if (n > 0) {
        const FlushOnExit flush;
        translate(events, n);
    }
}

} // namespace ws
