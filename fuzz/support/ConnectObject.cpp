/*
 * Joins a socket object to a plain peer over loopback: the object starts connecting, the listener
 * accepts, and the event loop turns until the object reports itself connected. A failure in one of
 * these steps gives -1.
 */
#include "ConnectObject.h"

#include "LoopbackSockets.h"

#include "platform/EventLoop.h"

#include <unistd.h>

namespace fuzz {

namespace {

constexpr int kConnectTimeoutMs = 2000;

} // namespace

int connectObject(net::CEventSocket& socket, support::TcpListener& listener) {
    try {
        socket.CloseSck();
        socket.Connect(net::Variant("127.0.0.1"),
                       net::Variant(static_cast<std::int32_t>(listener.port())));
    } catch (...) {
        return -1;
    }
    // Accepting can come first because the kernel completes the handshake on its own; the loop is
    // turned afterwards for the object to take note of it.
    support::TcpConnection peer = listener.accept(kConnectTimeoutMs);
    if (!peer.valid()) {
        return -1;
    }
    support::setNonBlocking(peer.fd());
    support::setNoDelay(peer.fd());
    if (!ws::PumpUntil([&] { return socket.state() == net::sckConnected; }, kConnectTimeoutMs)) {
        return -1;
    }
    return peer.release();
}

} // namespace fuzz
