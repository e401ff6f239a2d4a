/*
 * Connects, sends and drains for one raw client, keeping inbox, closed and bytesIn up to date. A
 * new open() empties the inbox, but bytesIn goes on counting across connections.
 */
#include "RawClient.h"

#include "LoopbackSockets.h"
#include "StreamBytes.h"

namespace support {

bool RawClient::open(std::uint16_t port) {
    ConnectTo to;
    to.port = port;
    to.address = address;
    to.source = source;
    to.noDelay = true;
    fd = connectLoopback(to);
    inbox.clear();
    closed = !fd.valid();
    return !closed;
}

bool RawClient::say(const std::string& bytes) {
    return !closed && sendAll(fd.get(), bytes, 0);
}

bool RawClient::receive() {
    const std::size_t before = inbox.size();
    const bool open = drainInto(fd.get(), inbox);
    // Counted before the close is noted, so bytes that arrived just ahead of it are included.
    bytesIn += static_cast<long long>(inbox.size() - before);
    closed = closed || !open;
    return open;
}

} // namespace support
