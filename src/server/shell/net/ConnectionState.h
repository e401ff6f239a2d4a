// Everything a connection holds but its loop's objects, as it goes from one event loop to
// another: the socket's descriptor, the session, the reader, what was read and not yet handled,
// the queue of what it is to be sent and the pace of its writes. Plain data, so that it may
// cross threads in a posted handler and be dropped unused (the descriptor then closes).
#pragma once

#include "logic/relay/FrameSent.h"
#include "logic/sessions/Session.h"
#include "logic/wire/MessageReader.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace server {

// A descriptor closed with its holder unless taken.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~OwnedFd() { reset(); }
    int take() { return std::exchange(fd_, -1); }
    bool valid() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_ = -1;
};

struct ConnectionState {
    struct Outgoing {
        std::string bytes;
        std::shared_ptr<const std::string> shared; // instead of bytes: the same for many
        std::string kind;                          // empty: every copy counts
        std::shared_ptr<FrameSent> sent;           // a relayed packet's frame clock
        std::size_t cost = 0; // the memory it takes, counted against the queue's limit
        const std::string& view() const { return shared ? *shared : bytes; }
    };

    OwnedFd fd;
    bool v6 = false;
    Session session{0, ""};
    MessageReader reader;
    std::string unhandled; // read on the old loop, in order, not yet given to the reader
    std::deque<Outgoing> outgoing;
    std::size_t queuedBytes = 0;
    bool overflowed = false;
    bool closeAfterWrites = false;
    std::optional<std::chrono::steady_clock::time_point> lastWrite;
    // Why the link ended while it was on its way, if it did: it closes on arrival.
    std::optional<std::string> endedWith;
};

} // namespace server
