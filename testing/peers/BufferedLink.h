// A scripted client's link to a server: what arrived and was not yet consumed, read in
// whatever pieces the stream cut it into, so that a reply is looked for in the bytes so far
// rather than taken as one arrival.
#pragma once

#include "TcpConnection.h"

#include <functional>
#include <string>

namespace support {

class BufferedLink {
public:
    explicit BufferedLink(TcpConnection link) : link_(std::move(link)) {}

    bool connected() const { return link_.valid(); }
    TcpConnection& link() { return link_; }
    void send(const std::string& bytes) { link_.sendAll(bytes); }

    // Reads what arrives within timeoutMs onto unread(); false when nothing came or the peer
    // has closed.
    bool readMore(int timeoutMs);
    // Reads until done() holds, timeoutMs in all; done() once more at the end.
    bool readUntil(const std::function<bool()>& done, int timeoutMs);
    // True once the peer closed (end of file, reset).
    bool peerClosed() const { return peerClosed_; }

    std::string& unread() { return unread_; }
    const std::string& unread() const { return unread_; }
    // Consumes the first n unread bytes.
    void consume(std::size_t n) { unread_.erase(0, n); }

private:
    TcpConnection link_;
    std::string unread_;
    bool peerClosed_ = false;
};

} // namespace support
