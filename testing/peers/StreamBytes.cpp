/*
 * Moves bytes with non-blocking calls and does any waiting in poll-style helpers, so the timeouts
 * hold even on a blocking socket. Partial transfers and interrupted calls are resumed here, and
 * callers see only the outcome.
 */
#include "StreamBytes.h"

#include "LoopbackSockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

bool sendAll(int fd, const std::string& bytes, int stallMs) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stallMs != 0 &&
                   waitFor(fd, POLLOUT, stallMs)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool drainInto(int fd, std::string& into) {
    char area[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, area, sizeof area, MSG_DONTWAIT);
        if (n > 0) {
            into.append(area, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // An emptied socket gives true; a close (0) or another error gives false, with the
            // bytes read before it kept in into.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
}

std::string readAvailable(int fd) {
    acknowledgeAtOnce(fd);
    std::string got;
    drainInto(fd, got);
    return got;
}

std::string readExactly(int fd, std::size_t n, int timeoutMs, bool quickAck) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char area[65536];
    if (quickAck) {
        acknowledgeAtOnce(fd);
    }
    while (out.size() < n) {
        const int left = msUntil(deadline);
        if (left <= 0 || !waitReadable(fd, left)) {
            break;
        }
        // Never takes more than is missing, so later bytes stay in the socket: for n = 70000 a
        // full first read takes 65536 and the next at most 4464.
        const ssize_t r = ::recv(fd, area, std::min(sizeof area, n - out.size()), MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        out.append(area, static_cast<std::size_t>(r));
        // Linux does not keep quick acknowledgement on for good, so it is asked for again after
        // each read.
        if (quickAck) {
            acknowledgeAtOnce(fd);
        }
    }
    return out;
}

void acknowledgeAtOnce(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

void closeWithReset(int fd) {
    if (fd < 0) {
        return;
    }
    // Lingering for zero seconds makes close() drop unsent data and send a reset.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace support
