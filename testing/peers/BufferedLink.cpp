/*
 * Gathers received bytes in unread_ until a caller's condition holds, the time is up or the peer
 * closes.
 */
#include "BufferedLink.h"

#include "LoopbackSockets.h"

#include <chrono>
#include <sys/socket.h>

namespace support {

bool BufferedLink::readMore(int timeoutMs) {
    if (peerClosed_ || !link_.valid() || !waitReadable(link_.fd(), timeoutMs)) {
        return false;
    }
    char buf[65536];
    const ssize_t n = ::recv(link_.fd(), buf, sizeof buf, 0);
    // End of file and errors both set peerClosed_, and later calls then return without touching
    // the socket.
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    unread_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool BufferedLink::readUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // Each read gets only the time left, so many small pieces cannot stretch the total.
        const int left = msUntil(deadline);
        if (left <= 0 || !readMore(left)) {
            return done();
        }
    }
    return true;
}

} // namespace support
